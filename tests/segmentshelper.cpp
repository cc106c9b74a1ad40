// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// A second process for tst_segments, to be killed at a moment it announces:
//   segmentshelper URL DIR NAME CONNECTIONS MINIMUM
//       one resuming downloadFile() over up to CONNECTIONS connections in
//       ranges of at least MINIMUM bytes: "progress N" at each report, then
//       "result R".

#include <downloadoptions.h>
#include <networkdownloads.h>

#include <QCoreApplication>

#include <cstdio>

namespace {

void say(const QByteArray &line)
{
    std::fputs((line + '\n').constData(), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 6)
        return 2;
    DownloadOptions options;
    options.setResume(true);
    options.setConnectionsPerFile(arguments.at(4).toInt());
    options.setMinimumSegmentSize(arguments.at(5).toLongLong());
    NetworkDownloads downloads;
    QObject::connect(&downloads, &NetworkDownloads::sigProgress,
                     [](qint64 received) { say("progress " + QByteArray::number(received)); });
    QString error;
    const int result = downloads.downloadFile(arguments.at(3), arguments.at(1), arguments.at(2),
                                              error, options);
    say("result " + QByteArray::number(result));
    return 0;
}
