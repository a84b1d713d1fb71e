// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

class TMemIniFile;

// "Options" > "Preferences...", kept in the configuration's [Preferences]
// section. A configuration without the section (or with a value out of
// range) gets the defaults quietly.
struct TPreferences {
    int FilesAtOnce = 1;           // files the list pages check at once, 1 to 64
    bool IncludeSubfolders = true; // the add-options dialog's preset
    bool CrLf = true;              // line ends of saved reports and exports
};

inline constexpr int i_MaxFilesAtOnce = 64;

// The cores this process may run on (its affinity mask, not the machine's count).
int UsableCores();
TPreferences DefaultPreferences();
TPreferences ReadPreferences(const TMemIniFile &AConfig);
void WritePreferences(TMemIniFile &AConfig, const TPreferences &APreferences);
