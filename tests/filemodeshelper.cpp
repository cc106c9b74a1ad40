// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// A second process for tst_filemodes, to be killed or to compete at a moment
// that it announces on stdout:
//   filemodeshelper download URL DIR NAME [resume] [replace]
//       one downloadFile(); "progress N" once N > 0 body bytes are written,
//       then "result R" and "error TEXT"
//   filemodeshelper commit DIR NAME [named]
//       a replacement of DIR/NAME, written and synced: "synced", then it
//       waits for a line on stdin before it puts the file in place: "placed"

#include "filewriter_p.h"

#include <downloadoptions.h>
#include <networkdownloads.h>

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

using NetworkOperationInternal::FileWriter;

namespace {

void say(const QByteArray &line)
{
    std::fputs((line + '\n').constData(), stdout);
    std::fflush(stdout);
}

int download(const QStringList &arguments)
{
    DownloadOptions options;
    options.setResume(arguments.contains(QLatin1String("resume")));
    options.setReplaceOnSuccess(arguments.contains(QLatin1String("replace")));
    NetworkDownloads downloads;
    bool told = false;
    QObject::connect(&downloads, &NetworkDownloads::sigProgress, [&told](qint64 received) {
        if (received > 0 && !told) {
            told = true;
            say("progress " + QByteArray::number(received));
        }
    });
    QString error;
    const int result = downloads.downloadFile(arguments.at(4), arguments.at(2), arguments.at(3),
                                              error, options);
    say("result " + QByteArray::number(result));
    say("error " + error.toUtf8());
    return 0;
}

int commit(const QStringList &arguments)
{
    FileWriter::allowUnnamedFiles(!arguments.contains(QLatin1String("named")));
    FileWriter::Settings settings;
    settings.path = arguments.at(2) + QLatin1Char('/') + arguments.at(3);
    settings.mode = FileWriter::Mode::Replace;
    settings.tag = QStringLiteral("networkoperation");
    FileWriter writer(settings);
    if (!writer.open() || !writer.write("the new body", 12) || !writer.prepareCommit()
        || !writer.commit().syncData()) {
        say("failed " + writer.errorString().toUtf8());
        return 1;
    }
    say("synced");
    char line[16];
    if (!std::fgets(line, sizeof line, stdin))
        return 1;
    if (!writer.commit().place() || !writer.commit().syncDirectory()) {
        say("failed " + writer.commit().errorString().toUtf8());
        return 1;
    }
    say("placed");
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() >= 5 && arguments.at(1) == QLatin1String("download"))
        return download(arguments);
    if (arguments.size() >= 4 && arguments.at(1) == QLatin1String("commit"))
        return commit(arguments);
    std::fputs("usage: filemodeshelper download URL DIR NAME [resume] [replace]\n"
               "       filemodeshelper commit DIR NAME [named]\n",
               stderr);
    return 64;
}
