// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include <cstdint>

// 0x00BBGGRR, as stored in result lists and compared by the pages.
using TColor = std::uint32_t;

// System colours are sentinels; the GUI maps them to the palette when drawing.
inline constexpr TColor CL_SystemWindowText = 0xFF000008;
// The top byte 0xFF lies outside 0x00BBGGRR, so no plain colour can equal a system colour. Such a
// value has to be mapped before its channels are read.
inline constexpr TColor CL_SystemGrayText = 0xFF000011;

inline constexpr TColor CL_Queued = CL_SystemWindowText;
inline constexpr TColor CL_Passed = 0x008800;
inline constexpr TColor CL_Done = 0x008800;
inline constexpr TColor CL_Lossless = 0x008800;
inline constexpr TColor CL_Spectrogram = 0x008800;
inline constexpr TColor CL_Failed = 0x0000F0;
inline constexpr TColor CL_Fault = 0x0000F0;
inline constexpr TColor CL_ErrorRed = 0x0000F0;
inline constexpr TColor CL_Lossy = 0x0000F0;
inline constexpr TColor CL_Error = 0xA00000;
inline constexpr TColor CL_ErrorBlue = 0xA00000;
inline constexpr TColor CL_Skipped = 0xA00000;
inline constexpr TColor CL_Cancelled = CL_SystemGrayText;
inline constexpr TColor CL_Unclassifiable = 0xFF00FF;
inline constexpr TColor CL_Unchanged = 0x808000;
// Red and green 0xFF with blue 0xA0, a light yellow.
inline constexpr TColor CL_Gauge = 0xA0FFFF;

enum TTaskRunning : int {
    trNone = 0,
    trCreateTorrent = 1,
    trCheckTorrent = 2,
    trShowFileProperties = 3,
    trTestEncodedAudio = 4,
    trCheckForSBEs = 5,
    trPerformSpectralAnalysis = 6,
    trCheckForLossyArtifacts = 7,
    trFixSBEs = 8,
    trStripHeader = 9,
    trCreateSeekTables = 10,
    trVerifyChecksums = 11,
    trCreateChecksums = 12,
    trCheckShows = 13,
    trConvert = 14,
    trTakeScreenshot = 15,
    trContextMenu = 16,
    trDragDrop = 17,
    trEnumFiles = 18,
};

// Page indexes equal the task values 1 to 14.
inline constexpr int i_PageNone = 0;
inline constexpr int i_PageCount = 15;

// Step codes of the task protocol (wParam of a task message).
inline constexpr int NS_StartProcessing = 1;
// The step codes start at 1, so a wParam of 0 names no step.
inline constexpr int NS_ProcessFiles = 2;
inline constexpr int NS_FinishProcessing = 3;

// Windows leaves the numbers from WM_USER (0x0400) on to applications; the messages below all lie
// above it.
inline constexpr unsigned WM_USER = 1024;

// Message numbers must stay distinct: two equal ones would reach the same handler, or fail to
// compile as cases of one switch.
inline constexpr unsigned WM_PROGRESSCHECKDOWNLOADTHREAD = 1035;
inline constexpr unsigned WM_PROGRESSFILEDOWNLOAD = 1036;
inline constexpr unsigned WM_PROGRESSCOMPAREMD5THREAD = 1037;
inline constexpr unsigned WM_PROGRESSGENERATEMD5 = 1038;

// The numbers 1125 to 1170 run without a gap, so a new message cannot be put between them without
// renumbering.
inline constexpr unsigned WM_ADDFILES = 1125;
inline constexpr unsigned WM_CHECKAUDIOFILESFORSBES = 1126;
inline constexpr unsigned WM_CHECKFORUPDATE = 1127;
// Names in this block differ by a few letters: the NEXT, FILE and FILES forms of the lossy
// artifact check are 1128, 1130 and 1132. All are plain unsigned values, so the compiler does not
// notice a mix-up.
inline constexpr unsigned WM_CHECKNEXTWAVEFILEFORLOSSYARTIFACTS = 1128;
inline constexpr unsigned WM_CHECKTORRENT = 1129;
inline constexpr unsigned WM_CHECKWAVEFILEFORLOSSYARTIFACTS = 1130;
inline constexpr unsigned WM_CHECKWAVEFILEFORLOSSYARTIFACTSTHREADDONE = 1131;
inline constexpr unsigned WM_CHECKWAVEFILESFORLOSSYARTIFACTS = 1132;
inline constexpr unsigned WM_CREATESEEKTABLEFORNEXTSHNFILE = 1133;
inline constexpr unsigned WM_CREATESEEKTABLEFORSHNFILE = 1134;
inline constexpr unsigned WM_CREATESEEKTABLESFORSHNFILES = 1135;
inline constexpr unsigned WM_CREATETORRENTFILE = 1136;
inline constexpr unsigned WM_GETADDOPTIONS = 1137;
inline constexpr unsigned WM_GETCOUNTITEMS = 1138;
inline constexpr unsigned WM_LOADDECODETORRENTFILE = 1139;
inline constexpr unsigned WM_LOGSTATUS = 1140;
inline constexpr unsigned WM_PERFORMSPECTRALANALYSIS = 1141;
inline constexpr unsigned WM_PERFORMSPECTRALANALYSISFORAUDIOFILE = 1142;
inline constexpr unsigned WM_PERFORMSPECTRALANALYSISFORNEXTAUDIOFILE = 1143;
inline constexpr unsigned WM_PERFORMSPECTRALANALYSISTHREADDONE = 1144;
inline constexpr unsigned WM_POPULATELISTVIEW = 1145;
inline constexpr unsigned WM_PROGRESSCREATESEEKTABLESTHREAD = 1146;
inline constexpr unsigned WM_PROGRESSPERFORMSPECTRALANALYSISTHREAD = 1147;
inline constexpr unsigned WM_PROGRESSSHOWFILEPROPERTIESTHREAD = 1148;
inline constexpr unsigned WM_PROGRESSSTRIPHEADERTHREAD = 1149;
inline constexpr unsigned WM_SAVESPECTROGRAMFILES = 1150;
inline constexpr unsigned WM_SCREENSHOTTHREADDONE = 1151;
inline constexpr unsigned WM_SHOWAUDIOFILEPROPERTIES = 1152;
inline constexpr unsigned WM_STARTWORKERTHREAD = 1153;
inline constexpr unsigned WM_STRIPAUDIOFILEHEADER = 1154;
inline constexpr unsigned WM_STRIPAUDIOFILESHEADERS = 1155;
inline constexpr unsigned WM_STRIPNEXTAUDIOFILEHEADER = 1156;
inline constexpr unsigned WM_TERMINATEENUMFILESTHREAD = 1157;
inline constexpr unsigned WM_TESTENCODEDAUDIOFILE = 1158;
inline constexpr unsigned WM_TESTENCODEDAUDIOTHREADDONE = 1159;
inline constexpr unsigned WM_TESTLOSSLESSENCODEDAUDIOFILES = 1160;
inline constexpr unsigned WM_TESTNEXTENCODEDAUDIOFILE = 1161;
inline constexpr unsigned WM_THREADMESSAGE = 1162;
inline constexpr unsigned WM_UPDATEANNOUNCELIST = 1163;
inline constexpr unsigned WM_UPDATEDIALOGSTATS = 1164;
inline constexpr unsigned WM_UPDATEGUICHECKTORRENT = 1165;
inline constexpr unsigned WM_UPDATEMODETOPSHOWFILEPROPERTIES = 1166;
inline constexpr unsigned WM_UPDATEMODETOPCHECKFORLOSSYARTIFACTS = 1167;
inline constexpr unsigned WM_UPDATETORRENTPROPERTIES = 1168;
inline constexpr unsigned WM_UPDATETORRENTPROPERTIESCOLUMNWIDTH = 1169;
inline constexpr unsigned WM_UPDATEZOOMINFO = 1170;

// The end handlers of the workers that post no done message of their own
// (strip header, seek tables) arrive as these messages.
inline constexpr unsigned WM_STRIPHEADERTHREADENDED = 1200;
inline constexpr unsigned WM_CREATESEEKTABLETHREADENDED = 1201;
// The SBE check runs one file per message in the GUI thread; these carry its
// steps between files, so pending input (the cancel button) is seen there.
inline constexpr unsigned WM_CHECKAUDIOFILEFORSBES = 1202;
inline constexpr unsigned WM_CHECKNEXTAUDIOFILEFORSBES = 1203;
inline constexpr unsigned WM_CHECKAUDIOFILEFORSBESDONE = 1204;
// The checksum pages: the task steps, and the workers' results and progress.
inline constexpr unsigned WM_VERIFYCHECKSUMFILES = 1205;
inline constexpr unsigned WM_VERIFYCHECKSUMFILE = 1206;
inline constexpr unsigned WM_VERIFYNEXTCHECKSUMFILE = 1207;
inline constexpr unsigned WM_VERIFYCHECKSUMFILETHREADDONE = 1208;
inline constexpr unsigned WM_VERIFYCHECKSUMRESULT = 1209;
inline constexpr unsigned WM_PROGRESSVERIFYCHECKSUMS = 1210;
inline constexpr unsigned WM_CREATECHECKSUMFILES = 1211;
inline constexpr unsigned WM_CREATECHECKSUMFILESSTEP = 1212;
inline constexpr unsigned WM_CREATECHECKSUMFILESNEXT = 1213;
inline constexpr unsigned WM_CREATECHECKSUMFILESTHREADDONE = 1214;
inline constexpr unsigned WM_CREATECHECKSUMRESULT = 1215;
inline constexpr unsigned WM_PROGRESSCREATECHECKSUMS = 1216;
// The show check: the task steps, and the worker's log lines.
inline constexpr unsigned WM_CHECKSHOWS = 1217;
inline constexpr unsigned WM_CHECKSHOW = 1218;
inline constexpr unsigned WM_CHECKNEXTSHOW = 1219;
inline constexpr unsigned WM_CHECKSHOWTHREADDONE = 1220;
inline constexpr unsigned WM_CHECKSHOWLINE = 1221;
// The fix page: the task steps, and the worker's track results and log lines.
inline constexpr unsigned WM_FIXSBES = 1222;
inline constexpr unsigned WM_FIXSBESSET = 1223;
inline constexpr unsigned WM_FIXSBESNEXT = 1224;
inline constexpr unsigned WM_FIXSBESTHREADDONE = 1225;
inline constexpr unsigned WM_FIXSBESRESULT = 1226;
inline constexpr unsigned WM_FIXSBESLINE = 1227;
// The conversion: the task steps and the worker's end.
inline constexpr unsigned WM_CONVERTAUDIOFILES = 1240;
inline constexpr unsigned WM_CONVERTAUDIOFILE = 1241;
inline constexpr unsigned WM_CONVERTNEXTAUDIOFILE = 1242;
inline constexpr unsigned WM_CONVERTAUDIOFILEDONE = 1243;
