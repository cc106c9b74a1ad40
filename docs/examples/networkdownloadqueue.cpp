// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// The snippets of NetworkDownloadQueue's page in the API reference.

#include <networkdownloadqueue.h>
#include <networkdownloadtask.h>

#include <QCoreApplication>
#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QTimer>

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

    //! [managers]
    // Four network threads, 24 connections to one server, one set of cookies.
    auto *cookies = new QNetworkCookieJar(&app);
    QList<QNetworkAccessManager *> managers;
    for (int i = 0; i < 4; ++i) {
        auto *manager = new QNetworkAccessManager(&app);
        manager->setCookieJar(cookies);
        cookies->setParent(&app); // setCookieJar() made the manager its parent
        managers << manager;
    }
    queue.setNetworkAccessManagers(managers);
    queue.setMaximumPerServer(4 * 6);
    //! [managers]

    //! [task]
    // A download of the host's that retries once, on one turn of the queue.
    auto *task = new NetworkDownloadTask(&app);
    const QString url = QStringLiteral("https://example.org/big.iso");
    QObject::connect(&queue, &NetworkDownloadQueue::taskStarted, task,
                     [task, url](NetworkDownloadTask *started) {
                         if (started == task)
                             task->startFile(QStringLiteral("big.iso"), url,
                                             QStringLiteral("/tmp"));
                     });
    QObject::connect(task, &NetworkDownloadTask::finished, task, [&queue, task, url] {
        static bool retried = false;
        if (!task->succeeded() && !retried) {
            retried = true;
            // Still its turn: the retry waits for nothing but the timer.
            QTimer::singleShot(1000, task, [task, url] {
                task->startFile(QStringLiteral("big.iso"), url, QStringLiteral("/tmp"));
            });
            return;
        }
        queue.removeTask(task);
    });
    queue.addTask(task, url);
    //! [task]

    return app.exec();
}
