// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// The snippets of NetworkDownloadTask's page in the API reference.

#include <networkdownloadtask.h>

#include <QCoreApplication>
#include <QDebug>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);

    //! [task]
    const QStringList urls = {QStringLiteral("https://example.org/a.tar.gz"),
                              QStringLiteral("https://example.org/b.tar.gz")};
    int running = 0;
    for (const QString &url : urls) {
        auto *task = new NetworkDownloadTask(&app);
        QObject::connect(
                task, &NetworkDownloadTask::progress, [url](qint64 received, qint64 total) {
                    qInfo() << url << received << "of" << total; // total is -1 while unknown
                });
        QObject::connect(task, &NetworkDownloadTask::finished, [task, url, &running] {
            if (task->result() != NetworkDownloads::DOWNLOAD_SUCCESS)
                qWarning() << url << task->errorString() << task->details().httpStatus();
            task->deleteLater();
            if (--running == 0)
                QCoreApplication::quit();
        });
        NetworkDownloads names;
        if (task->startFile(names.getNameByUrl(url), url, QStringLiteral("/tmp")))
            ++running;
    }
    // Both run side by side in the application's own loop.
    //! [task]

    return running > 0 ? app.exec() : 0;
}
