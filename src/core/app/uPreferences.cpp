// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "app/uPreferences.h"

#include "app/uMemIniFiles.h"

#include <QThread>

#include <algorithm>
#include <sched.h>

using namespace Qt::StringLiterals;

namespace {

// Turns the preferences into integers in one INI section and back. ReadPreferences starts from
// DefaultPreferences, whose file count comes from UsableCores, and replaces a default only where
// the stored value is acceptable. WritePreferences clamps the count first, so a later read accepts
// it.
const QString s_Section = u"Preferences"_s;

} // namespace

int UsableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    return std::max(1, QThread::idealThreadCount());
}

TPreferences DefaultPreferences()
{
    TPreferences preferences;
    preferences.FilesAtOnce = std::clamp(UsableCores(), 1, i_MaxFilesAtOnce);
    return preferences;
}

TPreferences ReadPreferences(const TMemIniFile &AConfig)
{
    TPreferences preferences = DefaultPreferences();
    const int filesAtOnce = AConfig.ReadInteger(s_Section, u"FilesAtOnce"_s, 0);
    // 0, the answer for a missing key, is out of range and keeps the core count; 100 does too, as
    // nothing is clamped here.
    if (filesAtOnce >= 1 && filesAtOnce <= i_MaxFilesAtOnce)
        preferences.FilesAtOnce = filesAtOnce;
    preferences.IncludeSubfolders =
        AConfig.ReadBool(s_Section, u"IncludeSubfolders"_s, preferences.IncludeSubfolders);
    // Only a stored 1 turns CrLf off.
    preferences.CrLf = AConfig.ReadInteger(s_Section, u"LineEnds"_s, 0) != 1;
    return preferences;
}

void WritePreferences(TMemIniFile &AConfig, const TPreferences &APreferences)
{
    AConfig.WriteInteger(s_Section, u"FilesAtOnce"_s,
                         std::clamp(APreferences.FilesAtOnce, 1, i_MaxFilesAtOnce));
    AConfig.WriteBool(s_Section, u"IncludeSubfolders"_s, APreferences.IncludeSubfolders);
    AConfig.WriteInteger(s_Section, u"LineEnds"_s, APreferences.CrLf ? 0 : 1);
}
