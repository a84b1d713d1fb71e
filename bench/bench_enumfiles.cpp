// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
// Searches one folder with its subfolders for page 4's files, as a folder
// dropped onto the test page is searched, and prints how many it found.
#include "files/uThrdEnumFiles.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_enumfiles FOLDER\n");
        return 2;
    }
    QString folder = QFile::decodeName(argv[1]);
    if (!folder.endsWith(u'/'))
        folder += u'/';
    QStringList found;
    TEnumFilesSearch search({folder}, true, 4, nullptr, &app, [&] {
        found += search.TakeFoundFiles();
        QCoreApplication::quit();
    });
    search.Start();
    QCoreApplication::exec();
    std::printf("%lld\n", static_cast<long long>(found.size()));
    return 0;
}
