// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef DOWNLOADOPTIONS_H
#define DOWNLOADOPTIONS_H

#include "networkoperation_export.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QList>
#include <QSharedDataPointer>
#include <QSslConfiguration>
#include <QSslError>
#include <QString>

#include <functional>

QT_BEGIN_NAMESPACE
class QNetworkAccessManager;
QT_END_NAMESPACE

class DownloadDetails;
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
 * Resuming a download after a stall or a cut, a few times:
 * @snippet downloadoptions.cpp resume
 * Replacing a file only by a whole new one:
 * @snippet downloadoptions.cpp replace
 * Both, as a download manager does, with a verified body:
 * @snippet downloadoptions.cpp partial
 * Sharing the application's network access manager:
 * @snippet downloadoptions.cpp manager
 *
 * Header fields set here go with the request, and with the requests that
 * follow its redirects, except that Authorization, Proxy-Authorization and
 * Cookie never go to another origin (scheme, host and port) than the one they
 * were set for: a server cannot redirect a token to a host of its choosing.
 * A name or value with a CR, LF or NUL in it makes the call fail before any
 * request, with DOWNLOAD_NETWORK_ERROR and "invalid request header"; so does,
 * with "invalid request header name", a name that is no token of RFC 9110
 * (letters, digits and the marks that RFC 9110 allows in one; no blank and
 * no colon), with "invalid request header value", a value with another
 * control character than a tab, and with
 * "The request header Host is set by the library, not by the options.", any of
 * the fields that frame the request: Content-Length, Transfer-Encoding,
 * Host, Connection, Upgrade and TE.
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
     * Qt's own fields (Accept-Encoding: identity) are not replaced by these,
     * and the fields that frame the request (Content-Length,
     * Transfer-Encoding, Host, Connection, Upgrade, TE) cannot be set: a call
     * with one of them, or with a name or value that HTTP does not allow,
     * fails before any request (see the class's description).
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
     * DOWNLOAD_NETWORK_ERROR whose text names the limit, and
     * DownloadDetails::SizeLimitError; the error page of a failed status
     * (a 503's) that is larger is cut the same way, but the call fails as
     * that status, DownloadDetails::HttpStatusError. -1 (the default) sets no
     * limit; downloadInfo() never takes more than its own 128 MiB.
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
     * asking for "Range: bytes=N-" instead of truncating it. The validator of
     * what the file holds (the reply's strong ETag, else its Last-Modified) is
     * stored with the file as soon as a reply's headers are in, before its
     * first body byte, and the next resume sends it as If-Range by itself; an
     * If-Range set with setRawHeader() wins. A 206 is appended only when its
     * Content-Range starts at N, its length (the Content-Length, or the body
     * as it ends) is that of its range and the range ends at the resource's
     * total when that is known; a 200 rewrites the file from its start; a 416
     * whose Content-Range gives the whole size as N means it is complete
     * already. Any other range is a network error (DownloadDetails::BadReplyError)
     * that leaves the file exactly as it was. A timeout or a network error
     * keeps what arrived, so that a next call can go on from there. The body
     * of an HTTP error status is never written, also while the file is still
     * empty or missing, so that a next call never continues an error page.
     *
     * Only a regular file of the effective user's with a single link is
     * continued, never one reached through a symbolic link, and only one call
     * writes it at a time: a second one, in this process or another, fails
     * at once (DOWNLOAD_FILE_OPEN_ERROR, DownloadDetails::FileBusyError) and
     * changes nothing. See setPartialFileTag() for where the validator is kept.
     *
     * With setReplaceOnSuccess() the body goes into a partial file beside the
     * target instead (see there), and the target is replaced only once the
     * body is whole.
     *
     * For downloadTo(): a QFileDevice (a QFile, a QSaveFile) that is not
     * sequential and holds N > 0 bytes is continued the same way, at its end
     * whatever its position: a 206 is written after its N bytes, a 200
     * truncates it and writes from its start, a 416 for N leaves it
     * complete. Another device (a pipe, a socket, a buffer) is written as
     * without resume. Nothing is stored with a device.
     *
     * A few tries after a stall or a cut, each going on where the last ended
     * (with setReplaceOnSuccess(), so the old file stays until the new one is
     * whole):
     * @snippet downloadoptions.cpp resume
     */
    void setResume(bool resume);
    /** Whether the file download resumes. */
    bool resume() const;

    /**
     * For downloadFile(): writes the body into a temporary file in the target
     * directory (created exclusively, readable and writable by the owner only
     * while it fills, and without any name where the file system allows) and
     * puts it in place of the target only once the call succeeds, so that on
     * any failure, a cancel() or the object's destruction included, an
     * existing file stays exactly as it was and no temporary file remains.
     * Anything but a regular file at the target (a directory, a FIFO, a
     * socket, a device) fails the call at once as "File Open Error!".
     *
     * The new file keeps the owner, group and permission bits of the regular
     * file it replaces only when that file belongs to the effective user, or,
     * for root, to the owner of a directory that nobody else may write;
     * otherwise (a file someone may have planted in a shared directory) it
     * gets the umask's bits and the caller's owner. Set-user-ID and
     * set-group-ID bits never pass on, and a symbolic link at the target is
     * replaced, never written through.
     *
     * That is the POSIX engine (Linux, macOS, the BSDs). A build on the
     * portable engine (Windows) writes the body through a QSaveFile, or
     * copies a partial file into place through one, with neither unnamed
     * files nor the owner and mode rules; a crash may leave QSaveFile's
     * temporary file behind. docs/library.md has the table of what each
     * engine guarantees.
     *
     * With setResume(), the body goes into a partial file that survives
     * failures, cancel(), the object's destruction, signals and the process's
     * death, and is continued by the next call with the same options; the
     * target is replaced only once the body is whole (and, with
     * setExpectedChecksum(), verified). By default it is the hidden
     * "." + fileName + ".networkoperation.part" beside the target (see
     * setPartialFileTag(), setPartialFilePersistent()); after a failure,
     * DownloadDetails::partialFilePath() names it.
     *
     * @code
     * options.setReplaceOnSuccess(true); // the old config stays until the new one is whole
     * @endcode
     */
    void setReplaceOnSuccess(bool replace);
    /** Whether the file download replaces its target only on success. */
    bool replaceOnSuccess() const;

    /**
     * For downloadFile() with setReplaceOnSuccess() or setResume(): whether
     * the file is synced to the disk (fsync) before it takes the target's
     * name, and the directory after, and whether a partial file or a resumed
     * target is synced when the call ends, so that a crash or a power cut
     * leaves the old file or the whole new one, and a partial file that
     * holds what it says. On by default. Off, a download finishes sooner on a
     * slow disk, as curl and wget do, at the price of a file that a power cut
     * may leave empty or short. A download that truncates its target in
     * place never syncs. The portable engine (Windows) syncs through
     * QSaveFile's commit alone: neither a resumed target nor a directory.
     */
    void setSyncOnCommit(bool sync);
    /** Whether files are synced before they are put in place; true by default. */
    bool syncOnCommit() const;

    /**
     * For downloadFile(): with @p overwrite false, a file at the target is
     * never replaced or truncated. With setReplaceOnSuccess() the new file is
     * put in place with a link or a rename that fails where a name exists
     * (RENAME_NOREPLACE), so that a file that appeared during the download is
     * kept too; without it the target is created exclusively (O_EXCL). The
     * portable engine (Windows) looks at the start and before the commit
     * instead: a file that appears in between is replaced.
     * Either way a file there fails the call with DOWNLOAD_FILE_OPEN_ERROR,
     * "File Open Error! File exists" and DownloadDetails::FileExistsError,
     * before any request when it was there already. True (the default)
     * replaces or truncates the target. setResume() without
     * setReplaceOnSuccess(), which writes into the target, does not go with
     * false.
     */
    void setOverwriteExisting(bool overwrite);
    /** Whether a file at the target may be replaced; true by default. */
    bool overwriteExisting() const;

    /**
     * For a file download that replaces on success (setReplaceOnSuccess()):
     * lets the reply name the file, with one request. Once the head of the
     * final reply is in (a 2xx, after redirects) and before the first byte
     * of its body is written, @p choose is called with what the call knows
     * of it (status, final URL, header fields, as DownloadDetails) and
     * returns the name to save under in the same directory, in place of the
     * fileName the call was given; an empty text keeps that one, and so does
     * a text that is no file name (empty, ".", "..", with a "/" or a NUL).
     * The body goes into its temporary file meanwhile, so the name matters
     * only when the file is put in place, under the new name, as
     * setOverwriteExisting() says: a name the host must not replace is given
     * with setOverwriteExisting(false), and a file that appeared there
     * meanwhile fails the call as DownloadDetails::FileExistsError.
     *
     * @snippet downloadoptions.cpp chooser
     *
     * Called on the call's thread, once per call (a task's paused and
     * resumed call included), from inside the transfer, in the thread the
     * call runs in (a worker thread of a NetworkDownloadQueue with
     * setWorkerThreads(): guard what it shares). It may refuse the reply with
     * NetworkDownloads::cancel(), or NetworkDownloadTask::cancel() when the
     * task's call runs in the task's own thread (the call then ends as
     * canceled, before any body byte is written), but must not restart or
     * delete the object or task that runs the call. The partial
     * file of setResume() keeps the name the call was started with, and so
     * does the hold of a NetworkDownloadQueue on its target;
     * NetworkDownloadTask::filePath() gives the final path. Without
     * setReplaceOnSuccess(true), or with setOnlyIfModified(), which compares
     * with the file of the given name, the call fails at once as
     * DOWNLOAD_FILE_OPEN_ERROR (DownloadDetails::MisuseError). Not used by
     * downloadInfo() and downloadTo(). An empty function (the default)
     * keeps the given name.
     */
    void setFileNameChooser(const std::function<QString(const DownloadDetails &reply)> &choose);
    /** The function set by setFileNameChooser(), or an empty one. */
    std::function<QString(const DownloadDetails &reply)> fileNameChooser() const;

    /**
     * Verifies the body: its @p algorithm digest is computed as the body
     * arrives (with setResume(), the bytes kept from before are read once,
     * before the first new one) and compared before anything is put in
     * place. A mismatch fails the call with DOWNLOAD_NETWORK_ERROR,
     * DownloadDetails::ChecksumMismatchError and a text that names both
     * digests ("The checksum does not match: expected ..., got ...."): with
     * setReplaceOnSuccess() the target stays untouched, a partial file or a
     * file written in place is removed. @p digest is what
     * QCryptographicHash::result() gives, or the same in hexadecimal digits;
     * one of another length makes the call fail at once. An empty @p digest
     * verifies nothing (the default).
     *
     * @code
     * options.setExpectedChecksum(QCryptographicHash::Sha256,
     *                             "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
     * @endcode
     *
     * For downloadInfo() and downloadTo() the body is verified the same way;
     * a device that a resume would continue cannot be verified (its bytes are
     * the host's) and fails the call.
     */
    void setExpectedChecksum(QCryptographicHash::Algorithm algorithm, const QByteArray &digest);
    /** The expected digest, as QCryptographicHash::result() gives it; empty for none. */
    QByteArray expectedChecksum() const;
    /** The algorithm of the expected checksum; Sha256 when none is set. */
    QCryptographicHash::Algorithm expectedChecksumAlgorithm() const;

    /**
     * Names the files that downloadFile() keeps beside its targets, so that
     * each application finds its own: the partial file of setResume() with
     * setReplaceOnSuccess() is "." + fileName + "." + @p tag + ".part" (or,
     * for a name too long for the file system, "." + tag + "-" and the SHA-1
     * of the name in hexadecimal + ".part"), a named temporary file is "." +
     * tag + "-" and 10 random hexadecimal digits + ".part", and a validator
     * is kept in the extended attribute "user." + tag + ".validator" of the
     * file it belongs to. Where the file system has no extended attributes,
     * the validator goes into "." + fileName + "." + tag + ".validator" beside
     * it (mode 0600), which names the file's inode so that it never passes
     * for another file's; it goes with the partial file. The portable engine
     * (Windows) always keeps it there, naming no inode (Qt knows none), and
     * holds its lock of a file continued in place in "." + fileName + "." +
     * tag + ".lock". 1 to 32 letters,
     * digits, '.', '_' or '-', not starting with '.'; another @p tag makes the
     * call fail at once. "networkoperation" by default.
     */
    void setPartialFileTag(const QString &tag);
    /** The tag of the files kept beside targets; "networkoperation" by default. */
    QString partialFileTag() const;

    /**
     * For downloadFile() with setResume() and setReplaceOnSuccess(): false
     * keeps the partial file without any name (as the temporary file of a
     * replacement is), so that nothing of it survives the process; a
     * NetworkDownloadTask then keeps it open after a failure and goes on from
     * it at its next startFile() with the same target and options, until it
     * starts another download or is destroyed. The blocking calls keep
     * nothing between calls, so each starts afresh. Only Linux gives a file
     * no name: elsewhere the partial file has a hidden one while the call
     * runs, is removed when it ends, and the next call starts afresh. True (the default) keeps
     * the partial file under its stable name.
     */
    void setPartialFilePersistent(bool persistent);
    /** Whether the partial file has a stable name; true by default. */
    bool partialFilePersistent() const;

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
     * A shared manager keeps Qt's behaviour with TLS: Qt gives a request the
     * open connection of the same scheme, host, port and proxy, and that
     * connection keeps, for all its requests and every new handshake on its
     * other channels, the TLS configuration of the request that opened it.
     * So on one manager a call without a private CA, accepted errors or a
     * client certificate is accepted and presented as the call that opened
     * the connection with them was, and the other way round. Give calls
     * whose trust differs a manager each, or leave the manager to the
     * library (each blocking call and task has one of its own, and a
     * NetworkDownloadQueue keeps such calls apart by itself).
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

    /**
     * Reads the body at most @p bytesPerSecond fast, for every operation and
     * the task: over any two seconds from the first body byte, no more than
     * 2.5 % above twice the rate arrives (the first 50 ms' worth at once,
     * then at the rate). What the call does not read yet stays with the
     * server: Qt's read buffer stays as small as without a limit, so memory
     * does not grow with the body, and TCP slows the sender down. 0 (the
     * default) or a negative value sets no limit.
     *
     * @snippet downloadoptions.cpp rate
     *
     * The timeouts still hold: a slow rate makes downloadInfo()'s 10 s for
     * the whole transfer too short for a large text. Only the bytes read are
     * paced; NetworkDownloads::sigProgress() relays Qt's own reports, which
     * run ahead of them by what Qt has buffered.
     */
    void setMaximumRate(qint64 bytesPerSecond);
    /** The rate limit set, in bytes per second, or 0 for none. */
    qint64 maximumRate() const;

    /**
     * Lets the calls made with these options, and with every copy of them
     * (a NetworkDownloadQueue's tasks, the downloads of a run), read their
     * bodies at most @p bytesPerSecond fast together: one bucket for all of
     * them, as setMaximumRate() keeps one call to its own rate, which still
     * holds for each. Calls at once share the rate as they read; one alone
     * has all of it. Setting it again, on these options or on another
     * object, makes a rate of its own, which the calls of the former
     * options do not share. 0 (the default) or a negative value shares none.
     *
     * @code
     * DownloadOptions options;
     * options.setSharedMaximumRate(1024 * 1024); // 1 MiB/s for the whole queue
     * queue.setOptions(options);
     * @endcode
     */
    void setSharedMaximumRate(qint64 bytesPerSecond);
    /** The shared rate set, in bytes per second, or 0 for none. */
    qint64 sharedMaximumRate() const;

    /**
     * Fetches a large body over up to @p connections connections at once, 1
     * to 16 (1, the default, is one connection, as without this option; other
     * values are taken to the nearest of these): for downloadFile(), for
     * downloadTo() into a device that seeks (a QFile, a QBuffer), and for the
     * task's file and device downloads. The first reply decides: the body is
     * split only when that reply names the size, the server serves ranges
     * (it says "Accept-Ranges: bytes", or the reply is the 206 of a resume)
     * and the reply carries a strong validator (a strong ETag, or a
     * Last-Modified at least a second older than its Date), and when what is
     * still missing holds at least twice minimumSegmentSize(). Otherwise the
     * call runs over one connection, exactly as it would without the option.
     *
     * @snippet downloadoptions.cpp segments
     *
     * What is missing is split into equal ranges of at least
     * minimumSegmentSize() bytes, each asked for with "Range: bytes=first-last"
     * and "If-Range" with the validator, each over a connection of its own:
     * with a manager of the call's own, a further manager for each
     * connection, so that HTTP/2 gets separate connections too (one
     * multiplexed connection does not help a lossy link); with the host's
     * manager (setNetworkAccessManager()), that manager's pool: at most six
     * connections to one server over HTTP/1.1, and one shared connection over
     * HTTP/2; in a NetworkDownloadQueue over several managers of the host's,
     * those in turn, six connections each. Calls that share a manager count
     * every connection against its limit of six per server: a further
     * connection waits for its turn, and gives it back instead of going on
     * while other calls wait for that server. A connection whose range is
     * through takes the second half of the largest range still running (of
     * at least 256 KiB), over the same connection where it can, so that a
     * slow connection does not decide the end.
     *
     * Never a splice: a range counts only when its reply is the 206 of
     * exactly that range of the same total under the same validator. Any
     * other answer (a 200, a 416, another range, another or no validator, a
     * body that ends short of its range) ends every connection and the call
     * starts over, whole, on one connection, with the bytes so far dropped;
     * a device that cannot be cut back (anything but a QFileDevice) fails
     * instead, with DownloadDetails::BadReplyError. An HTTP error on a range
     * ends the call as that error. A connection that is cut, or silent for
     * the inactivity timeout while the others deliver, leaves its range to
     * the others and is not replaced; with none left, the call fails as the
     * last one did. A connection cut after some bytes asks for the rest of
     * its range again, a few times.
     *
     * Manners: a server that answers a range with a 200 or a 416 gets one
     * connection per file from then on, for the life of the process; one
     * that refuses a connection with 503 or 429 gets one fewer than were
     * running, for every file, until its Retry-After has passed (a minute
     * when it names none).
     *
     * The file: with more than one connection, downloadFile() always writes
     * into a file beside the target that takes the target's name only once
     * every byte is in, as with setReplaceOnSuccess(), set or not. With
     * setResume() it is the partial file of setReplaceOnSuccess(), sized to
     * the resource up front, written at the ranges' offsets, and holding a
     * record of the ranges that are in where its validator is kept (see
     * setPartialFileTag()): updated whenever a range has 256 KiB more, when
     * a range is through, and at the end, after the bytes it names are
     * synced (setSyncOnCommit()). A cut, a cancel, a kill or a crash so
     * costs at most 256 KiB per range, and the next call with setResume()
     * and setReplaceOnSuccess() (implied by more than one connection) goes
     * on with every range from where it stopped, over as many connections
     * as it is given, one included. A record that cannot be read, or that
     * names another size than the file's, starts the file afresh. A partial
     * file with such a record is continued only by this version of the
     * library and later. A
     * device gets no record: after a failure, a QFileDevice is cut back to
     * the bytes that are in from its start, so that a resume goes on from
     * there.
     *
     * With setExpectedChecksum(), the digest is computed over the whole
     * file once every byte is in (so the file or device must be readable,
     * or the call takes one connection). setMaximumRate() holds for all
     * connections together. Progress counts the bytes of all of them
     * (NetworkDownloads::sigProgress() then reports the library's count, at
     * most every 100 ms, not Qt's) and never goes back: after a start over
     * it stays where it was until the new body passes it. DownloadDetails
     * describes the first reply, or the one that failed the call.
     */
    void setConnectionsPerFile(int connections);
    /** The most connections for one body; 1 by default. */
    int connectionsPerFile() const;

    /**
     * The least a range of a body fetched over several connections holds,
     * in bytes: a body is split only into ranges at least this large, so
     * nothing smaller than twice this size is split at all. 4 MiB (4194304)
     * by default; a value below 1 restores the default. See
     * setConnectionsPerFile().
     */
    void setMinimumSegmentSize(qint64 bytes);
    /** The least size of a range; 4 MiB by default. */
    qint64 minimumSegmentSize() const;

    /**
     * How long NetworkDownloadTask::pause() keeps the call's connections, in
     * milliseconds: 30000 by default, 0 for none, a negative value restores
     * the default. A paused call first only stops reading: Qt's read buffer
     * fills, TCP's window closes and the server waits, with nothing lost on
     * the way. A resume() within the hold reads on over the same
     * connections, with nothing asked again. A pause longer than the hold,
     * or one during which the server closes a connection that carries the
     * body, lets the connections go, what had come kept, and resume() then
     * asks for the rest (Range and If-Range) as before. Neither the
     * inactivity timeout nor the transfer timeout counts the time held.
     * Servers wait for a reader about a minute (nginx's send_timeout, most
     * CDNs): a longer hold gains nothing there.
     */
    void setPauseHold(int msecs);
    /** How long a paused call keeps its connections; 30000 by default. */
    int pauseHold() const;

    /**
     * Makes the request conditional: sent with "If-None-Match: " and
     * @p entityTags (one or more entity tags, "\"v1\"" or W/"v1",
     * separated by ", ", or "*"), the server answers 304 Not Modified when
     * it still has that version, and the call succeeds without a body: the
     * result is DOWNLOAD_SUCCESS with DownloadDetails::notModified() true,
     * a file download leaves its target exactly as it was (bytes, time and
     * all), downloadInfo() leaves its text as passed in, downloadTo()
     * writes nothing, and the usual success line is logged. Any other
     * answer is handled as without the condition. A value that is no list
     * of entity tags fails the call at once as "invalid request header". An
     * empty array (the default) sends none.
     *
     * For downloadFile(), a conditional request writes into a temporary
     * file that replaces the target only when a new body has arrived, as
     * setReplaceOnSuccess() does.
     *
     * @snippet downloadoptions.cpp conditional
     */
    void setIfNoneMatch(const QByteArray &entityTags);
    /** The entity tags of If-None-Match, or an empty array. */
    QByteArray ifNoneMatch() const;

    /**
     * Makes the request conditional on the resource having changed since
     * @p time, sent as If-Modified-Since (in whole seconds, in UTC): a 304
     * is then a success as for setIfNoneMatch(). A server that has both
     * weighs If-None-Match only. An invalid time (the default) sends none.
     */
    void setIfModifiedSince(const QDateTime &time);
    /** The time of If-Modified-Since, or an invalid one. */
    QDateTime ifModifiedSince() const;

    /**
     * For downloadFile(): downloads only when the server has something newer
     * than the target, as wget's --timestamping does. When a regular file is
     * at the target, the request carries what the download that wrote it
     * stored with it (as setResume() stores its validator, see
     * setPartialFileTag()): If-None-Match with its strong ETag, or
     * If-Modified-Since with its Last-Modified; without either,
     * If-Modified-Since with the file's modification time. A 304 leaves the
     * file untouched
     * (DownloadDetails::notModified()). Without a file, the call is a plain
     * download. The file written stores the reply's validator for the next
     * such call, and with setPreserveModificationTime() takes the server's time,
     * so that the next call can compare with it. What setIfNoneMatch() and
     * setIfModifiedSince() set wins. Not with setResume().
     */
    void setOnlyIfModified(bool onlyIfModified);
    /** Whether a file download asks only for a newer resource than its target. */
    bool onlyIfModified() const;

    /**
     * For downloadFile(): gives the file written the modification time of the
     * reply's Last-Modified, when it has a valid one, instead of the time it
     * was written, as curl's --remote-time and wget do. Set on the file before
     * it takes the target's name. Off by default.
     */
    void setPreserveModificationTime(bool preserve);
    /** Whether the file written takes the server's modification time. */
    bool preserveModificationTime() const;

private:
    friend class DownloadOptionsPrivate;
    QSharedDataPointer<DownloadOptionsPrivate> d;
};

Q_DECLARE_SHARED(DownloadOptions)

#endif // DOWNLOADOPTIONS_H
