// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "networkdownloads.h"

#include "call_p.h"
#include "dispatcher_p.h"
#include "downloaddetails.h"
#include "downloadoptions.h"
#include "filewriter_p.h"
#include "transfer_p.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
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

class BlockingCall;

// The blocking call that each object of this thread runs, whatever its phase:
// cancel() and the destructor reach it here, also while it waits for its
// turn and the object's members are still null.
QHash<const NetworkDownloads *, BlockingCall *> &blockingCalls()
{
    static thread_local QHash<const NetworkDownloads *, BlockingCall *> calls;
    return calls;
}

// One blocking call of a NetworkDownloads object: it refuses the call when it
// cannot run, runs it in a nested loop while the object's members point at its
// transfer, and hands back what the call's end makes of it. The object may be
// destroyed in that loop, by any slot: from then on nothing here touches it.
class BlockingCall
{
public:
    BlockingCall(NetworkDownloads *downloads, Call &call)
        : m_downloads(downloads)
        , m_key(downloads)
        , m_call(call)
    { }

    ~BlockingCall()
    {
        const auto found = blockingCalls().constFind(m_key);
        if (found != blockingCalls().cend() && *found == this)
            blockingCalls().erase(found);
    }

    BlockingCall(const BlockingCall &) = delete;
    BlockingCall &operator=(const BlockingCall &) = delete;

    static BlockingCall *of(const NetworkDownloads *downloads)
    {
        return blockingCalls().value(downloads);
    }

    NetworkDownloads::DOWNLOAD_RESULT run(QString &text, DownloadDetails *details)
    {
        if (const QString refused = refusal(); !refused.isEmpty()) {
            m_call.refuse(refused);
        } else {
            blockingCalls().insert(m_key, this);
            // A blocking call has no queue to wait in.
            m_call.leaveQueue();
            QEventLoop loop;
            m_loop = &loop;
            askForTurn();
            if (isRunning())
                loop.exec(QEventLoop::AllEvents);
            m_loop = nullptr;
            // Nothing else ends the loop before the call does but quitting the
            // application, which ends every loop of the thread, and after which
            // exec() returns at once.
            if (isRunning())
                m_call.interrupt();
            m_turn.reset();
            unroute();
            if (m_call.phase() == Phase::Committing && m_call.prepareCommit())
                m_call.runCommit();
        }
        const Outcome outcome = m_call.finish();
        if (outcome.setsText)
            text = outcome.text;
        if (details)
            *details = m_call.details();
        return outcome.result;
    }

    void cancel()
    {
        m_call.cancel();
        if (!isRunning() && m_loop)
            m_loop->quit();
    }

    // From the object's destructor: the call ends, and the object is gone.
    void ownerDestroyed()
    {
        // The reply must not reach the object's slots any more.
        if (Transfer *const transfer = m_call.transfer(); transfer && transfer->reply())
            QObject::disconnect(transfer->reply(), nullptr, m_downloads, nullptr);
        m_call.abandon();
        blockingCalls().remove(m_key);
        if (m_loop)
            m_loop->quit();
    }

private:
    bool isRunning() const { return m_call.state().isWaiting() || m_call.state().isTransferring(); }

    QString refusal() const
    {
        if (QString misuse = misuseText(m_downloads); !misuse.isEmpty())
            return misuse;
        if (of(m_downloads))
            return QStringLiteral("Another download is already running.");
        return QString();
    }

    // At once, unless it shares the host's manager with calls that keep the
    // server busy: then when the server's turn comes, from the loop.
    void askForTurn()
    {
        QNetworkAccessManager *const manager = m_call.manager();
        if (manager && manager->thread() == QThread::currentThread())
            m_turn = Dispatcher::current()->ask(originOf(QUrl(m_call.url(), QUrl::TolerantMode)),
                                                manager, m_call.multiplexes(), [this] { begin(); });
        if (!m_turn || m_turn->isGranted())
            begin();
    }

    void begin()
    {
        // Canceled, or its object destroyed, while it waited.
        if (m_call.phase() != Phase::WaitingForServer)
            return;
        if (!m_call.prepare()) {
            m_loop->quit();
            return;
        }
        NetworkDownloads *const downloads = m_downloads;
        Transfer &transfer = *m_call.transfer();
        // Progress goes through the object's own slots, for every reply of the call.
        if (m_call.operation() != Operation::Text) {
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
        QObject::connect(&transfer, &Transfer::ended, m_loop, &QEventLoop::quit);
        m_call.send();
        downloads->m_manager = transfer.manager();
        downloads->m_reply = transfer.reply();
        downloads->m_timer = transfer.watchdog();
        downloads->m_file = m_call.file();
    }

    // The object's members and slots let go of the transfer, unless the
    // object is gone.
    void unroute()
    {
        NetworkDownloads *const downloads = m_downloads;
        Transfer *const transfer = m_call.transfer();
        if (!downloads || !transfer)
            return;
        // The transfer's, not the member: a host's manager destroyed during the
        // call takes the reply with it.
        if (QNetworkReply *const reply = transfer->reply();
            m_call.operation() != Operation::Text && reply) {
            QObject::disconnect(reply, SIGNAL(readyRead()), downloads, SLOT(slotHttpReadyRead()));
            QObject::disconnect(reply, SIGNAL(downloadProgress(qint64, qint64)), downloads,
                                SLOT(slotDownloadProgress(qint64, qint64)));
        }
        QObject::disconnect(transfer, nullptr, downloads, nullptr);
        downloads->m_manager = nullptr;
        downloads->m_reply = nullptr;
        downloads->m_timer = nullptr;
        downloads->m_file = nullptr;
    }

    // Null once the object is destroyed.
    const QPointer<NetworkDownloads> m_downloads;
    const NetworkDownloads *const m_key;
    Call &m_call;
    QEventLoop *m_loop = nullptr;
    std::unique_ptr<Dispatcher::Turn> m_turn;
};

} // namespace NetworkOperationInternal

NetworkDownloads::NetworkDownloads() = default;

NetworkDownloads::~NetworkDownloads()
{
    // Destroyed during its own call, from a slot that the nested loop
    // dispatched: the call ends, and its frame releases the rest.
    if (BlockingCall *const call = BlockingCall::of(this))
        call->ownerDestroyed();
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
    return BlockingCall(this, call).run(errorString, details);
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
    return BlockingCall(this, call).run(info, details);
}

NetworkDownloads::DOWNLOAD_RESULT
NetworkDownloads::downloadTo(QIODevice *device, const QString &url, QString &errorString,
                             const DownloadOptions &options, DownloadDetails *details)
{
    Call call(Operation::Device, url, options);
    call.setDevice(device);
    return BlockingCall(this, call).run(errorString, details);
}

void NetworkDownloads::cancel()
{
    // From another thread the call cannot be reached safely, and an abort there
    // would race with the operation's own thread.
    if (thread() != QThread::currentThread())
        return;
    if (BlockingCall *const call = BlockingCall::of(this))
        call->cancel();
}

QString NetworkDownloads::getNameByUrl(const QString &url) const
{
    const QString path = QUrl(url, QUrl::TolerantMode).path(QUrl::FullyDecoded);
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? QStringLiteral("package.gz") : name;
}

QStringList NetworkDownloads::removeStaleTemporaryFiles(const QString &directory,
                                                        const QString &tag, const QDateTime &before)
{
    return FileWriter::removeStaleTemporaries(
            directory, tag.isEmpty() ? DownloadOptions().partialFileTag() : tag,
            before.isValid() ? before : QDateTime::currentDateTimeUtc());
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
