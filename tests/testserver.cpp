// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "testserver.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// Plays scripted HTTP responses over loopback sockets, so that a client can be tested against
// exact timing, truncation and errors. incomingConnection() accepts a socket, encrypts it if a
// certificate is set, and attaches a TestConnection, which collects a request head, gets its
// response from responseFor() and sends it at once, after a delay or upon release(). Connections
// record times, requests and byte counts in the server's lists, indexed by connection or by
// request. All of it runs on the event loop, so the thread must not block while an answer is due.
TestResponse TestResponse::redirect(int status, const QByteArray &location)
{
    TestResponse response;
    response.status = status;
    response.headers << "Location: " + location;
    response.body = "moved";
    return response;
}

// The bytes go out as they are, without a status line or fields added. With stall the connection
// stays open afterwards, otherwise it is closed.
TestResponse TestResponse::verbatim(const QByteArray &bytes, bool stall)
{
    TestResponse response;
    response.raw = bytes;
    response.stall = stall;
    return response;
}

static QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 401:
        return "Unauthorized";
    case 206:
        return "Partial Content";
    case 404:
        return "Not Found";
    case 304:
        return "Not Modified";
    case 416:
        return "Range Not Satisfiable";
    default:
        return "Status";
    }
}

// One accepted connection: reads one request, then plays its response.
class TestConnection : public QObject
{
    Q_OBJECT

public:
    // The socket owns this object and the server owns the socket, so neither needs deleting by
    // hand. The index selects this connection's entry in m_times.
    TestConnection(TestServer *server, QTcpSocket *socket, int index)
        : QObject(socket)
        , m_server(server)
        , m_socket(socket)
        , m_index(index)
    {
        connect(socket, &QTcpSocket::readyRead, this, &TestConnection::readRequest);
        connect(socket, &QTcpSocket::bytesWritten, this, [this] {
            m_server->m_times[m_index].lastWrite = m_server->m_clock.elapsed();
            // Under flow control the next chunk is scheduled only once the socket's buffer is
            // empty, so a slow reader holds back the sending.
            if (m_waitingForRoom && m_socket->bytesToWrite() == 0) {
                m_waitingForRoom = false;
                m_timer.start(m_response.intervalMs);
            }
        });
        // An answer cut off by the client ends here, or it would count as being answered for ever.
        connect(socket, &QTcpSocket::disconnected, this, [this] {
            m_server->m_times[m_index].closed = m_server->m_clock.elapsed();
            endAnswer();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &TestConnection::sendChunk);
    }

private:
    void readRequest()
    {
        // While an answer plays, further bytes stay in the socket; the readRequest() call after
        // the answer picks them up.
        if (m_started)
            return;
        m_request += m_socket->readAll();
        // A head may arrive in pieces, so they are gathered until the blank line that ends it. A
        // request body is not waited for.
        if (!m_request.contains("\r\n\r\n"))
            return;
        m_started = true;
        m_answering = true;
        // Keeps the highest number of answers ever under way at once: a third request arriving
        // during two answers makes it 3.
        m_server->m_mostAnswering = qMax(m_server->m_mostAnswering, ++m_server->m_answering);
        m_server->m_answeringAtRequest << m_server->m_answering;

        const QByteArrayList requestLine = m_request.left(m_request.indexOf("\r\n")).split(' ');
        const QByteArray target = requestLine.value(1);
        // Routes are matched without the query: "/a?x=1" is looked up as "/a".
        m_path = target.left(target.contains('?') ? target.indexOf('?') : target.size());
        const QByteArray head = m_request.left(m_request.indexOf("\r\n\r\n"));
        // Must be read before responseFor() appends to the lists: after four requests the size is
        // 4, which is the index that this one is about to get.
        m_requestNumber = int(m_server->m_paths.size());
        m_response = m_server->responseFor(m_path, head, m_index);
        // Changes this connection's copy only; the route keeps its response for later requests.
        if (m_response.adjust)
            m_response.adjust(m_response, head);
        // Keeps the connection's keepAlive, so that a client can repeat the request with
        // credentials on the same connection.
        if (!m_response.authorization.isEmpty()
            && requestField("Authorization") != m_response.authorization) {
            TestResponse challenge;
            challenge.status = 401;
            challenge.headers << "WWW-Authenticate: Basic realm=\"test\"";
            challenge.body = "log in first";
            challenge.keepAlive = m_response.keepAlive;
            m_response = challenge;
        }
        // Still counted as answering until the connection closes.
        if (!m_response.answer)
            return;
        // A path released before the request came is not held at all.
        if (m_response.hold && !m_server->m_released.contains(m_path)) {
            m_server->m_held[m_path].append(this);
            return;
        }
        answer();
    }

public:
    void answer()
    {
        // With this object as context, the delayed call is dropped if the connection goes away
        // first.
        if (m_response.delayMs > 0)
            QTimer::singleShot(m_response.delayMs, this, &TestConnection::respond);
        else
            respond();
    }

private:
    void respond()
    {
        if (!m_response.raw.isEmpty()) {
            m_socket->write(m_response.raw);
            endAnswer();
            if (!m_response.stall) {
                m_socket->disconnectFromHost();
                return;
            }
            // Kept alive: a client may send its next request on this connection.
            m_request.remove(0, m_request.indexOf("\r\n\r\n") + 4);
            m_started = false;
            // Bytes already taken into m_request cause no further readyRead(), so a request among
            // them has to be handled now.
            if (!m_request.isEmpty())
                readRequest();
            return;
        }

        QByteArrayList extra = m_response.headers;
        if (!m_response.etag.isEmpty())
            extra << "ETag: " + m_response.etag;
        if (!m_response.lastModified.isEmpty())
            extra << "Last-Modified: " + m_response.lastModified;
        // A 304 takes precedence over a range. Both change the status and body in place, which is
        // why the head is built only afterwards.
        if (m_response.conditional && isNotModified()) {
            m_response.status = 304;
            m_response.body.clear();
        } else if (m_response.ranges) {
            applyRange(extra);
        }
        QByteArray head = "HTTP/1.1 " + QByteArray::number(m_response.status) + ' '
                + reasonPhrase(m_response.status) + "\r\n";
        // The length is that of the whole body even if stopAfter cuts the sending short, so the
        // client can notice what is missing.
        if (m_response.chunked)
            head += "Transfer-Encoding: chunked\r\n";
        else
            head += "Content-Length: " + QByteArray::number(m_response.body.size()) + "\r\n";
        head += "Content-Type: application/octet-stream\r\n";
        if (!m_response.keepAlive)
            head += "Connection: close\r\n";
        for (const QByteArray &line : qAsConst(extra))
            head += line + "\r\n";
        m_socket->write(head + "\r\n");
        sendChunk();
    }

    // Sends one chunk and arms the timer for the next. A body of 100 bytes with chunkSize 40 goes
    // out as 40, 40 and 20; with stopAfter 50 as 40 and 10. Without a chunkSize everything up to
    // the end goes at once.
    void sendChunk()
    {
        // Nobody reads what would be sent now.
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            return;
        const qint64 end = m_response.stopAfter < 0
                ? m_response.body.size()
                : qMin<qint64>(m_response.stopAfter, m_response.body.size());
        const qint64 size = m_response.chunkSize > 0 ? m_response.chunkSize : end;
        const QByteArray chunk = m_response.body.mid(int(m_sent), int(qMin(size, end - m_sent)));
        m_sent += chunk.size();
        // Counts bytes handed to the socket, which the client need not have received.
        m_server->m_bodyBytesSent[m_path] += chunk.size();
        m_server->m_requestBodyBytes[m_requestNumber] += chunk.size();
        // In chunked coding an empty chunk would read as the end of the body. Sizes are written in
        // hexadecimal: 65536 bytes are announced as "10000".
        if (!chunk.isEmpty()) {
            if (m_response.chunked)
                m_socket->write(QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n");
            else
                m_socket->write(chunk);
        }

        if (m_sent < end) {
            if (m_response.flowControlled && m_socket->bytesToWrite() > 0)
                m_waitingForRoom = true;
            else
                m_timer.start(m_response.intervalMs);
            return;
        }
        // Any stopAfter from 0 up ends here, without the final chunk. Unless closeAtStop is set,
        // the connection stays open and silent and counts as answering until it closes.
        if (m_response.stopAfter >= 0) {
            if (m_response.closeAtStop)
                m_socket->disconnectFromHost();
            return;
        }
        if (m_response.chunked)
            m_socket->write("0\r\n\r\n");
        // Comes before readRequest(), which counts the next answer on this connection.
        endAnswer();
        if (m_response.keepAlive) {
            m_request.remove(0, m_request.indexOf("\r\n\r\n") + 4);
            m_started = false;
            m_sent = 0;
            readRequest();
            return;
        }
        // Closes only after the pending bytes are written, unlike abort().
        m_socket->disconnectFromHost();
    }

    // Runs both at the end of an answer and at the disconnect; the flag keeps the count from
    // dropping twice.
    void endAnswer()
    {
        if (m_answering) {
            m_answering = false;
            --m_server->m_answering;
        }
    }

    // The value of a field of the request being answered.
    QByteArray requestField(const QByteArray &name) const
    {
        return fieldOf(m_request.left(m_request.indexOf("\r\n\r\n")), name);
    }

    bool isNotModified() const
    {
        const QByteArray tags = requestField("If-None-Match");
        // If-None-Match decides alone when present, and the date is then ignored. Tags and dates
        // are compared as plain text.
        if (!tags.isEmpty()) {
            const QByteArrayList list = tags.split(',');
            for (const QByteArray &tag : list) {
                if (!m_response.etag.isEmpty() && tag.trimmed() == m_response.etag)
                    return true;
            }
            return false;
        }
        const QByteArray since = requestField("If-Modified-Since");
        return !since.isEmpty() && since == m_response.lastModified;
    }

    // Turns the response into the part that "Range: bytes=N-" or
    // "Range: bytes=N-M" asks for.
    void applyRange(QByteArrayList &extra)
    {
        const QByteArray range = requestField("Range");
        const int dash = int(range.indexOf('-'));
        // The first digit stands at position 6, so the dash is at 7 or later. "bytes=-5" and lists
        // of ranges are therefore ignored, and the whole body is sent.
        if (!range.startsWith("bytes=") || dash < 7 || range.contains(','))
            return;
        const QByteArray validator = requestField("If-Range");
        // A validator that matches neither the tag nor the date means the client holds another
        // body, so it gets the whole one, unless the response is told to ignore that.
        if (!validator.isEmpty() && validator != m_response.etag
            && validator != m_response.lastModified && !m_response.ignoreIfRange)
            return;
        const qint64 size = m_response.body.size();
        const qint64 from = range.mid(6, dash - 6).toLongLong();
        const QByteArray to = range.mid(dash + 1);
        // Both ends are inclusive. Of 100 bytes, "bytes=10-" and "bytes=10-200" both end at 99,
        // while "bytes=100-" gives a 416.
        qint64 last = to.isEmpty() ? size - 1 : qMin(to.toLongLong(), size - 1);
        if (from >= size || last < from) {
            m_response.status = 416;
            extra << "Content-Range: bytes */" + QByteArray::number(size);
            m_response.body.clear();
            return;
        }
        // Sends less than was asked, but at least one byte: 10 to 99 with shortRangeBy 20 becomes
        // 10 to 79, which Content-Range states too.
        last = qMax(from, last - m_response.shortRangeBy);
        m_response.status = 206;
        extra << "Content-Range: bytes " + QByteArray::number(from) + '-' + QByteArray::number(last)
                        + '/' + QByteArray::number(size);
        m_response.body = m_response.body.mid(int(from), int(last - from + 1));
    }

    TestServer *m_server;
    QTcpSocket *m_socket;
    int m_index;
    // Starts with the request being answered and may hold the beginning of the next.
    QByteArray m_request;
    QByteArray m_path;
    bool m_started = false;
    TestResponse m_response;
    qint64 m_sent = 0;
    int m_requestNumber = 0;
    bool m_answering = false;
    bool m_waitingForRoom = false;
    QTimer m_timer;
};

TestServer::TestServer(QObject *parent)
    : QTcpServer(parent)
{
    m_clock.start();
}

// The connections go first: closing them still reports to the server.
TestServer::~TestServer()
{
    // Left to QObject's destructor, the sockets would close after the server's members are gone,
    // which the disconnected() handlers write to.
    qDeleteAll(findChildren<QTcpSocket *>(QString(), Qt::FindDirectChildrenOnly));
}

bool TestServer::start()
{
    // Port 0 lets the system choose a free one, which url() then fills in.
    return listen(QHostAddress::LocalHost, 0);
}

bool TestServer::startTls(const TestCertificate &tls)
{
    if (!QSslSocket::supportsSsl() || tls.certificate.isNull() || tls.key.isNull()) {
        qWarning("no TLS server: %s", QSslSocket::supportsSsl() ? "no certificate" : "no TLS");
        return false;
    }
    setTls(tls.certificate, tls.key);
    return start();
}

// Applies to connections accepted from now on. A certificate also switches url() to https.
void TestServer::setTls(const QSslCertificate &certificate, const QSslKey &key)
{
    m_certificate = certificate;
    m_key = key;
}

void TestServer::setClientAuthorities(const QList<QSslCertificate> &authorities, bool required)
{
    m_clientAuthorities = authorities;
    m_clientCertificateRequired = required;
}

// A leftover sequence would win over the route in responseFor(). Forgetting the release lets a new
// response with hold be held again.
void TestServer::route(const QByteArray &path, const TestResponse &response)
{
    m_sequences.remove(path);
    m_released.remove(path);
    m_routes.insert(path, response);
}

void TestServer::routeSequence(const QByteArray &path, const QList<TestResponse> &responses)
{
    m_routes.remove(path);
    m_sequences.insert(path, responses);
}

void TestServer::release(const QByteArray &path)
{
    m_released.insert(path);
    // Taken out of the map first, since answering can lead straight to another request.
    // Connections closed meanwhile are null.
    const QList<QPointer<TestConnection>> held = m_held.take(path);
    for (TestConnection *connection : held) {
        if (connection)
            connection->answer();
    }
}

void TestServer::dropConnections()
{
    const QList<QTcpSocket *> sockets =
            findChildren<QTcpSocket *>(QString(), Qt::FindDirectChildrenOnly);
    // abort() emits disconnected() at once, but deleteLater() keeps the sockets valid for the rest
    // of the loop.
    for (QTcpSocket *socket : sockets)
        socket->abort();
}

QUrl TestServer::url(const QString &path) const
{
    QUrl url;
    url.setScheme(m_certificate.isNull() ? QStringLiteral("http") : QStringLiteral("https"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(serverPort());
    url.setPath(path);
    return url;
}

// One value for each request, empty where the field is absent, so positions match those of the
// requests.
QByteArrayList TestServer::requestHeaders(const QByteArray &name) const
{
    QByteArrayList values;
    for (const QByteArray &request : m_requests)
        values << fieldOf(request, name);
    return values;
}

QByteArray fieldOf(const QByteArray &request, const QByteArray &name)
{
    const QByteArrayList lines = request.split('\n');
    for (const QByteArray &line : lines) {
        const auto colon = line.indexOf(':');
        // Names compare without regard to case and the first match wins. Only the first colon
        // splits, and trimming also removes the line's "\r".
        if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
            return line.mid(colon + 1).trimmed();
    }
    return QByteArray();
}

TestResponse TestServer::responseFor(const QByteArray &path, const QByteArray &request,
                                     int connection)
{
    m_paths << path;
    m_requestBodyBytes << 0;
    m_requests << request;
    m_requestConnections << connection;
    // Emitted before the lookup, so a directly connected slot can still change the route for this
    // very request.
    Q_EMIT requested(path);
    const auto sequence = m_sequences.find(path);
    // The last response stays and repeats: A, B, C gives A, B, C, C. An empty sequence falls
    // through to the 404.
    if (sequence != m_sequences.end() && !sequence->isEmpty())
        return sequence->size() > 1 ? sequence->takeFirst() : sequence->constFirst();
    const auto it = m_routes.constFind(path);
    if (it != m_routes.constEnd())
        return *it;
    TestResponse notFound;
    notFound.status = 404;
    notFound.body = "no such page";
    return notFound;
}

void TestServer::incomingConnection(qintptr socketDescriptor)
{
    ++m_connections;
    m_times.append(Times());
    m_clientCertificates.append(QSslCertificate());
    // Entries are only appended, so the index stays right for the life of the connection.
    const int index = int(m_times.size()) - 1;
    if (m_certificate.isNull()) {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(socketDescriptor);
        new TestConnection(this, socket, index);
        return;
    }
    auto *socket = new QSslSocket(this);
    socket->setSocketDescriptor(socketDescriptor);
    socket->setLocalCertificate(m_certificate);
    socket->setPrivateKey(m_key);
    if (m_offerHttp2) {
        QSslConfiguration configuration = socket->sslConfiguration();
        configuration.setAllowedNextProtocols(
                {QSslConfiguration::ALPNProtocolHTTP2, QSslConfiguration::NextProtocolHttp1_1});
        socket->setSslConfiguration(configuration);
    }
    if (!m_clientAuthorities.isEmpty()) {
        QSslConfiguration configuration = socket->sslConfiguration();
        configuration.setCaCertificates(m_clientAuthorities);
        // VerifyPeer fails the handshake without an acceptable certificate; QueryPeer asks for one
        // but goes on without it.
        configuration.setPeerVerifyMode(m_clientCertificateRequired ? QSslSocket::VerifyPeer
                                                                    : QSslSocket::QueryPeer);
        socket->setSslConfiguration(configuration);
        // The client's certificate is known only once the handshake is done.
        connect(socket, &QSslSocket::encrypted, this,
                [this, socket, index] { m_clientCertificates[index] = socket->peerCertificate(); });
    }
    // Nothing may read the client's hello before the handshake starts.
    QTimer::singleShot(m_handshakeDelayMs, socket, [this, socket, index] {
        socket->startServerEncryption();
        new TestConnection(this, socket, index);
    });
}

// Makes a short-lived self-signed certificate for the address that url() uses. If openssl fails,
// the result may be null, which startTls() turns down.
TestCertificate TestCertificate::generate(const QTemporaryDir &dir)
{
    const QString certPath = dir.filePath(QStringLiteral("cert.pem"));
    const QString keyPath = dir.filePath(QStringLiteral("key.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                   QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=NetworkOperation test"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost"),
                   QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certPath});
    // No server runs yet, so blocking here cannot starve one.
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
        qWarning("openssl failed: %s", openssl.readAllStandardError().constData());

    TestCertificate result;
    QFile certFile(certPath);
    QFile keyFile(keyPath);
    if (certFile.open(QIODevice::ReadOnly))
        result.certificate = QSslCertificate(&certFile, QSsl::Pem);
    if (keyFile.open(QIODevice::ReadOnly))
        result.key = QSslKey(&keyFile, QSsl::Ec, QSsl::Pem);
    return result;
}

// Trusts the certificate process-wide, through the default configuration, while this object lives.
// Nested objects must end in reverse order, as each restores the list it found.
TrustCertificate::TrustCertificate(const QSslCertificate &certificate)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    m_previousCaCertificates = configuration.caCertificates();
    configuration.addCaCertificate(certificate);
    QSslConfiguration::setDefaultConfiguration(configuration);
}

TrustCertificate::~TrustCertificate()
{
    // Reads the configuration afresh and resets only the authorities, so other changes made
    // meanwhile survive.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(m_previousCaCertificates);
    QSslConfiguration::setDefaultConfiguration(configuration);
}

QByteArray head(const QByteArray &statusLine, const QByteArrayList &fields)
{
    QByteArray bytes = "HTTP/1.1 " + statusLine + "\r\n";
    for (const QByteArray &field : fields)
        bytes += field + "\r\n";
    return bytes + "\r\n";
}

QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // Seeded with the size, so the same size gives the same bytes in each run.
    QRandomGenerator generator(size);
    for (char &byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

#include "testserver.moc"
