// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "networkdownloads.h"

#include "call_p.h"
#include "dispatcher_p.h"
#include "downloaddetails.h"
#include "downloadoptions.h"
#include "transfer_p.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QUuid>

using namespace NetworkOperationInternal;

namespace {

// Fixed length of a name from getRandomName(): 40 random bits.
constexpr int randomNameLength = 10;

} // namespace

namespace NetworkOperationInternal {

// A blocking call waiting for its turn at a server that other calls on the
// host's manager keep busy. The object's members stay null meanwhile (there
// is no request, watchdog or file yet); what the object needs to know of
// the wait is kept here, by object.
struct WaitingCall
{
    QEventLoop *loop = nullptr;
    bool destroyed = false;
    bool canceled = false;
};

QHash<const NetworkDownloads *, WaitingCall *> &waitingCalls()
{
    static thread_local QHash<const NetworkDownloads *, WaitingCall *> calls;
    return calls;
}

// One blocking call of a NetworkDownloads object: it refuses the call when it
// cannot run, runs it in a nested loop while the object's members point at its
// transfer, and hands back what the call's end makes of it.
class BlockingCall
{
public:
    explicit BlockingCall(NetworkDownloads *downloads)
        : m_downloads(downloads)
    { }

    NetworkDownloads::DOWNLOAD_RESULT run(Call &call, QString &text, DownloadDetails *details)
    {
        const QString refused = refusal();
        std::unique_ptr<Dispatcher::Turn> turn;
        const EndReason waited = refused.isEmpty() ? waitForTurn(call, turn) : EndReason::NotStarted;
        if (waited == EndReason::Canceled)
            call.transfer().cancel();
        else if (waited == EndReason::Interrupted)
            call.transfer().interrupt();
        else if (waited == EndReason::Destroyed)
            call.transfer().abandon();
        else if (call.prepare(refused))
            wait(call);
        turn.reset();
        const Outcome outcome = call.finish();
        if (outcome.setsText)
            text = outcome.text;
        if (details)
            *details = call.details();
        return outcome.result;
    }

private:
    QString refusal() const
    {
        if (QString misuse = misuseText(m_downloads); !misuse.isEmpty())
            return misuse;
        if (m_downloads->m_timer || waitingCalls().contains(m_downloads))
            return QStringLiteral("Another download is already running.");
        return QString();
    }

    // Waits, in a nested loop, until the call may make its request: at once
    // unless it shares the host's manager with calls that keep the server
    // busy. NotStarted when it may; else what ended the wait.
    EndReason waitForTurn(const Call &call, std::unique_ptr<Dispatcher::Turn> &turn)
    {
        QNetworkAccessManager *const manager = call.options().networkAccessManager();
        if (!manager || manager->thread() != QThread::currentThread())
            return EndReason::NotStarted;
        QEventLoop loop;
        turn = Dispatcher::of(manager)->ask(QUrl(call.url(), QUrl::TolerantMode),
                                            [&loop] { loop.quit(); });
        if (turn->isGranted())
            return EndReason::NotStarted;
        WaitingCall waiting;
        waiting.loop = &loop;
        waitingCalls().insert(m_downloads, &waiting);
        loop.exec(QEventLoop::AllEvents);
        if (waiting.destroyed)
            return EndReason::Destroyed;
        waitingCalls().remove(m_downloads);
        if (waiting.canceled)
            return EndReason::Canceled;
        // Nothing else ends the loop but quitting the application.
        return turn->isGranted() ? EndReason::NotStarted : EndReason::Interrupted;
    }

    void wait(Call &call)
    {
        NetworkDownloads *const downloads = m_downloads;
        Transfer &transfer = call.transfer();
        // Progress goes through the object's own slots, for every reply of the call.
        const bool routed = call.operation() != Operation::Text;
        if (routed) {
            transfer.setRoutedByOwner(downloads);
            QObject::connect(&transfer, &Transfer::replyStarted, downloads,
                             [downloads](QNetworkReply *reply) {
                                 downloads->m_reply = reply;
                                 QObject::connect(reply, SIGNAL(readyRead()), downloads,
                                                  SLOT(slotHttpReadyRead()));
                                 QObject::connect(reply, SIGNAL(downloadProgress(qint64, qint64)),
                                                  downloads,
                                                  SLOT(slotDownloadProgress(qint64, qint64)));
                             });
            // A body over several connections is counted by the transfer alone.
            QObject::connect(&transfer, &Transfer::progress, downloads,
                             [downloads](qint64 bytesReceived, qint64 bytesTotal) {
                                 Q_EMIT downloads->sigProgress(bytesReceived, bytesTotal);
                             });
        }
        transfer.start();
        downloads->m_manager = transfer.manager();
        downloads->m_reply = transfer.reply();
        downloads->m_timer = transfer.watchdog();
        downloads->m_file = call.file();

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

        // The transfer's, not the member: a host's manager destroyed during the
        // call takes the reply with it.
        if (QNetworkReply *const reply = transfer.reply(); routed && reply) {
            QObject::disconnect(reply, SIGNAL(readyRead()), downloads, SLOT(slotHttpReadyRead()));
            QObject::disconnect(reply, SIGNAL(downloadProgress(qint64, qint64)), downloads,
                                SLOT(slotDownloadProgress(qint64, qint64)));
        }
        QObject::disconnect(&transfer, nullptr, downloads, nullptr);
        downloads->m_manager = nullptr;
        downloads->m_reply = nullptr;
        downloads->m_timer = nullptr;
        downloads->m_file = nullptr;
    }

    NetworkDownloads *m_downloads;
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
        if (QNetworkReply *const reply = transfer->reply())
            QObject::disconnect(reply, nullptr, this, nullptr);
        transfer->abandon();
    }
    if (WaitingCall *const waiting = waitingCalls().take(this)) {
        waiting->destroyed = true;
        waiting->loop->quit();
    }
}

NetworkDownloads::DOWNLOAD_RESULT NetworkDownloads::downloadFile(const QString &fileName,
                                                                 const QString &url,
                                                                 const QString &saveDir,
                                                                 QString &errorString)
{
    return downloadFile(fileName, url, saveDir, errorString, DownloadOptions());
}

NetworkDownloads::DOWNLOAD_RESULT
NetworkDownloads::downloadFile(const QString &fileName, const QString &url, const QString &saveDir,
                               QString &errorString, const DownloadOptions &options,
                               DownloadDetails *details)
{
    Call call(Operation::File, url, options);
    // The separator always goes in: an empty saveDir names a file under "/".
    call.setPath(saveDir + QLatin1Char('/') + fileName);
    return BlockingCall(this).run(call, errorString, details);
}

NetworkDownloads::DOWNLOAD_RESULT NetworkDownloads::downloadInfo(QString &info, const QString &url)
{
    return downloadInfo(info, url, DownloadOptions());
}

NetworkDownloads::DOWNLOAD_RESULT NetworkDownloads::downloadInfo(QString &info, const QString &url,
                                                                 const DownloadOptions &options,
                                                                 DownloadDetails *details)
{
    Call call(Operation::Text, url, options);
    return BlockingCall(this).run(call, info, details);
}

NetworkDownloads::DOWNLOAD_RESULT
NetworkDownloads::downloadTo(QIODevice *device, const QString &url, QString &errorString,
                             const DownloadOptions &options, DownloadDetails *details)
{
    Call call(Operation::Device, url, options);
    call.setDevice(device);
    return BlockingCall(this).run(call, errorString, details);
}

void NetworkDownloads::cancel()
{
    // From another thread the members cannot be read safely, and an abort there
    // would race with the operation's own thread.
    if (thread() != QThread::currentThread())
        return;
    if (Transfer *const transfer = Transfer::of(m_timer)) {
        transfer->cancel();
    } else if (WaitingCall *const waiting = waitingCalls().value(this)) {
        waiting->canceled = true;
        waiting->loop->quit();
    }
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
        Q_EMIT sigProgress(transfer->progressReceived(bytesReceived),
                           transfer->progressTotal(bytesReceived, bytesTotal));
}
