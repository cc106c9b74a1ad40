// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef DOWNLOADOPTIONS_H
#define DOWNLOADOPTIONS_H

#include "networkoperation_export.h"

#include <QByteArray>
#include <QList>
#include <QSharedDataPointer>
#include <QSslConfiguration>
#include <QSslError>

QT_BEGIN_NAMESPACE
class QNetworkAccessManager;
QT_END_NAMESPACE

class DownloadOptionsPrivate;

/**
 * How one call of NetworkDownloads makes its request and treats the reply.
 *
 * A value class, implicitly shared as Qt's own QNetworkRequest is: copies are
 * cheap, and a setter detaches. A default-constructed DownloadOptions is the
 * behaviour of the calls that take none, so only what is set changes anything:
 *
 * @snippet downloadoptions.cpp options
 *
 * Resuming a download after a timeout:
 * @snippet downloadoptions.cpp resume
 * Replacing a file only by a whole new one:
 * @snippet downloadoptions.cpp replace
 * Sharing the application's network access manager:
 * @snippet downloadoptions.cpp manager
 *
 * Header fields set here go with the request, and with the requests that
 * follow its redirects, except that Authorization, Proxy-Authorization and
 * Cookie never go to another origin (scheme, host and port) than the one they
 * were set for: a server cannot redirect a token to a host of its choosing.
 * A name or value with a CR, LF or NUL in it makes the call fail before any
 * request, with DOWNLOAD_NETWORK_ERROR and "invalid request header".
 */
class NETWORKOPERATION_EXPORT DownloadOptions
{
public:
    /** Which HTTP versions a call may speak; see setHttp2(). */
    enum class Http2 {
        /** HTTP/1.1 only, whatever the server offers: the default. */
        Off,
        /**
         * HTTP/2 with an HTTPS server that offers it during the TLS
         * handshake (ALPN), HTTP/1.1 otherwise and for `http` URLs.
         */
        AllowedOverTls,
        /**
         * As AllowedOverTls for `https` URLs; `http` URLs speak cleartext
         * HTTP/2 from the first byte, without asking (prior knowledge): a
         * server that speaks only HTTP/1.1 there fails the call.
         */
        PriorKnowledge,
    };

    /** Options that change nothing: the call behaves as the one without options. */
    DownloadOptions();
    /** A copy of @p other; cheap, as both share their data until one changes. */
    DownloadOptions(const DownloadOptions &other);
    /** Takes the data of @p other, which is left empty and may only be assigned to or destroyed. */
    DownloadOptions(DownloadOptions &&other) noexcept;
    ~DownloadOptions();
    /** Makes this a copy of @p other. */
    DownloadOptions &operator=(const DownloadOptions &other);
    /** Takes the data of @p other, which may only be assigned to or destroyed afterwards. */
    DownloadOptions &operator=(DownloadOptions &&other) noexcept;
    /** Swaps these options with @p other; never fails. */
    void swap(DownloadOptions &other) noexcept { d.swap(other.d); }

    /**
     * Sends the header field @p name with @p value, in place of a field of
     * that name set before (names compare without regard to case); an empty
     * @p value removes it.
     *
     * @code
     * options.setRawHeader("X-Api-Key", key);
     * options.setRawHeader("Accept", "application/json");
     * @endcode
     *
     * Qt's own fields (Host, Connection, Accept-Encoding: identity) are not
     * replaced by these.
     */
    void setRawHeader(const QByteArray &name, const QByteArray &value);
    /** The value set for the header field @p name, or an empty array. */
    QByteArray rawHeader(const QByteArray &name) const;
    /** The names of the header fields set, in the order they were first set. */
    QList<QByteArray> rawHeaderList() const;

    /**
     * Sends @p agent as the User-Agent field instead of Qt's own
     * ("Mozilla/5.0"); the same as setRawHeader("User-Agent", agent).
     *
     * @code
     * options.setUserAgent("MyApp/2.1");
     * @endcode
     */
    void setUserAgent(const QByteArray &agent);
    /** The User-Agent set, or an empty array for Qt's own. */
    QByteArray userAgent() const;

    /**
     * Ends the call as DOWNLOAD_TIMEOUT after @p msecs in which nothing
     * arrived (neither body bytes, nor the end of the TLS handshake, nor the
     * reply's headers); 0 waits for ever. By default 10000 for downloadFile()
     * and downloadTo(), none for downloadInfo(), which has its transfer
     * timeout instead. A negative value restores the default.
     *
     * @code
     * options.setInactivityTimeout(30000); // a flaky link: allow 30 s of silence
     * @endcode
     */
    void setInactivityTimeout(int msecs);
    /** The inactivity timeout set, or -1 for the call's default. */
    int inactivityTimeout() const;

    /**
     * Ends the call as DOWNLOAD_TIMEOUT when the whole transfer, from the
     * request to the end of the body, takes longer than @p msecs, however
     * steadily data arrives; 0 for no limit. By default 10000 for
     * downloadInfo() and none for the others. A negative value restores the
     * default.
     *
     * @code
     * options.setTransferTimeout(15000); // a server that thinks for 12 s
     * @endcode
     */
    void setTransferTimeout(int msecs);
    /** The transfer timeout set, or -1 for the call's default. */
    int transferTimeout() const;

    /**
     * Refuses a body of more than @p bytes: a Content-Length above it fails
     * before any body byte is written, a body that grows past it is aborted,
     * and nothing larger than the limit is left on disk. Either is a
     * DOWNLOAD_NETWORK_ERROR whose text names the limit. -1 (the default)
     * sets no limit; downloadInfo() never takes more than its own 128 MiB.
     *
     * @code
     * options.setMaximumSize(100 * 1024 * 1024); // 100 MiB at most
     * @endcode
     */
    void setMaximumSize(qint64 bytes);
    /** The size limit set, or -1 for none. */
    qint64 maximumSize() const;

    /**
     * For downloadFile(): continues a file of N > 0 bytes at the target by
     * asking for "Range: bytes=N-" (with the If-Range field, when set with
     * setRawHeader() from an earlier reply's ETag or Last-Modified), instead
     * of truncating it. A 206 that continues at N is appended, a 200 rewrites
     * the file from its start, a 416 whose Content-Range gives the whole size
     * as N means it is complete already; any other range is a network error that leaves the file as
     * it was. A timeout or a network error keeps what arrived, so that a next call can go on from
     * there. Not with setReplaceOnSuccess().
     *
     * For downloadTo(): a QFileDevice (a QFile, a QSaveFile) that is not
     * sequential and holds N > 0 bytes is continued the same way, at its end
     * whatever its position: a 206 is written after its N bytes, a 200
     * truncates it and writes from its start, a 416 for N leaves it
     * complete. Another device (a pipe, a socket, a buffer) is written as
     * without resume.
     *
     * @code
     * options.setResume(true);
     * while (downloads.downloadFile(name, url, directory, error, options)
     *        == NetworkDownloads::DOWNLOAD_TIMEOUT) { } // each try goes on where the last ended
     * @endcode
     */
    void setResume(bool resume);
    /** Whether the file download resumes. */
    bool resume() const;

    /**
     * For downloadFile(): writes the body into a temporary file in the target
     * directory (created exclusively, readable and writable by the owner only
     * while it fills) and renames it over the target only once the call
     * succeeds, so that on any failure, a cancel() or the object's destruction
     * included, an existing file stays exactly as it was and no temporary file
     * remains. The new file takes the permission bits of the regular file it
     * replaces (never those of a link's target), or those of the umask for a
     * new one. Not with setResume().
     *
     * @code
     * options.setReplaceOnSuccess(true); // the old config stays until the new one is whole
     * @endcode
     */
    void setReplaceOnSuccess(bool replace);
    /** Whether the file download replaces its target only on success. */
    bool replaceOnSuccess() const;

    /**
     * Makes the call with the host's @p manager, and so with its proxy, cookie
     * jar, cache, TLS configuration and pool of open connections, instead of a
     * manager of its own. The call never deletes it. The manager must live in
     * the thread of the call: one of another thread, or one destroyed before
     * the call, makes the call fail at once with DOWNLOAD_NETWORK_ERROR, and
     * one destroyed during the call, which takes the call's reply with it,
     * ends the call so.
     * nullptr (the default) gives each call a manager of its own.
     *
     * Calls that share a manager (tasks and blocking calls alike) take turns
     * at each server: at most six requests to one origin (scheme, host and
     * port) at once, as many as Qt's pool serves; the others wait in the
     * library, in the order they were started, with no request made, no file
     * opened and no watchdog running. Their timeouts count from their
     * request, and a wait may take as long as the calls ahead of them.
     *
     * @code
     * QNetworkAccessManager manager; // one for the whole application
     * options.setNetworkAccessManager(&manager);
     * @endcode
     */
    void setNetworkAccessManager(QNetworkAccessManager *manager);
    /** The host's manager, or nullptr for a manager of the call's own. */
    QNetworkAccessManager *networkAccessManager() const;

    /**
     * Lets the call speak HTTP/2 (Off by default, under Qt 5 and Qt 6 alike:
     * HTTP/1.1). Results, texts, log lines and files are those of HTTP/1.1;
     * DownloadDetails::httpVersion() says which was spoken.
     *
     * HTTP/2 carries every request to a server over one connection, with no
     * limit of six at once, and Qt reads its replies' heads in large pieces:
     * many small files come faster, above all from a distant server. Large
     * files share that one connection and its one TLS stream, and may come
     * slower than over several HTTP/1.1 connections. A cleartext HTTP/2
     * server with `sendfile on` and `tcp_nopush on` (nginx) holds every small
     * reply back for about 40 ms; turn either off for such a server.
     *
     * @code
     * options.setHttp2(DownloadOptions::Http2::AllowedOverTls);
     * @endcode
     */
    void setHttp2(Http2 mode);
    /** Which HTTP versions the call may speak. */
    Http2 http2() const;

    /**
     * Makes the call's HTTPS requests with @p configuration instead of Qt's
     * default one, and so with its CA certificates, its client certificate
     * and key, its protocols and its peer verification, for this call only:
     * QSslConfiguration::defaultConfiguration() and other calls are left as
     * they are. Start from the default configuration to keep what it has:
     *
     * @snippet downloadoptions.cpp tls
     *
     * The client certificate and key go only to the origin (scheme, host and
     * port) of the call's URL: a redirect to another origin is followed with
     * this configuration but with the certificate and key of the default
     * configuration instead (none, unless the host set one there for every
     * connection of the process), as Authorization fields are kept to their
     * origin. A null configuration (the default) leaves Qt's default in
     * place.
     *
     * A manager given with setNetworkAccessManager() keeps its open
     * connections across calls, and Qt hands a request a connection to the
     * same origin that is open already, whatever the configuration it was
     * made with; give calls with a configuration of their own a manager of
     * their own (the default).
     */
    void setSslConfiguration(const QSslConfiguration &configuration);
    /** The configuration set, or a null one for Qt's default. */
    QSslConfiguration sslConfiguration() const;

    /**
     * Accepts the TLS errors in @p errors, each for its certificate only, as
     * QNetworkReply::ignoreSslErrors(const QList<QSslError> &) does: the
     * handshake goes on when every error it meets is in the list, with the
     * same certificate, and fails as without the list otherwise. An error is
     * never accepted for any certificate but its own: a QSslError made
     * without one accepts no server's certificate, so no list accepts every
     * server. The same list holds for the servers that redirects lead to.
     *
     * @snippet downloadoptions.cpp ignore
     *
     * An empty list (the default) accepts no error.
     */
    void setIgnoredSslErrors(const QList<QSslError> &errors);
    /** The errors accepted, as set. */
    QList<QSslError> ignoredSslErrors() const;

private:
    friend class DownloadOptionsPrivate;
    QSharedDataPointer<DownloadOptionsPrivate> d;
};

Q_DECLARE_SHARED(DownloadOptions)

#endif // DOWNLOADOPTIONS_H
