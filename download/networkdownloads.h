// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETWORKDOWNLOADS_H
#define NETWORKDOWNLOADS_H

#include "downloaddetails.h"
#include "downloadoptions.h"
#include "networkoperation_export.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

QT_BEGIN_NAMESPACE
class QFile;
class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
QT_END_NAMESPACE

namespace NetworkOperationInternal {
class BlockingCall;
}

/**
 * Fetches one URL over HTTP or HTTPS with a single blocking GET request.
 *
 * Both transfer operations block: they run a nested QEventLoop on the calling
 * thread until the transfer ends or its watchdog expires. That loop dispatches
 * every event of the thread, the host's own timers, input and slots included.
 * The calling thread must have Qt's event dispatching (a QCoreApplication
 * exists) and must be the object's thread. Otherwise an operation returns
 * DOWNLOAD_NETWORK_ERROR at once with a sentence that says which of the two is
 * wrong, and opens no file, makes no request and logs nothing. An object that
 * lives in a worker thread works when called from that thread.
 *
 * One operation at a time per object: a call made while another operation of
 * the same object is still running (for instance from a slot that the nested
 * loop dispatches) returns DOWNLOAD_NETWORK_ERROR at once with the text
 * "Another download is already running.", and the running operation goes on
 * untouched. Separate objects are independent.
 *
 * Redirects are followed, within Qt's default limit, but never from HTTPS to
 * HTTP and never to a scheme other than HTTP or HTTPS; a refused redirect is a
 * network error. Requests use HTTP/1.1, under Qt 6 as under Qt 5, whatever the
 * server offers. HTTPS uses Qt's default TLS configuration, or the one of the
 * options (DownloadOptions::setSslConfiguration()): the server's certificate
 * chain and host name are verified.
 *
 * Destroying the object while its operation runs (from a slot that the nested
 * loop dispatches, through deleteLater(), or by destroying a parent the host
 * gave it) is safe, but still better avoided: the transfer is aborted, no
 * signal is emitted any more, and the call returns DOWNLOAD_NETWORK_ERROR with
 * "Operation canceled" and logs nothing; downloadFile() keeps what had arrived.
 * A call canceled first (cancel() and then delete in one slot, or the two
 * queued from another thread to an object of a worker thread) returns and
 * logs as a cancel does. A call that still waits for its turn at a busy
 * server ends where it is: its file is never opened, its request never made.
 * The host's own code after the call must not use the object any more.
 *
 * The texts of network errors are Qt's own, but where Qt quotes the URL, its
 * password is left out (the user name stays), since hosts show and log them.
 * No text that carries what a server sent holds a control character (C0 but
 * tab, DEL, C1, or a bidirectional embedding, override or isolate): each
 * becomes '?', and at most 64 characters of a reason phrase are kept. A TLS
 * failure names Qt's reasons for refusing the peer's certificate, under Qt 5
 * as under Qt 6:
 * "SSL handshake failed: The certificate is self-signed, and untrusted".
 *
 * Success means the whole resource: a final status from 200 to 299 other than
 * 206 and, for a reply without chunked coding, a body whose size is the one
 * plain number its Content-Length fields agree on. Any other status (a 1xx
 * taken as final, a 3xx that is not followed, an odd status line), a
 * Content-Length that is not a plain run of digits or that disagrees with
 * another, and a body shorter or longer than its length are network errors,
 * with a text that names the status and its reason phrase or says how many
 * of how many bytes arrived (also where Qt itself would only say
 * "Connection closed"). A URL that Qt reads without HTTP (`file:`, `data:`) is a
 * network error too. Requests ask for the identity coding, so
 * nothing is decompressed: a Content-Encoding that a server sends anyway is
 * kept as sent.
 *
 * Quitting the application ends the nested loop too; a transfer cut short that
 * way, or started after the quit, returns DOWNLOAD_NETWORK_ERROR
 * ("Operation canceled"), never success.
 *
 * The network objects of an operation (the manager with its thread and
 * connections, the reply, the timer and the file) are freed before it
 * returns, so calls in a row hold no more than one call's worth, however the
 * host makes them (even many from one slot).
 *
 * A download into a file, with progress:
 * @snippet networkdownloads.cpp download
 * and a text:
 * @snippet networkdownloads.cpp text
 */
class NETWORKOPERATION_EXPORT NetworkDownloads : public QObject
{
    Q_OBJECT

public:
    /** The outcome of downloadFile() and downloadInfo(). */
    enum DOWNLOAD_RESULT {
        /** The reply finished without a network error, with a final 2xx status other
            than 206 and a body that matches its length. */
        DOWNLOAD_SUCCESS = 0,
        /** The watchdog expired before the reply finished. */
        DOWNLOAD_TIMEOUT = 1,
        /** The output file could not be opened or written (downloadFile() only). */
        DOWNLOAD_FILE_OPEN_ERROR = 2,
        /** The reply finished with an error: no connection, an HTTP error status or
            any other status that is not a final 2xx, a body that does not match its
            length, a TLS failure, an unusable URL or a refused redirect. */
        DOWNLOAD_NETWORK_ERROR = 3,
    };

    /**
     * Creates an idle object. It has no Qt parent: the host owns it. Nothing is
     * allocated until an operation starts.
     */
    NetworkDownloads();

    /**
     * Destroys the object. Between operations it holds no network objects, so
     * destroying an idle object frees and schedules nothing else.
     */
    ~NetworkDownloads() override;

    /**
     * Downloads @p url into the file saveDir + "/" + fileName.
     *
     * The path is used as built, without normalisation: the separator is always
     * inserted, so an empty @p saveDir names a file under "/". The file is opened
     * (and an existing file of that name truncated) before any request is made.
     * Only a regular file is opened: anything else at the path (a directory, a
     * FIFO, a socket, a device, or a link to one) fails at once, without being
     * opened, so that a FIFO cannot block the call and a device is never written.
     * Each chunk is written and flushed as it arrives, so the file always holds
     * everything received so far; memory use stays bounded whatever the size,
     * redirects included. Only the body of a 401 or 407 reply is held by Qt
     * in memory until it ends, however large (at most what arrives within the
     * 10 s watchdog), before it fails as "Host requires authentication" or
     * "Proxy requires authentication".
     *
     * The watchdog measures inactivity: the call times out only after 10 s in
     * which nothing arrived, however long the whole transfer takes. Body bytes,
     * the end of the TLS handshake and the reply's headers all count, so a slow
     * handshake on a slow link does not eat into the wait for the first byte.
     * The watchdog never fires before its 10 s.
     *
     * Outcomes and what they leave on disk:
     * - DOWNLOAD_SUCCESS: the complete file; @p errorString is untouched.
     * - DOWNLOAD_TIMEOUT: "Connection time out."; the partial file is removed.
     * - DOWNLOAD_NETWORK_ERROR: Qt's description of the error (without the URL's
     *   password), the library's for a reply that is not the whole resource, or
     *   "Operation canceled" after cancel(); the file is kept with whatever had
     *   been written (for an HTTP error status, the error page, unless the
     *   options resume, replace on success or ask conditionally: then an
     *   error page is never written). Also returned,
     *   before any file is opened, when the call cannot run on this thread or
     *   another operation of the object is running.
     * - DOWNLOAD_FILE_OPEN_ERROR: "File Open Error!" when the file cannot be
     *   opened, is not a regular file or the path holds a NUL character (no
     *   request is made and no file is created), or "File Write Error!"
     *   followed by the system's reason when a write fails mid-transfer (the
     *   transfer stops and the incomplete file is removed).
     *
     * Progress is reported through sigProgress() while the call runs.
     */
    DOWNLOAD_RESULT downloadFile(const QString &fileName, const QString &url,
                                 const QString &saveDir, QString &errorString);

    /**
     * Downloads @p url into saveDir + "/" + fileName as the call above does,
     * made and treated as @p options say, and fills @p details, when given,
     * with what is known of the reply on any outcome.
     *
     * @code
     * DownloadOptions options;
     * options.setRawHeader("Authorization", "Bearer " + token);
     * options.setResume(true);
     * DownloadDetails details;
     * QString error;
     * if (downloads.downloadFile(name, url, directory, error, options, &details)
     *     != NetworkDownloads::DOWNLOAD_SUCCESS)
     *     qWarning() << details.httpStatus() << error;
     * @endcode
     *
     * A header field that HTTP does not allow (a CR, LF or NUL, a name that
     * is no token, a control character in the value) or that frames the
     * request (Content-Length, Transfer-Encoding, Host, Connection, Upgrade,
     * TE), or a network access manager that is gone or lives in another
     * thread, fails the call before the file is opened, as
     * DOWNLOAD_NETWORK_ERROR ("invalid request header" for a line break or a
     * NUL, the texts of DownloadOptions for the others, or a sentence about
     * the manager), and logs nothing. A size limit that is
     * passed is a DOWNLOAD_NETWORK_ERROR whose text names it.
     *
     * The options decide what happens to a file at the target
     * (DownloadOptions::setResume(), setReplaceOnSuccess() and both at once,
     * setOverwriteExisting()) and whether the body is verified
     * (setExpectedChecksum()). Beyond the outcomes above: a file that another
     * call is resuming fails at once as DOWNLOAD_FILE_OPEN_ERROR,
     * "File Open Error! Another download is writing this file"; one that the
     * options keep, as "File Open Error! File exists"; a body with another checksum
     * as DOWNLOAD_NETWORK_ERROR,
     * "The checksum does not match: expected ..., got ....". Why a file could
     * not be opened or written is in DownloadDetails::fileErrorString().
     */
    DOWNLOAD_RESULT downloadFile(const QString &fileName, const QString &url,
                                 const QString &saveDir, QString &errorString,
                                 const DownloadOptions &options,
                                 DownloadDetails *details = nullptr);

    /**
     * Fetches the body of @p url as text into @p info.
     *
     * The body is decoded as UTF-8 while it arrives and the text is handed over
     * once the reply has finished: invalid bytes become replacement characters
     * and the text ends at the first zero byte (as Qt 5's QString(QByteArray)
     * ends it): DownloadDetails::textCutAtNul() then says so, and
     * bytesReceived() how many bytes the whole body had; downloadTo() a
     * QBuffer gets every byte. The whole text is held in
     * memory, the body only as far as it is not decoded yet. The watchdog
     * limits the whole transfer to 10 s, even while data keeps arriving. No
     * progress is reported.
     *
     * At most 128 MiB of body are taken as text: a larger body (by its
     * Content-Length, before any of it is read, or as it arrives) is
     * DOWNLOAD_NETWORK_ERROR with
     * "The text is too large: downloadInfo() returns at most 128 MiB.".
     * The body of a reply whose status is not a 2xx
     * is read and dropped, never decoded, so an error page of any size costs
     * no memory; only for a 401 or 407 does Qt hold the whole body until it
     * ends.
     *
     * On DOWNLOAD_NETWORK_ERROR @p info holds Qt's description of the error
     * (without the URL's password; not the body of an error page),
     * "Operation canceled" after cancel(), or why the call cannot run on this thread; on
     * DOWNLOAD_TIMEOUT it is left as passed in.
     * Never returns DOWNLOAD_FILE_OPEN_ERROR.
     */
    DOWNLOAD_RESULT downloadInfo(QString &info, const QString &url);

    /**
     * Fetches @p url as text as the call above does, made and treated as
     * @p options say, and fills @p details, when given. The transfer timeout
     * of the options replaces the 10 s for the whole transfer; a size limit
     * below 128 MiB replaces that one.
     *
     * @code
     * DownloadOptions options;
     * options.setRawHeader("Accept", "application/json");
     * options.setTransferTimeout(30000);
     * QString json;
     * downloads.downloadInfo(json, QStringLiteral("https://example.org/api/status"), options);
     * @endcode
     */
    DOWNLOAD_RESULT downloadInfo(QString &info, const QString &url, const DownloadOptions &options,
                                 DownloadDetails *details = nullptr);

    /**
     * Streams the body of @p url into @p device, which the host opened for
     * writing: a QFile on stdout, a QSaveFile, a QBuffer, a socket. Progress,
     * watchdog, checks and bounded memory are the file download's; the device
     * is never closed, deleted or truncated, and nothing written to it is
     * taken back on failure. Only the body of a 2xx reply is written: the page
     * of an HTTP error is read and dropped, since a pipe or a socket could not
     * tell it from the body.
     *
     * @code
     * QSaveFile file(path);
     * file.open(QIODevice::WriteOnly);
     * QString error;
     * if (downloads.downloadTo(&file, url, error) == NetworkDownloads::DOWNLOAD_SUCCESS)
     *     file.commit();
     * @endcode
     *
     * Outcomes: those of downloadFile(), with "File Open Error!" when the
     * device is null or not open for writing (no request is made), and
     * "File Write Error! " with the device's reason when a write fails (the transfer
     * stops). Replace-on-success does not apply; with resume a file device
     * that holds bytes is continued at its end (see DownloadOptions::setResume()).
     * Logs as downloadTo.
     */
    DOWNLOAD_RESULT downloadTo(QIODevice *device, const QString &url, QString &errorString,
                               const DownloadOptions &options = DownloadOptions(),
                               DownloadDetails *details = nullptr);

    /**
     * Aborts the running operation of this object, if any.
     *
     * The running call then returns DOWNLOAD_NETWORK_ERROR with Qt's text for an
     * aborted reply ("Operation canceled"), as for any network error, and no
     * sigProgress() follows:
     * downloadFile() keeps what had arrived and logs "network error!",
     * downloadInfo() logs nothing. Does nothing when no operation runs, when the
     * operation has already ended (a second call), or when called from a thread
     * other than the object's. Safe to call from a slot connected to
     * sigProgress(), from a timer or from a button, all of which the nested loop
     * dispatches, also just before destroying the object in the same slot.
     * A call that waits for its turn at a server (on a shared manager) ends
     * at once, with nothing opened or requested, and details().wasCanceled().
     *
     * A plain member function, not a slot, so that the meta-object stays as it
     * is; connect it with the member-pointer syntax, for instance
     * connect(button, &QPushButton::clicked, &downloads, &NetworkDownloads::cancel).
     */
    void cancel();

    /**
     * Returns the last segment of the decoded path of @p url, or "package.gz"
     * when the path names no file (it is empty or ends with "/").
     *
     * An escaped "/" inside the last segment is decoded too, and only what follows
     * it is returned, so the name never contains a directory separator. Uses no
     * member state: safe to call while an operation runs.
     */
    QString getNameByUrl(const QString &url) const;

    /**
     * Returns a new random name of 10 lower-case hexadecimal digits, taken from a
     * fresh UUID. Uses no member state: safe to call while an operation runs.
     */
    QString getRandomName() const;

    /**
     * Removes from @p directory the hidden temporary files of @p tag
     * (".TAG-DIGITS.part", DownloadOptions::setPartialFileTag(); an empty
     * @p tag is the default one) that a download killed at the wrong moment
     * left behind: the name under which a replacement is linked in the
     * instant before it is renamed over its target, or a temporary of a file
     * system without unnamed files. Each goes only when it is a regular file
     * of the effective user's with one link, was last changed before
     * @p before (an invalid time is now), and no running download holds it:
     * every download locks its temporary file while it writes and puts it in
     * place, so a lock that can be taken is a dead one's. Partial files of
     * DownloadOptions::setResume() (".NAME.TAG.part") stay: a next call goes
     * on from them.
     *
     * Returns the names removed. Under the portable file engine, which
     * cannot tell a running download's temporary from a dead one's, nothing
     * is removed. Uses no member state: safe to call at any time.
     */
    static QStringList removeStaleTemporaryFiles(const QString &directory,
                                                 const QString &tag = QString(),
                                                 const QDateTime &before = QDateTime());

Q_SIGNALS:
    /**
     * Relays Qt's download progress during downloadFile(). @p bytesReceived counts
     * the body bytes received so far, as the server sent them; @p bytesTotal is
     * the expected size, or -1 while the server has not said or when what it
     * said cannot be right (a negative or malformed Content-Length, one beside
     * chunked coding, or one smaller than what has arrived).
     */
    void sigProgress(qint64 bytesReceived, qint64 bytesTotal);

private Q_SLOTS:
    void slotHttpReadyRead();
    void slotDownloadProgress(qint64 bytesReceived, qint64 bytesTotal);

private:
    friend class NetworkOperationInternal::BlockingCall;

    QNetworkAccessManager *m_manager = nullptr;
    QNetworkReply *m_reply = nullptr;
    QTimer *m_timer = nullptr;
    QFile *m_file = nullptr;
};

#endif // NETWORKDOWNLOADS_H
