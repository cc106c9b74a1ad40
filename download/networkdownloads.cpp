// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "networkdownloads.h"

#include "call_p.h"
#include "downloaddetails.h"
#include "downloadoptions.h"
#include "transfer_p.h"

#include <QEventLoop>
#include <QFileInfo>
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
        if (call.prepare(refusal()))
            wait(call);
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
        if (m_downloads->m_timer)
            return QStringLiteral("Another download is already running.");
        return QString();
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
        Q_EMIT sigProgress(transfer->progressReceived(bytesReceived),
                           transfer->progressTotal(bytesReceived, bytesTotal));
}
