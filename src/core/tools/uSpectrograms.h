// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "files/uAudioFilesList.h"

#include <QString>

// A file of the spectral analysis page and its spectrogram.
struct TAudioFileSpectrogram : TAudioFile {
    float Duration = 0;         // seconds, as sox reported them; 0 until then
    int NumberSpectrogram = -1; // N of the image N.png; -1: none
    // -1: no section marked; 0 or more: start of the marked section in
    // seconds; -2: the image is a section spectrogram.
    float SectionStartTime = -1;
};
using TAudioFilesSpectrogramsList = TAudioFilesListOf<TAudioFileSpectrogram>;

// Duration 0, no image, no section; AIndex -1: every file.
void ResetSpectrogramData(TAudioFilesSpectrogramsList &AList, int AIndex = -1);

// The working folder of the images below the application data folder
// (APathAppData ends with "/"), with a trailing "/"; empty when it does not
// exist. CreateDirSpectrograms makes it.
QString GetDirSpectrograms(const QString &APathAppData);
bool CreateDirSpectrograms(const QString &APathAppData);
QString SpectrogramImagePath(const QString &ADirSpectrograms, int ANumber);
// Deletes every "*.png" in the folder; false when the folder is missing or a
// file could not be deleted.
bool DeleteSpectrogramImages(const QString &ADirSpectrograms);

// The geometry of the image sox draws: its time axis runs over image columns
// 58 to 857 (799 pixels for the file's duration), a section is 2 seconds
// wide and spans rows 50 to 565. Image pixels map to the view by the zoom
// (proportional view) or by the control's width over 943 (stretched view).
namespace uSpectrogramGeometry {

inline constexpr int i_AxisLeft = 58;
inline constexpr int i_AxisWidth = 799;
inline constexpr int i_AxisRight = i_AxisLeft + i_AxisWidth;
inline constexpr int i_ReferenceWidth = 943;
inline constexpr int i_SectionTop = 50;
inline constexpr int i_SectionBottom = 565;

// Rounded to the nearest integer, halves to the even neighbour.
int RoundEven(double AValue);
// Seconds per image pixel.
float SecondsPerPixel(float ADuration);
int SectionWidth(float ADuration);
// The section's left edge in image pixels for its start.
int SectionLeft(float AStartTime, float ADuration);

struct TViewScale {
    bool Stretched = true;
    int Zoom = 100;       // proportional view, percent
    int ControlWidth = 0; // stretched view
};
// A right click at AX (control pixels): false when it lies outside the
// axis or the section would run past the end; else the section's start in
// seconds and its left edge in image pixels.
bool SectionAtClick(int AX, const TViewScale &AScale, float ADuration, float &AStartTime, int &ALeft);

} // namespace uSpectrogramGeometry
