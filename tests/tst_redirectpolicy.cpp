// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// Where a chain of redirects may go and what each request carries, on URLs
// made up here: tst_options, tst_textfetch and tst_http2 follow real chains.

#include "redirectpolicy_p.h"
#include "requestbuilder_p.h"

#include <QTest>

using namespace NetworkOperationInternal;

// Feeds Location values to a RedirectPolicy and request plans to buildRequest(), then compares
// verdicts and header fields with tables, without any network. The policy keeps state along a
// chain: the current URL, the number of redirects, and whether credentials may still be sent. Hops
// therefore go through one object in order. The verdict's credentials are of the type
// buildRequest() takes to choose the headers, so the two halves cover both ends of that decision.
// The declarations let these types serve as columns of test data.
Q_DECLARE_METATYPE(NetworkOperationInternal::Credentials)
Q_DECLARE_METATYPE(NetworkOperationInternal::RequestPlan)

class RedirectPolicyTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void chain_data();
    void chain();
    void limit();
    void request_data();
    void request();
};

void RedirectPolicyTest::chain_data()
{
    QTest::addColumn<QString>("start");
    // Each hop's Location; the last one's verdict is checked.
    QTest::addColumn<QByteArrayList>("locations");
    // What the last hop must resolve to, written as an absolute URL.
    QTest::addColumn<QString>("target"); // empty: refused
    QTest::addColumn<Credentials>("credentials");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QNetworkReply::NetworkError>("networkError");

    const QString origin = QStringLiteral("http://example.org/a");
    const QString secure = QStringLiteral("https://example.org/a");
    const auto sent = Credentials::Sent;
    const auto withheld = Credentials::Withheld;
    const auto none = QNetworkReply::NoError;
    const QString unknown = QStringLiteral("Unknown protocol specified");

    QTest::addRow("relative, same origin") << origin << QByteArrayList {"/b"}
                                           << "http://example.org/b" << sent << QString() << none;
    // Each location is resolved against the hop before it: "c" after "/b" gives "/c". The explicit
    // port 80 is the default for http, so the origin is unchanged and the credentials stay, but
    // the port remains in the URL and carries over to "/f".
    QTest::addRow("five at the origin")
            << origin << QByteArrayList {"/b", "c", "/d?x=1", "http://example.org:80/e", "/f"}
            << "http://example.org:80/f" << sent << QString() << none;
    // The host is the same, but 8080 is not the default port 80, and that alone makes it another
    // origin.
    QTest::addRow("another port") << origin << QByteArrayList {"http://example.org:8080/b"}
                                  << "http://example.org:8080/b" << withheld << QString() << none;
    QTest::addRow("another host") << origin << QByteArrayList {"http://example.com/b"}
                                  << "http://example.com/b" << withheld << QString() << none;
    QTest::addRow("http to https is another origin")
            << origin << QByteArrayList {"https://example.org/b"} << "https://example.org/b"
            << withheld << QString() << none;
    // The chain ends at the origin it started from, yet the credentials stay withheld: one foreign
    // hop is enough for the rest of the chain.
    QTest::addRow("away and back: never again")
            << origin << QByteArrayList {"http://example.com/b", "http://example.org/c"}
            << "http://example.org/c" << withheld << QString() << none;
    // In this and the other refused rows the credentials column is only a filler, since chain()
    // does not compare it when a redirect is refused.
    QTest::addRow("https to http")
            << secure << QByteArrayList {"http://example.org/b"} << QString() << sent
            << QStringLiteral("Insecure redirect") << QNetworkReply::InsecureRedirectError;
    // The start is plain http, so the downgrade shows only against the current hop. A policy that
    // compared with the start URL would let this one through.
    QTest::addRow("https to http on a later hop")
            << origin << QByteArrayList {"https://example.com/b", "http://example.com/c"}
            << QString() << sent << QStringLiteral("Insecure redirect")
            << QNetworkReply::InsecureRedirectError;
    QTest::addRow("file:") << origin << QByteArrayList {"file:///etc/hostname"} << QString() << sent
                           << unknown << QNetworkReply::ProtocolUnknownError;
    QTest::addRow("ftp:") << origin << QByteArrayList {"ftp://example.org/b"} << QString() << sent
                          << unknown << QNetworkReply::ProtocolUnknownError;
    // An empty value stands for the missing header, and is refused like a foreign scheme instead
    // of being resolved to the current URL, which would request the same page again.
    QTest::addRow("no Location") << origin << QByteArrayList {""} << QString() << sent << unknown
                                 << QNetworkReply::ProtocolUnknownError;
}

void RedirectPolicyTest::chain()
{
    QFETCH(QString, start);
    QFETCH(QByteArrayList, locations);
    QFETCH(QString, target);
    QFETCH(Credentials, credentials);
    QFETCH(QString, text);
    QFETCH(QNetworkReply::NetworkError, networkError);

    RedirectPolicy policy(QUrl(start, QUrl::TolerantMode));
    RedirectPolicy::Verdict verdict;
    for (const QByteArray &location : qAsConst(locations)) {
        verdict = policy.redirect(location);
        // Nothing is asked of the policy after a refusal, so the verdict checked below is the
        // refusing one.
        if (!verdict.follows)
            break;
    }
    QCOMPARE(verdict.follows, !target.isEmpty());
    if (verdict.follows) {
        QCOMPARE(verdict.target, QUrl(target));
        QCOMPARE(verdict.credentials, credentials);
        // The policy must have moved on to the target, as the next relative location would be
        // resolved against it.
        QCOMPARE(policy.current(), QUrl(target));
    } else {
        QCOMPARE(verdict.text, text);
        QCOMPARE(verdict.networkError, networkError);
        // A refused hop is not counted, and it must be the last one. With two locations the count
        // is 1; a refusal already at the first would leave 0 and fail here.
        QCOMPARE(policy.redirects(), int(locations.size()) - 1);
    }
}

// Qt's limit: fifty redirects are followed, the next one is not.
void RedirectPolicyTest::limit()
{
    RedirectPolicy policy(QUrl(QStringLiteral("http://example.org/loop")));
    // Each hop leads back to the same URL, so this also shows that a repeated address is not
    // refused by itself; only the count ends the loop.
    for (int hop = 0; hop < RedirectPolicy::limit; ++hop)
        QVERIFY(policy.redirect("/loop").follows);
    const RedirectPolicy::Verdict verdict = policy.redirect("/loop");
    QVERIFY(!verdict.follows);
    QCOMPARE(verdict.text, QStringLiteral("Too many redirects"));
    // The refusal is reported in two forms, the library's own error and Qt's network error, and
    // both have to name the limit.
    QCOMPARE(verdict.error, DownloadDetails::RedirectLimitError);
    QCOMPARE(verdict.networkError, QNetworkReply::TooManyRedirectsError);
}

void RedirectPolicyTest::request_data()
{
    QTest::addColumn<RequestPlan>("plan");
    QTest::addColumn<Credentials>("credentials");
    QTest::addColumn<QByteArrayList>("fields"); // "-Name" for a field that must be missing
    QTest::addColumn<Credentials>("carried");

    RequestPlan tokens;
    // The lower-case "cookie" is deliberate test input: header names are case-insensitive, so it
    // must be found as "Cookie" when sent and recognised as a credential when withheld.
    tokens.headers = {{"Authorization", "Bearer t"}, {"cookie", "s=1"}, {"X-Key", "k"}};
    QTest::addRow("credentials sent") << tokens << Credentials::Sent
                                      << QByteArrayList {"Authorization: Bearer t", "Cookie: s=1",
                                                         "X-Key: k", "Accept-Encoding: identity"}
                                      << Credentials::Sent;
    // Only Authorization and Cookie are held back; X-Key is an ordinary header here and still goes
    // out.
    QTest::addRow("credentials withheld")
            << tokens << Credentials::Withheld
            << QByteArrayList {"-Authorization", "-Cookie", "X-Key: k"} << Credentials::Withheld;
    // The last column tells what the request really carries, not what was permitted: with no
    // credential headers in the plan, Sent comes back as Withheld.
    QTest::addRow("no credentials to send")
            << RequestPlan() << Credentials::Sent << QByteArrayList {"-Authorization"}
            << Credentials::Withheld;

    RequestPlan resume;
    // With bytes 0 to 99 already there, the rest starts at offset 100, and the open-ended
    // "bytes=100-" asks for everything from there on.
    resume.resumeFrom = 100;
    resume.resumeValidator = "\"v1\"";
    QTest::addRow("resumed") << resume << Credentials::Sent
                             << QByteArrayList {"Range: bytes=100-", "If-Range: \"v1\""}
                             << Credentials::Withheld;
    // A header set by the host takes precedence over the validator in the plan, so the request
    // must show the host's value and not "v1".
    RequestPlan hostIfRange = resume;
    hostIfRange.headers = {{"If-Range", "\"host\""}};
    QTest::addRow("the host's If-Range wins")
            << hostIfRange << Credentials::Sent
            << QByteArrayList {"Range: bytes=100-", "If-Range: \"host\""} << Credentials::Withheld;
    // Without a validator the range is still requested, but no If-Range may be made up for it.
    RequestPlan unvalidated = resume;
    unvalidated.resumeValidator.clear();
    QTest::addRow("resumed without a validator")
            << unvalidated << Credentials::Sent << QByteArrayList {"Range: bytes=100-", "-If-Range"}
            << Credentials::Withheld;
    RequestPlan conditional;
    conditional.ifNoneMatch = "\"v2\"";
    // Given in UTC, so the expected header shows the same clock time, in the fixed English form
    // HTTP uses.
    conditional.ifModifiedSince = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    QTest::addRow("conditional")
            << conditional << Credentials::Sent
            << QByteArrayList {"If-None-Match: \"v2\"",
                               "If-Modified-Since: Fri, 02 Jan 2026 03:04:05 GMT", "-Range"}
            << Credentials::Withheld;
}

void RedirectPolicyTest::request()
{
    QFETCH(RequestPlan, plan);
    QFETCH(Credentials, credentials);
    QFETCH(QByteArrayList, fields);
    QFETCH(Credentials, carried);

    const QUrl url(QStringLiteral("http://example.org/file"));
    const BuiltRequest built = buildRequest(url, plan, credentials);
    QCOMPARE(built.request.url(), url);
    // The builder reports whether credentials went into the request, which can differ from what it
    // was allowed to send.
    QCOMPARE(built.credentials, carried);
    // Every redirect is the library's to judge, whichever protocol answers.
    QCOMPARE(built.request.attribute(QNetworkRequest::RedirectPolicyAttribute).toInt(),
             int(QNetworkRequest::ManualRedirectPolicy));
    for (const QByteArray &field : qAsConst(fields)) {
        if (field.startsWith('-')) {
            // mid(1) drops the minus sign, so "-Range" checks that no Range header was set.
            QVERIFY2(!built.request.hasRawHeader(field.mid(1)), field.constData());
            continue;
        }
        // Splits at the first colon only, so a value with colons of its own, such as the time
        // 03:04:05, stays whole.
        const auto colon = field.indexOf(':');
        // Rebuilds the whole line from the header found: for "Range: bytes=100-" the name is
        // "Range" and the value is read from the request. A missing header reads as empty and
        // fails the comparison.
        QCOMPARE(field.left(colon) + ": " + built.request.rawHeader(field.left(colon)), field);
    }
}

QTEST_GUILESS_MAIN(RedirectPolicyTest)

#include "tst_redirectpolicy.moc"
