// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef DOWNLOADDETAILS_H
#define DOWNLOADDETAILS_H

#include "networkoperation_export.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QPair>
#include <QSharedDataPointer>
#include <QString>
#include <QUrl>

class DownloadDetailsPrivate;

/**
 * What one call of NetworkDownloads learnt about its reply, beside the result
 * code and the text: the HTTP status, the final URL and header fields, how
 * many bytes arrived.
 *
 * The call fills it on every outcome as far as it got: after a refused
 * connection there is no status (0), after a 404 there is one. A value class,
 * implicitly shared.
 *
 * @snippet downloaddetails.cpp details
 *
 * The same for a download into a device:
 * @snippet downloaddetails.cpp device
 */
class NETWORKOPERATION_EXPORT DownloadDetails
{
public:
    /** Details of a call that learnt nothing: no status, no URL, no bytes. */
    DownloadDetails();
    /** A copy of @p other; cheap, as both share their data until one changes. */
    DownloadDetails(const DownloadDetails &other);
    /** Takes the data of @p other, which is left empty and may only be assigned to or destroyed. */
    DownloadDetails(DownloadDetails &&other) noexcept;
    ~DownloadDetails();
    /** Makes this a copy of @p other. */
    DownloadDetails &operator=(const DownloadDetails &other);
    /** Takes the data of @p other, which may only be assigned to or destroyed afterwards. */
    DownloadDetails &operator=(DownloadDetails &&other) noexcept;
    /** Swaps these details with @p other; never fails. */
    void swap(DownloadDetails &other) noexcept { d.swap(other.d); }

    /**
     * What ended a call, for a host to branch on instead of parsing a text;
     * the result code, the text and the log line stay as they are. Every
     * outcome of every operation, and of NetworkDownloadTask, has exactly one
     * of these; networkError() gives Qt's own code beside it.
     *
     * @snippet downloaddetails.cpp error
     *
     * New kinds are added before OtherNetworkError, which stays last.
     */
    enum Error {
        /** The call succeeded. */
        NoError,
        /** cancel(), the destruction of the object or task during its call, or the
            application's quit (DOWNLOAD_NETWORK_ERROR, "Operation canceled"). */
        CanceledError,
        /** Nothing arrived for the inactivity timeout (DOWNLOAD_TIMEOUT). */
        InactivityTimeoutError,
        /** The whole transfer took longer than the transfer timeout (DOWNLOAD_TIMEOUT):
            downloadInfo()'s 10 s, or DownloadOptions::setTransferTimeout(). */
        TransferTimeoutError,
        /** The host name could not be resolved. */
        HostNotFoundError,
        /** The server refused the connection. */
        ConnectionRefusedError,
        /** The connection was closed or reset before the reply was complete, a body cut
            short by the server included ("The body ended after 50 of 100 bytes."). */
        ConnectionClosedError,
        /** The TLS handshake failed, or the server's certificate was refused. */
        TlsError,
        /** The proxy could not be reached, refused the request or asked for credentials
            (a 407 that came through a proxy). */
        ProxyError,
        /** The final reply had a status of 300 or more that is not followed (a 404, a
            503, a 304 not asked for); every status of 400 or more is one, whatever Qt's
            own code for it (a 400 or a 418, which Qt calls protocol errors);
            httpStatus() says which. */
        HttpStatusError,
        /** The reply was not the whole resource: a body longer than its length, a
            Content-Length that cannot be right, a range that does not continue the file,
            a status that is no final one (1xx, an unasked 206, none at all, as for a
            file: URL), a reply that Qt could not parse. */
        BadReplyError,
        /** The body was larger than DownloadOptions::setMaximumSize(). */
        SizeLimitError,
        /** The body did not have the expected checksum. */
        ChecksumMismatchError,
        /** The body was larger than the 128 MiB that downloadInfo() takes as text. */
        TextTooLargeError,
        /** The target could not be opened or created (DOWNLOAD_FILE_OPEN_ERROR,
            "File Open Error!"), or downloadTo()'s device is null, not writable, or
            cannot be continued. */
        FileOpenError,
        /** The body could not be written, synced or put in place (DOWNLOAD_FILE_OPEN_ERROR,
            "File Write Error! ..."). */
        FileWriteError,
        /** Another call, in this process or another, is writing the same file. */
        FileBusyError,
        /** A file appeared at the target, and the options forbid replacing one. */
        FileExistsError,
        /** A redirect from HTTPS to HTTP, or to a scheme other than HTTP and HTTPS. */
        InsecureRedirectError,
        /** More redirects than the limit of 50, as a redirect loop gives. */
        RedirectLimitError,
        /** The call could not run: the wrong thread, no application, another operation of
            the object running, a header field that cannot be sent, options that do not go
            together, a network access manager of the options that is gone or of another
            thread (also one destroyed during the call). Nothing was requested, but for
            the last. */
        MisuseError,
        /** Any other network error (an unusable URL, a network that is down); networkError()
            says which. */
        OtherNetworkError,
    };

    /** What ended the call; NoError after a success. */
    Error error() const;
    /**
     * Qt's code for what ended the final reply: QNetworkReply::error() as it
     * stood when the call ended, so ContentNotFoundError for a 404,
     * HostNotFoundError, SslHandshakeFailedError. QNetworkReply::NoError when
     * Qt saw no error: after a success, a call that made no request, and a
     * reply that the library itself refused (a size limit, a body that does
     * not match its length); error() says which. After a timeout
     * QNetworkReply::TimeoutError, after a cancel OperationCanceledError.
     */
    QNetworkReply::NetworkError networkError() const;
    /**
     * Whether the server answered a conditional request (see
     * DownloadOptions::setIfNoneMatch(), setIfModifiedSince(),
     * setOnlyIfModified()) with 304 Not Modified: the call succeeded, and
     * wrote and changed nothing.
     */
    bool notModified() const;

    /** The status of the final HTTP reply (after redirects), or 0 when there was none. */
    int httpStatus() const;
    /**
     * The reason phrase of the final HTTP reply ("Not Found"), or an empty
     * text when there was none. The server chose it, so it comes as the
     * library's texts carry it: at most 64 characters, each control character
     * (C0 but tab, DEL, C1, a bidirectional control) as '?'.
     */
    QString reasonPhrase() const;
    /** The URL that gave the final reply, after redirects, without its password. */
    QUrl finalUrl() const;
    /** The value of the final reply's header field @p name (any case), or an empty array. */
    QByteArray rawHeader(const QByteArray &name) const;
    /** Every header field of the final reply, in order, as Qt gives them. */
    QList<QPair<QByteArray, QByteArray>> rawHeaderPairs() const;
    /** The body bytes that this call received, the part kept from before a resume not included. */
    qint64 bytesReceived() const;
    /** Where a resumed download went on: the size the file had, or 0 when it did not resume. */
    qint64 resumedFrom() const;
    /**
     * Why the file could not be opened, written, synced or put in place, in
     * the system's words ("No such file or directory", "Permission denied",
     * "No space left on device"), or the library's where the system has none
     * ("Is a symbolic link", "Belongs to another user",
     * "Has more than one link", "Not a regular file",
     * "Another download is writing this file",
     * "File exists"); empty when the file was not the problem. The result
     * text of downloadFile() stays "File Open Error!" for a file that cannot
     * be opened.
     */
    QString fileErrorString() const;
    /**
     * With DownloadOptions::setExpectedChecksum(): the digest of the body as
     * the call computed it (as QCryptographicHash::result() gives it), also
     * when it did not match; empty when none was computed or the transfer
     * failed first.
     */
    QByteArray checksum() const;
    /**
     * After a call with resume and replace-on-success that did not succeed:
     * the partial file that keeps what arrived for the next call, as the call
     * named its directory ("dir/.name.networkoperation.part"); empty when
     * nothing is kept (it had no byte, its bytes were wrong, or it has no
     * name).
     */
    QString partialFilePath() const;
    /**
     * After a text fetch that succeeded (NetworkDownloads::downloadInfo(),
     * NetworkDownloadTask::startText()): whether the body held a zero byte,
     * where the text ends, as Qt 5's QString(QByteArray) ends it. The text
     * then holds what came before that byte, and bytesReceived() says how
     * many bytes the whole body had. For every byte of such a body, download
     * it into a QBuffer with NetworkDownloads::downloadTo() instead:
     *
     * @snippet downloaddetails.cpp nul
     *
     * False for any other call.
     */
    bool textCutAtNul() const;
    /** Whether cancel() or the object's destruction ended the call. */
    bool wasCanceled() const;
    /**
     * The protocol of the final reply: "HTTP/2" or "HTTP/1.1" (Qt does not
     * tell HTTP/1.0 apart), empty when no reply came.
     */
    QString httpVersion() const;

private:
    friend class DownloadDetailsPrivate;
    QSharedDataPointer<DownloadDetailsPrivate> d;
};

Q_DECLARE_SHARED(DownloadDetails)

#endif // DOWNLOADDETAILS_H
