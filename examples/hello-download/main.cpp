// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// hello-download URL [DIR]: fetches URL as text, or into DIR, prints the
// outcome and exits with the library's result code.

#include <networkdownloads.h>

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2 || arguments.size() > 3) {
        std::fputs("usage: hello-download URL [DIR]\n", stderr);
        return 64;
    }

    NetworkDownloads downloads;
    const QString url = arguments.at(1);
    const QString name = downloads.getNameByUrl(url);
    std::printf("name: %s\n", qUtf8Printable(name));

    QString message;
    const NetworkDownloads::DOWNLOAD_RESULT result = arguments.size() == 3
            ? downloads.downloadFile(name, url, arguments.at(2), message)
            : downloads.downloadInfo(message, url);
    std::printf("result: %d\n%s\n", int(result), qUtf8Printable(message));
    return result;
}
