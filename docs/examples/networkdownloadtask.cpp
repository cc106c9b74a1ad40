// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// The snippets of NetworkDownloadTask's page in the API reference.

#include <networkdownloadtask.h>

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>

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

    //! [pause]
    DownloadOptions resuming;
    resuming.setResume(true);
    resuming.setReplaceOnSuccess(true); // the old file stays until the new one is whole
    auto *large = new NetworkDownloadTask(&app);
    if (large->startFile(QStringLiteral("image.iso"),
                         QStringLiteral("https://example.org/image.iso"), QStringLiteral("/tmp"),
                         resuming))
        ++running;
    // Off the link while the user works, back when the application is idle.
    QTimer::singleShot(2000, large, &NetworkDownloadTask::pause);
    QTimer::singleShot(60000, large, &NetworkDownloadTask::resume);
    QObject::connect(large, &NetworkDownloadTask::finished, [large, &running] {
        qInfo() << "image.iso:"
                << (large->succeeded() ? QStringLiteral("saved") : large->errorString());
        if (--running == 0)
            QCoreApplication::quit();
    });
    //! [pause]

    return running > 0 ? app.exec() : 0;
}
