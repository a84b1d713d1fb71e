// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "tools/uSpectrograms.h"

#include "tools/uThrdPerformSpectralAnalysis.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

// Keeps the spectrogram state of the listed files, manages the folder of numbered images and
// converts clicks to section times. Resetting entries leaves the images on disk, and deleting
// images leaves the entries alone, so clearing both takes both calls. The folder lookup creates
// nothing and returns an empty path until the folder exists.
void ResetSpectrogramData(TAudioFilesSpectrogramsList &AList, int AIndex)
{
    const int first = AIndex < 0 ? 0 : AIndex;
    const int end = AIndex < 0 ? AList.Count() : std::min(AIndex + 1, AList.Count());
    for (int i = first; i < end; ++i) {
        AList[i].Duration = 0;
        AList[i].NumberSpectrogram = -1;
        AList[i].SectionStartTime = -1;
    }
}

QString GetDirSpectrograms(const QString &APathAppData)
{
    if (APathAppData.isEmpty())
        return {};
    const QString dir = APathAppData + QStringLiteral("Spectrograms/");
    return QFileInfo(dir).isDir() ? dir : QString();
}

bool CreateDirSpectrograms(const QString &APathAppData)
{
    return !APathAppData.isEmpty() && QDir().mkpath(APathAppData + QStringLiteral("Spectrograms"));
}

QString SpectrogramImagePath(const QString &ADirSpectrograms, int ANumber)
{
    return ADirSpectrograms + QString::number(ANumber) + QStringLiteral(".png");
}

bool DeleteSpectrogramImages(const QString &ADirSpectrograms)
{
    if (ADirSpectrograms.isEmpty() || !QFileInfo(ADirSpectrograms).isDir())
        return false;
    QDir dir(ADirSpectrograms);
    bool all = true;
    // The removal stands before "&& all" so that one failure does not short-circuit the remaining
    // deletions.
    for (const QString &name : dir.entryList({QStringLiteral("*.png")}, QDir::Files | QDir::Hidden))
        all = dir.remove(name) && all;
    return all;
}

namespace uSpectrogramGeometry {

int RoundEven(double AValue)
{
    // Under the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    return static_cast<int>(std::nearbyint(AValue));
}

float SecondsPerPixel(float ADuration)
{
    return ADuration / float(i_AxisWidth);
}

int SectionWidth(float ADuration)
{
    // Needs a duration above 0. For 799 seconds a pixel is one second, so the section is 2 pixels
    // wide.
    return RoundEven(float(c_LengthAudioSection) / SecondsPerPixel(ADuration));
}

int SectionLeft(float AStartTime, float ADuration)
{
    return RoundEven(AStartTime / SecondsPerPixel(ADuration) + i_AxisLeft);
}

bool SectionAtClick(int AX, const TViewScale &AScale, float ADuration, float &AStartTime, int &ALeft)
{
    if (ADuration <= 0)
        return false;
    const float spp = SecondsPerPixel(ADuration);
    const float w2 = float(c_LengthAudioSection) / spp;
    const double x = AX;
    if (AScale.Stretched) {
        const double s = double(AScale.ControlWidth) / i_ReferenceWidth;
        // With a control 1886 wide, s is 2. For 799 seconds the accepted clicks run from 116 to
        // 1710, and a click at 316 gives start 100 and left edge 158.
        if (s <= 0 || AX < RoundEven(s * i_AxisLeft) || AX > RoundEven(s * (i_AxisRight - w2)))
            return false;
        AStartTime = float((x / s - i_AxisLeft) * spp);
        ALeft = RoundEven(x / s);
        return true;
    }
    const int zoom = AScale.Zoom;
    if (zoom == 100) {
        if (AX < i_AxisLeft || AX > RoundEven(i_AxisRight - w2))
            return false;
        AStartTime = float((x - i_AxisLeft) * spp);
        ALeft = AX;
        return true;
    }
    // At zoom 50 and 799 seconds, a click at 129 maps to image column 258, hence start 200.
    if (AX < RoundEven(zoom * i_AxisLeft / 100.0) || AX > RoundEven((i_AxisRight - w2) * zoom / 100.0))
        return false;
    AStartTime = float((x * 100 / zoom - i_AxisLeft) * spp);
    ALeft = RoundEven(x * 100 / zoom);
    return true;
}

} // namespace uSpectrogramGeometry
