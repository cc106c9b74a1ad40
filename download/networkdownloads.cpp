// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "networkdownloads.h"

#include "bodysink.h"
#include "filetarget.h"
#include "outcome.h"
#include "transfer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QUuid>

using namespace NetworkOperationInternal;

namespace {

constexpr int watchdogIntervalMs = 10000;

// The most body bytes that downloadInfo() returns as text. Qt 5's QString
// holds about 2^30 UTF-16 units, and the text of a body never has more units
// than the body has bytes; far below that, the limit also keeps a hostile
// server from taking the host's memory.
constexpr qint64 textLimit = 128 * 1024 * 1024;

// Fixed length of a name from getRandomName(): 40 random bits.
constexpr int randomNameLength = 10;

} // namespace

namespace NetworkOperationInternal {

// One blocking call of a NetworkDownloads object: it refuses the call when it
// cannot run, runs the transfer in a nested loop while the object's members
// point at it, and hands back what outcomeOf() makes of its end.
class BlockingCall
{
public:
    BlockingCall(NetworkDownloads *downloads, Operation operation)
        : m_downloads(downloads)
        , m_operation(operation)
    { }

    // Why the call cannot run now, or an empty text. Without an application
    // the nested loop cannot run and the watchdog never fires, so the call
    // would hang; on a thread other than the object's, the reply's signals are
    // queued to the object's thread, which is not listening.
    QString refusal() const
    {
        if (!QCoreApplication::instance())
            return QStringLiteral("No QCoreApplication exists, so no download can run.");
        if (m_downloads->thread() != QThread::currentThread())
            return QStringLiteral("The download was called from a thread other than the object's.");
        if (m_downloads->m_timer)
            return QStringLiteral("Another download is already running.");
        return QString();
    }

    void run(Transfer &transfer, QFile *file)
    {
        transfer.setRoutedByOwner(m_operation == Operation::File);
        transfer.start();
        NetworkDownloads *const downloads = m_downloads;
        downloads->m_manager = transfer.manager();
        downloads->m_reply = transfer.reply();
        downloads->m_timer = transfer.watchdog();
        downloads->m_file = file;
        if (m_operation == Operation::File) {
            QObject::connect(downloads->m_reply, SIGNAL(readyRead()), downloads,
                             SLOT(slotHttpReadyRead()));
            QObject::connect(downloads->m_reply, SIGNAL(downloadProgress(qint64, qint64)),
                             downloads, SLOT(slotDownloadProgress(qint64, qint64)));
        }

        if (!transfer.hasEnded()) {
            QEventLoop loop;
            QObject::connect(&transfer, &Transfer::ended, &loop, &QEventLoop::quit);
            loop.exec(QEventLoop::AllEvents);
        }
        // Nothing else quits the loop but quitting the application, which ends
        // every loop of the thread, and after which exec() returns at once.
        if (!transfer.hasEnded())
            transfer.interrupt();
        // The object and its members are gone.
        if (transfer.endReason() == EndReason::Destroyed)
            return;

        if (m_operation == Operation::File) {
            QObject::disconnect(downloads->m_reply, SIGNAL(readyRead()), downloads,
                                SLOT(slotHttpReadyRead()));
            QObject::disconnect(downloads->m_reply, SIGNAL(downloadProgress(qint64, qint64)),
                                downloads, SLOT(slotDownloadProgress(qint64, qint64)));
        }
        downloads->m_manager = nullptr;
        downloads->m_reply = nullptr;
        downloads->m_timer = nullptr;
        downloads->m_file = nullptr;
    }

    // Applies the outcome: the text, the file, the log line, the result.
    NetworkDownloads::DOWNLOAD_RESULT finish(EndReason end, Failure failure, const QString &detail,
                                             QString &text, FileTarget *target = nullptr) const
    {
        const Outcome outcome = outcomeOf(m_operation, end, failure, detail);
        if (outcome.setsText)
            text = outcome.text;
        if (target)
            target->finish(outcome);
        logOutcome(outcome);
        return outcome.result;
    }

private:
    NetworkDownloads *m_downloads;
    Operation m_operation;
};

} // namespace NetworkOperationInternal

NetworkDownloads::NetworkDownloads() = default;

NetworkDownloads::~NetworkDownloads()
{
    // Destroyed during its own call, from a slot that the nested loop
    // dispatched: the reply must not reach this object's slots any more, and
    // the call must end, or its loop would never return. The call's frame
    // releases the rest.
    if (Transfer *const transfer = Transfer::of(m_timer)) {
        if (m_reply)
            QObject::disconnect(m_reply, nullptr, this, nullptr);
        transfer->abandon();
    }
}

NetworkDownloads::DOWNLOAD_RESULT NetworkDownloads::downloadFile(const QString &fileName,
                                                                 const QString &url,
                                                                 const QString &saveDir,
                                                                 QString &errorString)
{
    BlockingCall call(this, Operation::File);
    if (const QString refused = call.refusal(); !refused.isEmpty())
        return call.finish(EndReason::NotStarted, Failure::Refused, refused, errorString);

    // The separator always goes in: an empty saveDir names a file under "/".
    FileTarget target(saveDir + QLatin1Char('/') + fileName);
    if (!target.open())
        return call.finish(EndReason::NotStarted, Failure::FileOpen, QString(), errorString);

    Transfer transfer;
    transfer.setUrl(url);
    transfer.setSink(target.sink());
    transfer.setStreaming(true);
    transfer.setInactivityTimeout(watchdogIntervalMs);
    call.run(transfer, target.file());
    return call.finish(transfer.endReason(), transfer.failure(), transfer.detail(), errorString,
                       &target);
}

NetworkDownloads::DOWNLOAD_RESULT NetworkDownloads::downloadInfo(QString &info, const QString &url)
{
    BlockingCall call(this, Operation::Text);
    if (const QString refused = call.refusal(); !refused.isEmpty())
        return call.finish(EndReason::NotStarted, Failure::Refused, refused, info);

    TextSink sink;
    Transfer transfer;
    transfer.setUrl(url);
    transfer.setSink(&sink);
    transfer.setTransferTimeout(watchdogIntervalMs);
    // The text returned for an HTTP error is Qt's description of it, never the page.
    transfer.setDropsErrorBodies(true);
    transfer.setSizeLimit(textLimit,
                          QStringLiteral("The text is too large: downloadInfo() "
                                         "returns at most 128 MiB."));
    call.run(transfer, nullptr);
    const bool success =
            transfer.endReason() == EndReason::Finished && transfer.failure() == Failure::None;
    return call.finish(transfer.endReason(), transfer.failure(),
                       success ? sink.take() : transfer.detail(), info);
}

void NetworkDownloads::cancel()
{
    // From another thread the members cannot be read safely, and an abort there
    // would race with the operation's own thread.
    if (thread() != QThread::currentThread())
        return;
    if (Transfer *const transfer = Transfer::of(m_timer))
        transfer->cancel();
}

QString NetworkDownloads::getNameByUrl(const QString &url) const
{
    const QString path = QUrl(url, QUrl::TolerantMode).path(QUrl::FullyDecoded);
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? QStringLiteral("package.gz") : name;
}

QString NetworkDownloads::getRandomName() const
{
    QString digits = QUuid::createUuid().toString();
    digits.remove(QLatin1Char('{')).remove(QLatin1Char('}')).remove(QLatin1Char('-'));
    return digits.right(randomNameLength);
}

// Both slots are connected only while a file download runs; called otherwise
// (through the meta-object), they do nothing.
void NetworkDownloads::slotHttpReadyRead()
{
    if (Transfer *const transfer = Transfer::of(m_timer))
        transfer->readBody();
}

void NetworkDownloads::slotDownloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    Transfer *const transfer = Transfer::of(m_timer);
    if (transfer && !transfer->hasEnded())
        Q_EMIT sigProgress(bytesReceived, transfer->progressTotal(bytesReceived, bytesTotal));
}
