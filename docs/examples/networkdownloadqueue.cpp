// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// The snippets of NetworkDownloadQueue's page in the API reference.

#include <networkdownloadqueue.h>
#include <networkdownloadtask.h>

#include <QCoreApplication>
#include <QDebug>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList urls = app.arguments().mid(1);

    //! [queue]
    NetworkDownloadQueue queue;
    queue.setMaximumRunning(8);
    for (const QString &url : urls)
        queue.addUrl(url, QStringLiteral("/tmp"));
    QObject::connect(&queue, &NetworkDownloadQueue::taskFinished, [](NetworkDownloadTask *task) {
        if (task->result() != NetworkDownloads::DOWNLOAD_SUCCESS)
            qWarning() << task->details().finalUrl() << task->errorString();
    }); // each task is deleted after this
    QObject::connect(&queue, &NetworkDownloadQueue::finished, &app, &QCoreApplication::quit);
    //! [queue]

    //! [front]
    // The one the user asked for goes next.
    NetworkDownloadTask *urgent =
            queue.addUrl(QStringLiteral("https://example.org/now.txt"), QStringLiteral("/tmp"));
    queue.moveToFront(urgent);
    //! [front]

    return app.exec();
}
