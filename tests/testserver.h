// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETWORKOPERATION_TESTSERVER_H
#define NETWORKOPERATION_TESTSERVER_H

#include <QByteArrayList>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QUrl>

#include <functional>

class QTemporaryDir;
class TestConnection;
struct TestCertificate;

// What the server does for one path. The defaults send a 200 with the body
// whole and a Content-Length, then close.
struct TestResponse
{
    int status = 200;
    QByteArray body;
    QByteArrayList headers; // extra header lines, such as "Location: /elsewhere"
    bool chunked = false; // Transfer-Encoding: chunked instead of a Content-Length
    int chunkSize = 0; // body bytes per write; 0 sends it in one
    int intervalMs = 0; // pause before each further chunk
    qint64 stopAfter = -1; // body bytes after which nothing more is sent
    bool closeAtStop = false; // at stopAfter close the connection instead of going silent
    bool answer = true; // false: read the request and never answer
    int delayMs = 0; // pause between the request and the first byte of the response
    bool keepAlive = false; // serve the next request on the same connection
    // Answers "Range: bytes=N-" and "Range: bytes=N-M" with a 206 or a 416,
    // unless an If-Range field names neither etag nor lastModified (or
    // ignoreIfRange); etag,
    // when set, also goes with every reply. A 206 covers shortRangeBy bytes
    // less than asked, its Content-Range saying so.
    bool ranges = false;
    QByteArray etag;
    bool ignoreIfRange = false;
    qint64 shortRangeBy = 0;
    // Writes the next chunk only once the socket has sent what was queued
    // before it, so that bodyBytesSent() counts what went to the client
    // (within a chunk), and a client that stops reading stops the server.
    bool flowControlled = false;
    // When set, these bytes are sent verbatim instead of all of the above, then
    // the connection is closed, or with stall held open, silent until the
    // client sends another request on it.
    QByteArray raw;
    bool stall = false;
    // When set, a request without this Authorization value gets a 401 that
    // asks for Basic credentials instead.
    QByteArray authorization;
    // Sent as Last-Modified when set. With conditional, a request whose
    // If-None-Match names etag, or whose If-Modified-Since is exactly this
    // date, gets a 304 without a body instead.
    QByteArray lastModified;
    bool conditional = false;
    // Reads the request and answers only once TestServer::release() names
    // the path, so that a test decides when each reply comes.
    bool hold = false;
    // Changes this response for one request (its head as it came) before
    // anything else is made of it: a test's way to answer one range or one
    // connection other than the rest.
    std::function<void(TestResponse &response, const QByteArray &request)> adjust;

    static TestResponse redirect(int status, const QByteArray &location);
    static TestResponse verbatim(const QByteArray &bytes, bool stall = false);
};
Q_DECLARE_METATYPE(TestResponse)

// A small HTTP/1.1 server on 127.0.0.1 for the tests. It runs on the test's
// thread: the library's nested event loop services its sockets, so no thread is
// needed. With a certificate set it speaks HTTPS only.
class TestServer : public QTcpServer
{
    Q_OBJECT

public:
    explicit TestServer(QObject *parent = nullptr);
    ~TestServer() override;

    bool start();
    void setTls(const QSslCertificate &certificate, const QSslKey &key);
    // start() on HTTPS with that certificate; false, with a warning, without
    // TLS support or a certificate.
    bool startTls(const TestCertificate &tls);
    // Offers h2 ahead of http/1.1 in the TLS handshake, as most HTTPS servers
    // do. The server still speaks HTTP/1.1 only, so a client that picks h2 fails.
    void setOfferHttp2(bool offer) { m_offerHttp2 = offer; }
    // Holds back the TLS handshake's answer to each client for that long.
    void setHandshakeDelay(int msecs) { m_handshakeDelayMs = msecs; }
    // Asks each client for a certificate issued by one of authorities; with
    // required, a client without one fails the handshake.
    void setClientAuthorities(const QList<QSslCertificate> &authorities, bool required);
    // For each connection in order, the certificate its client presented (a
    // null one where none was, or the handshake has not ended).
    QList<QSslCertificate> clientCertificates() const { return m_clientCertificates; }
    void route(const QByteArray &path, const TestResponse &response);
    // One response per request, in order; the last one repeats.
    void routeSequence(const QByteArray &path, const QList<TestResponse> &responses);

    QUrl url(const QString &path) const;
    QString urlText(const QString &path) const { return url(path).toString(); }

    int connectionCount() const { return m_connections; }
    // For each connection in order, on one clock in milliseconds: when the
    // server last wrote to it, and when the client closed it (-1 while open).
    struct Times
    {
        qint64 lastWrite = -1;
        qint64 closed = -1;
    };
    QList<Times> connectionTimes() const { return m_times; }
    QByteArrayList requestedPaths() const { return m_paths; }
    // For each request in order, the number of the connection it came on.
    QList<int> requestConnections() const { return m_requestConnections; }
    // The value of a header field in each request, in order ("" where it was missing).
    QByteArrayList requestHeaders(const QByteArray &name) const;
    // The body bytes written so far in replies for path, all requests together.
    qint64 bodyBytesSent(const QByteArray &path) const { return m_bodyBytesSent.value(path); }
    // The most requests that were being answered at once: read, and their
    // reply not yet written whole nor their connection closed.
    int mostAnsweredAtOnce() const { return m_mostAnswering; }
    // For each request in order, how many were being answered once it came,
    // itself included.
    QList<int> answeredAtRequest() const { return m_answeringAtRequest; }
    // For each request in order, the body bytes written in its reply so far.
    QList<qint64> requestBodyBytes() const { return m_requestBodyBytes; }
    // Answers the held requests for path, and those that come later at once.
    void release(const QByteArray &path);
    // Closes every connection at once, in the middle of whatever it sends.
    void dropConnections();

Q_SIGNALS:
    // A request for path came in, before its answer. What a test does on it
    // (quit, cancel, delete) it connects with Qt::QueuedConnection, so that
    // the server's own work on the request is done first.
    void requested(const QByteArray &path);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    friend class TestConnection;
    TestResponse responseFor(const QByteArray &path, const QByteArray &request, int connection);

    QHash<QByteArray, TestResponse> m_routes;
    QHash<QByteArray, QList<TestResponse>> m_sequences;
    QSslCertificate m_certificate;
    QSslKey m_key;
    bool m_offerHttp2 = false;
    int m_handshakeDelayMs = 0;
    QList<QSslCertificate> m_clientAuthorities;
    bool m_clientCertificateRequired = false;
    QList<QSslCertificate> m_clientCertificates;
    int m_connections = 0;
    QElapsedTimer m_clock;
    QList<Times> m_times;
    QByteArrayList m_paths;
    QByteArrayList m_requests;
    QList<int> m_requestConnections;
    QHash<QByteArray, qint64> m_bodyBytesSent;
    QList<qint64> m_requestBodyBytes;
    int m_answering = 0;
    int m_mostAnswering = 0;
    QList<int> m_answeringAtRequest;
    QHash<QByteArray, QList<QPointer<TestConnection>>> m_held;
    QSet<QByteArray> m_released;
};

// A self-signed certificate for 127.0.0.1 and localhost, made with the openssl
// command in dir. Fails the calling test when openssl cannot make one.
struct TestCertificate
{
    QSslCertificate certificate;
    QSslKey key;

    static TestCertificate generate(const QTemporaryDir &dir);
};

// Makes the certificate trusted by every TLS connection that uses Qt's default
// configuration, until destroyed.
class TrustCertificate
{
public:
    explicit TrustCertificate(const QSslCertificate &certificate);
    ~TrustCertificate();
    TrustCertificate(const TrustCertificate &) = delete;
    TrustCertificate &operator=(const TrustCertificate &) = delete;

private:
    QList<QSslCertificate> m_previousCaCertificates;
};

// The value of a header field in the head of a request ("" where it is missing).
QByteArray fieldOf(const QByteArray &request, const QByteArray &name);

// "HTTP/1.1 " and the status line, then the fields and the empty line: the
// head of a reply to send verbatim.
QByteArray head(const QByteArray &statusLine, const QByteArrayList &fields);

// Bytes that compress to nothing and repeat nowhere, for byte-exact downloads.
QByteArray randomBytes(int size);

#endif // NETWORKOPERATION_TESTSERVER_H
