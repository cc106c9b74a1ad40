// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// The units of netop-get one by one, without starting the tool.

#include "checksum.h"
#include "cleantext.h"
#include "cookiejar.h"
#include "credentials.h"
#include "downloadjob.h"
#include "filedownload.h"
#include "headerline.h"
#include "namereservation.h"
#include "netrc.h"
#include "options.h"
#include "optiontable.h"
#include "platform.h"
#include "progressreporter.h"
#include "proxychoice.h"
#include "retryafter.h"
#include "retrypolicy.h"
#include "savename.h"
#include "sizevalue.h"
#include "testserver.h"
#include "textoutput.h"
#include "urls.h"

#include <networkdownloads.h>

#include <QDir>
#include <QFile>
#include <QNetworkCookie>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <csignal>
#include <cstdio>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

class NetopGetUnitsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void options_data();
    void options();
    void checkUrl_data();
    void checkUrl();
    void maskPassword_data();
    void maskPassword();
    void asciiHost_data();
    void asciiHost();
    void printable_data();
    void printable();
    void capped_data();
    void capped();
    void fileNameFromUrl_data();
    void fileNameFromUrl();
    void fileNameFromDisposition_data();
    void fileNameFromDisposition();
    void serverFileName_data();
    void serverFileName();
    void nameProblem_data();
    void nameProblem();
    void seconds_data();
    void seconds();
    void authorization_data();
    void authorization();
    void blankSecrets_data();
    void blankSecrets();
    void optionTable();
    void hostAndPort_data();
    void hostAndPort();
    void nameReservation();
    void cookieJar();
    void proxyUrl_data();
    void proxyUrl();
    void noProxy_data();
    void noProxy();
    void netrcPermissions();
    void retryAfter_data();
    void retryAfter();
    void headerLine_data();
    void headerLine();
    void parseSize_data();
    void parseSize();
    void netrc_data();
    void netrc();
    void checksum_data();
    void checksum();
    void listLine_data();
    void listLine();
    void retryPolicy_data();
    void retryPolicy();
    void resumableCut_data();
    void resumableCut();
    void retryDelays();
    void progress_data();
    void progress();
    void signalWatch();
    void brokenPipe();
    void jobCancelled();
};

void NetopGetUnitsTest::options_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("directory");
    QTest::addColumn<int>("retries");
    QTest::addColumn<QString>("error"); // part of it

    const QString u = QStringLiteral("http://h/f");
    const auto args = [](std::initializer_list<const char *> list) {
        QStringList result {QStringLiteral("netop-get")};
        for (const char *argument : list)
            result << QString::fromUtf8(argument);
        return result;
    };
    QTest::addRow("URL") << args({"http://h/f"}) << int(Options::Run) << u << QStringLiteral(".")
                         << 0 << QString();
    QTest::addRow("URL and DIR") << args({"http://h/f", "d"}) << int(Options::Run) << u
                                 << QStringLiteral("d") << 0 << QString();
    QTest::addRow("input file and DIR") << args({"-i", "list", "d"}) << int(Options::Run)
                                        << QString() << QStringLiteral("d") << 0 << QString();
    QTest::addRow("retry") << args({"--retry", "3", "http://h/f"}) << int(Options::Run) << u
                           << QStringLiteral(".") << 3 << QString();
    QTest::addRow("no sync") << args({"--no-sync", "http://h/f"}) << int(Options::Run) << u
                             << QStringLiteral(".") << 0 << QString();
    QTest::addRow("help") << args({"-h"}) << int(Options::ShowHelp) << QString() << QString() << 0
                          << QString();
    QTest::addRow("help-all, no URL") << args({"--help-all"}) << int(Options::ShowHelp) << QString()
                                      << QString() << 0 << QString();
    QTest::addRow("version") << args({"--version"}) << int(Options::ShowVersion) << QString()
                             << QString() << 0 << QString();
    QTest::addRow("no URL") << args({}) << int(Options::UsageError) << QString() << QString() << 0
                            << QStringLiteral("missing URL");
    QTest::addRow("-O -") << args({"-O", "-", "http://h/f"}) << int(Options::Run) << u
                          << QStringLiteral(".") << 0 << QString();
    QTest::addRow("-O - with DIR")
            << args({"-O", "-", "http://h/f", "d"}) << int(Options::UsageError) << QString()
            << QString() << 0 << QStringLiteral("unexpected argument 'd'");
    QTest::addRow("-O - with -c") << args({"-O", "-", "-c", "http://h/f"})
                                  << int(Options::UsageError) << QString() << QString() << 0
                                  << QStringLiteral("-O -");
    QTest::addRow("-c with --random-name")
            << args({"-c", "--random-name", "http://h/f"}) << int(Options::UsageError) << QString()
            << QString() << 0 << QStringLiteral("--random-name");
    QTest::addRow("header without colon")
            << args({"-H", "X-Token abc", "http://h/f"}) << int(Options::UsageError) << QString()
            << QString() << 0 << QStringLiteral("-H: ");
    QTest::addRow("user without a name")
            << args({"-u", ":pw", "http://h/f"}) << int(Options::UsageError) << QString()
            << QString() << 0 << QStringLiteral("-u takes");
    QTest::addRow("negative timeout")
            << args({"--timeout", "-1", "http://h/f"}) << int(Options::UsageError) << QString()
            << QString() << 0 << QStringLiteral("--timeout takes seconds");
    QTest::addRow("max-time with an exponent")
            << args({"--max-time", "1e3", "http://h/f"}) << int(Options::UsageError) << QString()
            << QString() << 0 << QStringLiteral("--max-time takes seconds");
    QTest::addRow("max-filesize with a fraction")
            << args({"--max-filesize", "1.5M", "http://h/f"}) << int(Options::UsageError)
            << QString() << QString() << 0 << QStringLiteral("--max-filesize");
    QTest::addRow("limit-rate of 0")
            << args({"--limit-rate", "0", "http://h/f"}) << int(Options::UsageError) << QString()
            << QString() << 0 << QStringLiteral("--limit-rate takes bytes per second");
    QTest::addRow("-O ..") << args({"-O", "..", "http://h/f"}) << int(Options::UsageError)
                           << QString() << QString() << 0 << QStringLiteral("file name");
    QTest::addRow("retry too many")
            << args({"--retry", "101", "http://h/f"}) << int(Options::UsageError) << QString()
            << QString() << 0 << QStringLiteral("--retry");
    QTest::addRow("-O with input file")
            << args({"-O", "x", "-i", "list"}) << int(Options::UsageError) << QString() << QString()
            << 0 << QStringLiteral("--input-file");
    QTest::addRow("two URLs") << args({"http://h/f", "https://h/g"}) << int(Options::Run)
                              << QStringLiteral("http://h/f https://h/g") << QStringLiteral(".")
                              << 0 << QString();
    QTest::addRow("three arguments, -P")
            << args({"-P", "d", "h/f", "h/g", "h/i"}) << int(Options::Run)
            << QStringLiteral("h/f h/g h/i") << QStringLiteral("d") << 0 << QString();
    QTest::addRow("URL and -P") << args({"--directory", "d", "http://h/f"}) << int(Options::Run)
                                << u << QStringLiteral("d") << 0 << QString();
    QTest::addRow("DIR and -P") << args({"-P", "d", "http://h/f", "e"}) << int(Options::UsageError)
                                << QString() << QString() << 0
                                << QStringLiteral("exclude each other");
    QTest::addRow("-O with two URLs")
            << args({"-O", "x", "http://h/f", "http://h/g"}) << int(Options::UsageError)
            << QString() << QString() << 0 << QStringLiteral("several URLs");
    QTest::addRow("text with two URLs")
            << args({"-t", "http://h/f", "http://h/g"}) << int(Options::UsageError) << QString()
            << QString() << 0 << QStringLiteral("single URL");
    QTest::addRow("-j 0") << args({"-j", "0", "http://h/f"}) << int(Options::UsageError)
                          << QString() << QString() << 0 << QStringLiteral("--jobs");
    QTest::addRow("-j 65") << args({"-j", "65", "-i", "list"}) << int(Options::UsageError)
                           << QString() << QString() << 0 << QStringLiteral("1 to 64");
    // What looks like a URL is one; the last argument is DIR when it is an
    // existing directory or no URL.
    QTest::addRow("two URLs without a scheme")
            << args({"127.0.0.1:8080/a", "127.0.0.1:8080/b"}) << int(Options::Run)
            << QStringLiteral("127.0.0.1:8080/a 127.0.0.1:8080/b") << QStringLiteral(".") << 0
            << QString();
    QTest::addRow("URL and a dotted name")
            << args({"h/f", "example.com"}) << int(Options::Run)
            << QStringLiteral("h/f example.com") << QStringLiteral(".") << 0 << QString();
    QTest::addRow("URL and a path of a missing directory")
            << args({"h/f", "./no/such"}) << int(Options::Run) << QStringLiteral("h/f")
            << QStringLiteral("./no/such") << 0 << QString();
    QTest::addRow("URLs and an existing directory")
            << args({"h/f", "h/g", "/"}) << int(Options::Run) << QStringLiteral("h/f h/g")
            << QStringLiteral("/") << 0 << QString();
    QTest::addRow("an existing directory wins over a URL of its name")
            << args({"h/f", "example.org"}) << int(Options::Run) << QStringLiteral("h/f")
            << QStringLiteral("example.org") << 0 << QString();
    QTest::addRow("URLs, -P and a DIR")
            << args({"-P", "d", "h/f", "h/g", "."}) << int(Options::UsageError) << QString()
            << QString() << 0 << QStringLiteral("exclude each other");
    QTest::addRow("text with DIR")
            << args({"-t", "http://h/f", "d"}) << int(Options::UsageError) << QString() << QString()
            << 0 << QStringLiteral("unexpected argument 'd'");
}

void NetopGetUnitsTest::options()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, action);
    QFETCH(QString, url);
    QFETCH(QString, directory);
    QFETCH(int, retries);
    QFETCH(QString, error);

    // A directory named like a host, where the arguments are read.
    QTemporaryDir here;
    QVERIFY(here.isValid());
    QVERIFY(QDir(here.path()).mkdir(QStringLiteral("example.org")));
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(here.path()));
    const auto back = qScopeGuard([&before] { QDir::setCurrent(before); });

    const Options options = parseOptions(arguments);
    QCOMPARE(int(options.action), action);
    QVERIFY2(options.error.contains(error), qPrintable(options.error));
    if (action == Options::Run) {
        QCOMPARE(options.urls.join(QLatin1Char(' ')), url);
        QCOMPARE(options.directory, directory);
        QCOMPARE(options.retries, retries);
        QCOMPARE(options.noSync, arguments.contains(QLatin1String("--no-sync")));
    }
    if (action == Options::ShowHelp)
        QVERIFY(options.helpText.startsWith(
                QLatin1String("Usage: " NETOPGET_NAME " [options] URL [DIR]\n")));
}

void NetopGetUnitsTest::checkUrl_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("url"); // empty: refused
    QTest::addColumn<QString>("error");

    QTest::addRow("http") << QStringLiteral("http://h/f") << QStringLiteral("http://h/f")
                          << QString();
    QTest::addRow("https, upper case")
            << QStringLiteral("HTTPS://h/f") << QStringLiteral("https://h/f") << QString();
    // As a browser sends them.
    QTest::addRow("literal blank") << QStringLiteral("http://h/a b.txt?q=x y")
                                   << QStringLiteral("http://h/a%20b.txt?q=x%20y") << QString();
    QTest::addRow("brackets, lone percent, non-ASCII")
            << QStringLiteral("h/{a}|%zz\u00e9") << QStringLiteral("http://h/%7Ba%7D%7C%25zz%C3%A9")
            << QString();
    QTest::addRow("IPv6 literal") << QStringLiteral("[::1]:8080/f")
                                  << QStringLiteral("http://[::1]:8080/f") << QString();
    QTest::addRow("host and port") << QStringLiteral("127.0.0.1:8000/f.txt")
                                   << QStringLiteral("http://127.0.0.1:8000/f.txt") << QString();
    QTest::addRow("name and port") << QStringLiteral("localhost:8000/f.txt")
                                   << QStringLiteral("http://localhost:8000/f.txt") << QString();
    QTest::addRow("host only") << QStringLiteral("example.org")
                               << QStringLiteral("http://example.org") << QString();
    QTest::addRow("user and host") << QStringLiteral("bob@example.org/f")
                                   << QStringLiteral("http://bob@example.org/f") << QString();
    QTest::addRow("surrounding blanks")
            << QStringLiteral("  http://h/f\n") << QStringLiteral("http://h/f") << QString();
    QTest::addRow("file") << QStringLiteral("file:///etc/hostname") << QString()
                          << QStringLiteral("unsupported scheme 'file'");
    QTest::addRow("data") << QStringLiteral("data:text/plain,hi") << QString()
                          << QStringLiteral("unsupported scheme 'data'");
    QTest::addRow("mailto") << QStringLiteral("mailto:a@b") << QString()
                            << QStringLiteral("unsupported scheme 'mailto'");
    QTest::addRow("empty") << QString() << QString() << QStringLiteral("empty");
    QTest::addRow("no host") << QStringLiteral("https:///f") << QString()
                             << QStringLiteral("invalid URL");
    QTest::addRow("bad port") << QStringLiteral("h:99999/f") << QString()
                              << QStringLiteral("invalid URL");
    QTest::addRow("password masked") << QStringLiteral("ftp://u:pw@h/f") << QString()
                                     << QStringLiteral("unsupported scheme 'ftp' in ftp://u@h/f");
}

void NetopGetUnitsTest::checkUrl()
{
    QFETCH(QString, typed);
    QFETCH(QString, url);
    QFETCH(QString, error);

    const CheckedUrl checked = ::checkUrl(typed);
    QCOMPARE(checked.url, url);
    QVERIFY2(checked.error.contains(error), qPrintable(checked.error));
    QCOMPARE(checked.error.isEmpty(), error.isEmpty());
}

void NetopGetUnitsTest::maskPassword_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("masked");

    QTest::addRow("plain") << QStringLiteral("http://u:pw@h/f")
                           << QStringLiteral("Error transferring http://u:pw@h/f - server replied")
                           << QStringLiteral(
                                      "Error transferring http://u:***@h/f - server replied");
    QTest::addRow("escaped as typed, decoded in the text")
            << QStringLiteral("http://u:a%40b%20c@h/f")
            << QStringLiteral("at http://u:a%40b c@h/f and http://u:a@b c@h/f")
            << QStringLiteral("at http://u:***@h/f and http://u:***@h/f");
    QTest::addRow("short password, only where it is one")
            << QStringLiteral("http://u:e@h/f") << QStringLiteral("see http://u:e@h/f here")
            << QStringLiteral("see http://u:***@h/f here");
    QTest::addRow("no password") << QStringLiteral("http://u@h/f")
                                 << QStringLiteral("http://u@h/f: gone")
                                 << QStringLiteral("http://u@h/f: gone");
    QTest::addRow("URL QUrl refuses") << QStringLiteral("http://u:pw@h:99999/f")
                                      << QStringLiteral("bad http://u:pw@h:99999/f")
                                      << QStringLiteral("bad http://u:***@h:99999/f");
}

void NetopGetUnitsTest::maskPassword()
{
    QFETCH(QString, url);
    QFETCH(QString, text);
    QFETCH(QString, masked);
    QCOMPARE(::maskPassword(text, url), masked);
}

void NetopGetUnitsTest::asciiHost_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("text"); // a library text about url; empty: displayUrl(url)
    QTest::addColumn<QString>("shown");

    QTest::addRow("display, IDN") << QStringLiteral("http://b\u00fccher.de/f") << QString()
                                  << QStringLiteral("http://xn--bcher-kva.de/f");
    QTest::addRow("display, IDN, password")
            << QStringLiteral("https://u:pw@b\u00fccher.example:8443/f") << QString()
            << QStringLiteral("https://u@xn--bcher-kva.example:8443/f");
    QTest::addRow("display, ASCII") << QStringLiteral("http://h.example/f") << QString()
                                    << QStringLiteral("http://h.example/f");
    QTest::addRow("text, IDN") << QStringLiteral("http://b\u00fccher.de/f")
                               << QStringLiteral("Host b\u00fccher.de not found")
                               << QStringLiteral("Host xn--bcher-kva.de not found");
    QTest::addRow("text, IDN and password")
            << QStringLiteral("http://u:pw@b\u00fccher.de/f")
            << QStringLiteral(
                       "Error transferring http://u:pw@b\u00fccher.de/f - server replied: Gone")
            << QStringLiteral("Error transferring http://u:***@xn--bcher-kva.de/f - server "
                              "replied: Gone");
}

void NetopGetUnitsTest::asciiHost()
{
    QFETCH(QString, url);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(text.isEmpty() ? displayUrl(url) : textAboutUrl(text, url), shown);
}

void NetopGetUnitsTest::printable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    QTest::addRow("plain") << QStringLiteral("Not Found") << QStringLiteral("Not Found");
    QTest::addRow("tab kept") << QStringLiteral("a\tb") << QStringLiteral("a\tb");
    QTest::addRow("CR and erase line")
            << QStringLiteral("x\r\x1b[2Ksaved") << QStringLiteral("x\\x0d\\x1b[2Ksaved");
    QTest::addRow("OSC title") << QStringLiteral("\x1b]0;owned\x07")
                               << QStringLiteral("\\x1b]0;owned\\x07");
    QTest::addRow("newline, NUL, DEL")
            << QString::fromLatin1("a\nb\0c\x7f", 6) << QStringLiteral("a\\x0ab\\x00c\\x7f");
    QTest::addRow("C1") << QStringLiteral("\u0080\u009b\u009f\u00a0")
                        << QStringLiteral("\\u0080\\u009b\\u009f\u00a0");
    QTest::addRow("bidi") << QStringLiteral("\u202a\u202e\u202f\u2065\u2066\u2069\u206a")
                          << QStringLiteral("\\u202a\\u202e\u202f\u2065\\u2066\\u2069\u206a");
    // Each one makes two names that look alike differ, or breaks a line.
    QTest::addRow("marks, zero widths, separators")
            << QStringLiteral("\u200a\u200b\u200d\u200e\u200f\u2010\u061b\u061c\u2027\u2028\u2029")
            << QStringLiteral("\u200a\\u200b\\u200d\\u200e\\u200f\u2010\u061b\\u061c\u2027\\u2028"
                              "\\u2029");
    QTest::addRow("backslash and emoji stay")
            << QStringLiteral("\\x1b \U0001F600") << QStringLiteral("\\x1b \U0001F600");
}

void NetopGetUnitsTest::printable()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(::printable(text), shown);
}

void NetopGetUnitsTest::capped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("shown");

    QTest::addRow("shorter") << QStringLiteral("abc") << 5 << QStringLiteral("abc");
    QTest::addRow("exactly") << QStringLiteral("abcde") << 5 << QStringLiteral("abcde");
    QTest::addRow("longer") << QStringLiteral("abcdefgh") << 5
                            << QStringLiteral("abcde... [3 more characters]");
    QTest::addRow("surrogate pair at the cut") << QStringLiteral("abcd\U0001F600fg") << 5
                                               << QStringLiteral("abcd... [4 more characters]");
}

void NetopGetUnitsTest::capped()
{
    QFETCH(QString, text);
    QFETCH(int, limit);
    QFETCH(QString, shown);
    QCOMPARE(::capped(text, limit), shown);
}

void NetopGetUnitsTest::fileNameFromUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name");

    const auto row = [](const char *name, const char *url, const QString &saved) {
        QTest::newRow(name) << QString::fromUtf8(url) << saved;
    };
    row("plain", "http://h/dir/file.tar.gz", QStringLiteral("file.tar.gz"));
    row("query and fragment", "http://h/f.txt?x=1#y", QStringLiteral("f.txt"));
    row("directory", "http://h/dir/", QStringLiteral("index.html"));
    row("root", "http://h/", QStringLiteral("index.html"));
    row("no path", "http://h", QStringLiteral("index.html"));
    row("dot-dot", "http://h/a/..", QStringLiteral("index.html"));
    row("encoded dot-dot", "http://h/a/%2E%2E", QStringLiteral("index.html"));
    row("space and UTF-8", "http://h/caf%C3%A9%20menu.txt", QStringLiteral("caf\u00e9 menu.txt"));
    row("typed Unicode", "http://h/\xc3\xbc.txt", QStringLiteral("\u00fc.txt"));
    row("emoji", "http://h/%F0%9F%98%80.png", QStringLiteral("\U0001F600.png"));
    row("newline", "http://h/a%0Ab", QStringLiteral("a%0Ab"));
    row("tab", "http://h/a%09b", QStringLiteral("a%09b"));
    row("NUL", "http://h/a%00b", QStringLiteral("a%00b"));
    row("escape sequence", "http://h/a%1B%5B2Kb", QStringLiteral("a%1B[2Kb"));
    row("DEL", "http://h/a%7Fb", QStringLiteral("a%7Fb"));
    row("C1", "http://h/%C2%9Bx", QStringLiteral("%C2%9Bx"));
    row("right-to-left override", "http://h/evil%E2%80%AEtxt.exe",
        QStringLiteral("evil%E2%80%AEtxt.exe"));
    row("isolate", "http://h/%E2%81%A6x", QStringLiteral("%E2%81%A6x"));
    row("right-to-left mark", "http://h/%E2%80%8Fx", QStringLiteral("%E2%80%8Fx"));
    row("zero width space", "http://h/a%E2%80%8Bb", QStringLiteral("a%E2%80%8Bb"));
    row("encoded slash", "http://h/a%2Fb", QStringLiteral("a%2Fb"));
    row("not UTF-8", "http://h/%FF%FEx.bin", QStringLiteral("%FF%FEx.bin"));
    row("overlong slash", "http://h/%C0%AFx", QStringLiteral("%C0%AFx"));
    row("surrogate", "http://h/%ED%A0%80x", QStringLiteral("%ED%A0%80x"));
    row("cut-off sequence", "http://h/x%E2%80", QStringLiteral("x%E2%80"));
}

void NetopGetUnitsTest::fileNameFromUrl()
{
    QFETCH(QString, url);
    QFETCH(QString, name);
    QCOMPARE(::fileNameFromUrl(url), name);
}

void NetopGetUnitsTest::fileNameFromDisposition_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QString>("name"); // empty: none offered

    QTest::addRow("token") << QByteArray("attachment; filename=report.pdf")
                           << QStringLiteral("report.pdf");
    QTest::addRow("quoted, with escapes")
            << QByteArray("attachment; filename=\"a \\\"b\\\"; c.txt\"")
            << QStringLiteral("a \"b\"; c.txt");
    QTest::addRow("filename* wins") << QByteArray(
            "attachment; filename=\"plain.txt\"; filename*=UTF-8''%E2%82%AC%20rates.txt")
                                    << QStringLiteral("\u20ac rates.txt");
    QTest::addRow("ISO-8859-1") << QByteArray("inline; filename*=iso-8859-1'en'%E9t%E9.txt")
                                << QStringLiteral("\u00e9t\u00e9.txt");
    QTest::addRow("unknown charset falls back")
            << QByteArray("attachment; filename*=koi8-r''%C1; filename=b.txt")
            << QStringLiteral("b.txt");
    // The server names a file, never where it goes.
    QTest::addRow("directory part")
            << QByteArray("attachment; filename=\"../../.bashrc\"") << QStringLiteral(".bashrc");
    QTest::addRow("absolute path")
            << QByteArray("attachment; filename=/etc/passwd") << QStringLiteral("passwd");
    QTest::addRow("backslashes") << QByteArray("attachment; filename*=UTF-8''..%5C..%5Cx.exe")
                                 << QStringLiteral("x.exe");
    QTest::addRow("controls and bidi stay encoded")
            << QByteArray("attachment; filename*=UTF-8''a%0Ab%E2%80%AEtxt.exe")
            << QStringLiteral("a%0Ab%E2%80%AEtxt.exe");
    QTest::addRow("not UTF-8") << QByteArray("attachment; filename=\"\xff.bin\"")
                               << QStringLiteral("%FF.bin");
    QTest::addRow("dot dot") << QByteArray("attachment; filename=\"..\"") << QString();
    QTest::addRow("ends in a slash") << QByteArray("attachment; filename=\"dir/\"") << QString();
    QTest::addRow("empty") << QByteArray("attachment; filename=\"\"") << QString();
    QTest::addRow("none") << QByteArray("inline") << QString();
    QTest::addRow("no field") << QByteArray() << QString();
}

void NetopGetUnitsTest::fileNameFromDisposition()
{
    QFETCH(QByteArray, field);
    QFETCH(QString, name);
    QCOMPARE(::fileNameFromDisposition(field), name);
}

void NetopGetUnitsTest::serverFileName_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QString>("name"); // empty: none, or refused

    const auto add = [](const char *row, const QByteArray &filename, const char *name) {
        QTest::addRow("%s", row) << "attachment; filename=\"" + filename + '"'
                                 << QString::fromUtf8(name);
    };
    add("plain", "report.pdf", "report.pdf");
    add("dot file", ".bashrc", "_bashrc");
    add("dots", "...x", "___x");
    add("a dot inside", "a.tar.gz", "a.tar.gz");
    add("the tool's partial file", ".f.iso.netop-get.part", "_f.iso.netop-get.part");
    add("the tool's temporary file", ".netop-get-0123456789.part", "_netop-get-0123456789.part");
    add("device", "CON", "_CON");
    add("device with an extension", "nul.txt", "_nul.txt");
    add("device in any case", "Lpt9.log", "_Lpt9.log");
    add("no device", "CONSOLE.txt", "CONSOLE.txt");
    add("no device either", "COM10", "COM10");
    add("escape", "a\x1b[2Jb", "");
    add("tab", "a\tb", "");
    add("not UTF-8", "\xff.bin", "");
    add("directory part of a dot file", "x/.profile", "_profile");
    QTest::addRow("bidi override")
            << QByteArray("attachment; filename*=UTF-8''a%E2%80%AEb.exe") << QString();
    QTest::addRow("zero width") << QByteArray("attachment; filename*=UTF-8''a%E2%80%8Bb")
                                << QString();
    QTest::addRow("none") << QByteArray("inline") << QString();
}

void NetopGetUnitsTest::serverFileName()
{
    QFETCH(QByteArray, field);
    QFETCH(QString, name);
    QCOMPARE(::serverFileName(field), name);
}

void NetopGetUnitsTest::nameProblem_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("problem"); // part of it; empty: none

    // The test's directories lie there; 255 on most file systems.
    const int limit =
            int(::pathconf(QFile::encodeName(QDir::tempPath()).constData(), _PC_NAME_MAX));
    QVERIFY(limit > 2);
    const QString tooLong = QStringLiteral("%1 bytes long, longer than the %2")
                                    .arg(QString::number(limit + 1), QString::number(limit));
    QTest::addRow("at the limit") << QString(limit, QLatin1Char('a')) << QString();
    QTest::addRow("one byte past") << QString(limit + 1, QLatin1Char('a')) << tooLong;
    // Bytes count, not characters.
    QTest::addRow("two-byte characters past")
            << QString(limit - 1, QLatin1Char('a')) + QChar(0xe9) << tooLong;
    QTest::addRow("lone surrogate")
            << QStringLiteral("a") + QChar(0xd800) << QStringLiteral("cannot be written");
    QTest::addRow("NUL") << QString::fromLatin1("a\0b", 3) << QStringLiteral("cannot be written");
}

void NetopGetUnitsTest::nameProblem()
{
    QFETCH(QString, name);
    QFETCH(QString, problem);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString found = ::nameProblem(dir.path(), name);
    QVERIFY2(found.contains(problem), qPrintable(found));
    QCOMPARE(found.isEmpty(), problem.isEmpty());
}

void NetopGetUnitsTest::seconds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("ms");
    QTest::addRow("whole") << QStringLiteral("30") << 30000;
    QTest::addRow("zero") << QStringLiteral("0") << 0;
    QTest::addRow("fraction") << QStringLiteral("2.5") << 2500;
    QTest::addRow("milliseconds") << QStringLiteral("0.125") << 125;
    QTest::addRow("24 days") << QStringLiteral("2073600") << 2073600000;
    QTest::addRow("past 24 days") << QStringLiteral("2073601") << -1;
    QTest::addRow("negative") << QStringLiteral("-1") << -1;
    QTest::addRow("exponent") << QStringLiteral("1e3") << -1;
    QTest::addRow("four decimals") << QStringLiteral("1.0001") << -1;
    QTest::addRow("unit") << QStringLiteral("30s") << -1;
    QTest::addRow("empty") << QString() << -1;
    QTest::addRow("huge") << QStringLiteral("99999999999999999999") << -1;
}

void NetopGetUnitsTest::seconds()
{
    QFETCH(QString, text);
    QFETCH(int, ms);
    QCOMPARE(parseSeconds(text), ms);
}

void NetopGetUnitsTest::authorization_data()
{
    QTest::addColumn<QString>("user"); // -u USER:PASSWORD; empty: none
    QTest::addColumn<QByteArray>("netrc"); // empty: no --netrc
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("expected"); // user:password, before base64

    const QByteArray netrc = "machine h login bob password hunter2\n"
                             "machine h login carol password c4rol\n"
                             "default login anon password guest\n";
    QTest::addRow("-u") << QStringLiteral("alice:pw") << QByteArray()
                        << QStringLiteral("http://h/f") << QByteArray("alice:pw");
    QTest::addRow("-u with an empty password")
            << QStringLiteral("alice:") << QByteArray() << QStringLiteral("http://h/f")
            << QByteArray("alice:");
    QTest::addRow("-u wins over the netrc")
            << QStringLiteral("alice:pw") << netrc << QStringLiteral("http://h/f")
            << QByteArray("alice:pw");
    QTest::addRow("netrc, host") << QString() << netrc << QStringLiteral("http://H/f")
                                 << QByteArray("bob:hunter2");
    QTest::addRow("netrc, the URL's user")
            << QString() << netrc << QStringLiteral("http://carol@h/f")
            << QByteArray("carol:c4rol");
    QTest::addRow("netrc, default")
            << QString() << netrc << QStringLiteral("http://other/f") << QByteArray("anon:guest");
    QTest::addRow("the URL's own password wins over the netrc")
            << QString() << netrc << QStringLiteral("http://x:p%40ss@h/f") << QByteArray("x:p@ss");
    QTest::addRow("-u wins over the URL's password")
            << QStringLiteral("alice:pw") << QByteArray() << QStringLiteral("http://x:y@h/f")
            << QByteArray("alice:pw");
    QTest::addRow("nothing") << QString() << QByteArray() << QStringLiteral("http://h/f")
                             << QByteArray();
}

void NetopGetUnitsTest::authorization()
{
    QFETCH(QString, user);
    QFETCH(QByteArray, netrc);
    QFETCH(QString, url);
    QFETCH(QByteArray, expected);

    Credentials credentials;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (!user.isEmpty()) {
        const int colon = int(user.indexOf(QLatin1Char(':')));
        credentials.setUser(user.left(colon), user.mid(colon + 1));
    }
    if (!netrc.isEmpty()) {
        QFile file(dir.filePath(QStringLiteral("netrc")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(netrc);
        file.close();
        QCOMPARE(credentials.loadNetrc(file.fileName()), QString());
    }
    QCOMPARE(credentials.authorization(QUrl(url)),
             expected.isEmpty() ? QByteArray() : "Basic " + expected.toBase64());
    // A missing file has no entries; a FIFO or a directory is refused, unread.
    Credentials other;
    QCOMPARE(other.loadNetrc(dir.filePath(QStringLiteral("missing"))), QString());
    QVERIFY(!other.loadNetrc(dir.path()).isEmpty());
}

void NetopGetUnitsTest::blankSecrets_data()
{
    QTest::addColumn<QStringList>("arguments"); // without the program's name
    QTest::addColumn<QStringList>("blanked");

    const QString url = QStringLiteral("http://h/f");
    QTest::addRow("-u USER:PASSWORD")
            << QStringList {QStringLiteral("-u"), QStringLiteral("alice:s3cr:t"), url}
            << QStringList {QStringLiteral("-u"), QStringLiteral("alice:      "), url};
    QTest::addRow("-uUSER:PASSWORD") << QStringList {QStringLiteral("-ualice:pw"), url}
                                     << QStringList {QStringLiteral("-ualice:  "), url};
    QTest::addRow("cluster") << QStringList {QStringLiteral("-qu"), QStringLiteral("a:pw"), url}
                             << QStringList {QStringLiteral("-qu"), QStringLiteral("a:  "), url};
    QTest::addRow("--user=") << QStringList {QStringLiteral("--user=a:pw"), url}
                             << QStringList {QStringLiteral("--user=a:  "), url};
    QTest::addRow("--user") << QStringList {QStringLiteral("--user"), QStringLiteral("a:pw"), url}
                            << QStringList {QStringLiteral("--user"), QStringLiteral("a:  "), url};
    QTest::addRow("user alone") << QStringList {QStringLiteral("-u"), QStringLiteral("alice"), url}
                                << QStringList {QStringLiteral("-u"), QStringLiteral("alice"), url};
    QTest::addRow("URL") << QStringList {QStringLiteral("http://a:p%40w@h:80/f?x=y:z@w")}
                         << QStringList {QStringLiteral("http://a:     @h:80/f?x=y:z@w")};
    // A token in a header is as secret as a password.
    QTest::addRow("-H") << QStringList {QStringLiteral("-H"),
                                        QStringLiteral("Authorization: Bearer t0k"), url}
                        << QStringList {QStringLiteral("-H"),
                                        QStringLiteral("Authorization:           "), url};
    QTest::addRow("--pass") << QStringList {QStringLiteral("--pass"), QStringLiteral("s3cr:t"), url}
                            << QStringList {QStringLiteral("--pass"), QStringLiteral("      "),
                                            url};
    QTest::addRow("--pass=") << QStringList {QStringLiteral("--pass=pw"), url}
                             << QStringList {QStringLiteral("--pass=  "), url};
    QTest::addRow("--header=") << QStringList {QStringLiteral("--header=X-Key:k1"), url}
                               << QStringList {QStringLiteral("--header=X-Key:  "), url};
    QTest::addRow("-Hvalue in a cluster") << QStringList {QStringLiteral("-qHX:y"), url}
                                          << QStringList {QStringLiteral("-qHX: "), url};
    QTest::addRow("proxy with a password")
            << QStringList {QStringLiteral("-x"), QStringLiteral("http://p:s3@proxy:3128"), url}
            << QStringList {QStringLiteral("-x"), QStringLiteral("http://p:  @proxy:3128"), url};
    QTest::addRow("--proxy=") << QStringList {QStringLiteral("--proxy=http://p:s3@proxy"), url}
                              << QStringList {QStringLiteral("--proxy=http://p:  @proxy"), url};
    // Values of other options are no passwords, even when they look like one.
    QTest::addRow("a value that looks like -u")
            << QStringList {QStringLiteral("-O"), QStringLiteral("-u"), QStringLiteral("x:y"), url}
            << QStringList {QStringLiteral("-O"), QStringLiteral("-u"), QStringLiteral("x:y"), url};
    QTest::addRow("after --") << QStringList {QStringLiteral("--"), QStringLiteral("-u"),
                                              QStringLiteral("x:y")}
                              << QStringList {QStringLiteral("--"), QStringLiteral("-u"),
                                              QStringLiteral("x:y")};
}

void NetopGetUnitsTest::blankSecrets()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, blanked);

    QList<QByteArray> storage {QByteArrayLiteral("netop-get")};
    for (const QString &argument : qAsConst(arguments))
        storage << argument.toUtf8();
    std::vector<char *> argv;
    for (QByteArray &argument : storage)
        argv.push_back(argument.data());
    ::blankSecrets(int(argv.size()), argv.data());
    QStringList result;
    for (size_t i = 1; i < argv.size(); ++i)
        result << QString::fromUtf8(argv[i]);
    QCOMPARE(result, blanked);
}

void NetopGetUnitsTest::retryAfter_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("seconds"); // -1: not a Retry-After value

    QTest::addRow("seconds") << QByteArray("120") << 120;
    QTest::addRow("zero") << QByteArray("0") << 0;
    QTest::addRow("blanks around") << QByteArray(" 7 ") << 7;
    QTest::addRow("leading zeros") << QByteArray("0000000000012") << 12;
    QTest::addRow("at the cap") << QByteArray("300") << 300;
    QTest::addRow("past the cap") << QByteArray("301") << 300;
    QTest::addRow("huge") << QByteArray("99999999999999999999999") << 300;
    QTest::addRow("negative") << QByteArray("-5") << -1;
    QTest::addRow("plus sign") << QByteArray("+5") << -1;
    QTest::addRow("fraction") << QByteArray("1.5") << -1;
    QTest::addRow("empty") << QByteArray() << -1;
    QTest::addRow("words") << QByteArray("soon") << -1;
    // "Now" is Thursday, 15 January 2026, 12:00:00 UTC.
    QTest::addRow("date, a minute ahead") << QByteArray("Thu, 15 Jan 2026 12:01:00 GMT") << 60;
    QTest::addRow("date, in the past") << QByteArray("Thu, 15 Jan 2026 11:00:00 GMT") << 0;
    QTest::addRow("date, long past") << QByteArray("Sun, 06 Nov 1994 08:49:37 GMT") << 0;
    QTest::addRow("date, a day ahead") << QByteArray("Fri, 16 Jan 2026 12:00:00 GMT") << 300;
    QTest::addRow("date, RFC 850") << QByteArray("Thursday, 15-Jan-26 12:00:30 GMT") << 30;
    QTest::addRow("date, RFC 850, 51 years ahead is past")
            << QByteArray("Thursday, 15-Jan-77 12:00:30 GMT") << 0;
    QTest::addRow("date, asctime") << QByteArray("Thu Jan 15 12:00:45 2026") << 45;
    QTest::addRow("date, asctime, one-digit day") << QByteArray("Sat Jan  3 12:00:00 2026") << 0;
    QTest::addRow("date, other zone") << QByteArray("Thu, 15 Jan 2026 12:01:00 +0000") << -1;
    QTest::addRow("date, no such day") << QByteArray("Thu, 31 Feb 2026 12:01:00 GMT") << -1;
    QTest::addRow("date, bad time") << QByteArray("Thu, 15 Jan 2026 25:01:00 GMT") << -1;
    QTest::addRow("date, lower-case month") << QByteArray("Thu, 15 jan 2026 12:01:00 GMT") << -1;
    QTest::addRow("date, cut short") << QByteArray("Thu, 15 Jan 2026") << -1;
}

void NetopGetUnitsTest::retryAfter()
{
    QFETCH(QByteArray, value);
    QFETCH(int, seconds);
    const QDateTime now(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC);
    QCOMPARE(RetryAfter::seconds(value, now), seconds);
}

void NetopGetUnitsTest::headerLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("name"); // empty: refused
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("error"); // part of it

    QTest::addRow("plain") << QStringLiteral("X-Token: abc") << QByteArray("X-Token")
                           << QByteArray("abc") << QString();
    QTest::addRow("no blank") << QStringLiteral("Accept:text/plain") << QByteArray("Accept")
                              << QByteArray("text/plain") << QString();
    QTest::addRow("blanks around the value")
            << QStringLiteral("X-A: \t two words \t") << QByteArray("X-A")
            << QByteArray("two words") << QString();
    QTest::addRow("colon in the value")
            << QStringLiteral("Authorization: Bearer a:b") << QByteArray("Authorization")
            << QByteArray("Bearer a:b") << QString();
    QTest::addRow("empty value") << QStringLiteral("X-Empty:") << QByteArray("X-Empty")
                                 << QByteArray() << QString();
    QTest::addRow("UTF-8 value") << QStringLiteral("X-Name: J\u00fcrgen") << QByteArray("X-Name")
                                 << QByteArray("J\xc3\xbcrgen") << QString();
    QTest::addRow("token punctuation")
            << QStringLiteral("!#$%&'*+-.^_`|~: v") << QByteArray("!#$%&'*+-.^_`|~")
            << QByteArray("v") << QString();
    QTest::addRow("no colon") << QStringLiteral("X-Token abc") << QByteArray() << QByteArray()
                              << QStringLiteral("'Name: value'");
    QTest::addRow("empty name") << QStringLiteral(": abc") << QByteArray() << QByteArray()
                                << QStringLiteral("name is empty");
    QTest::addRow("blank before the colon") << QStringLiteral("X-Token : abc") << QByteArray()
                                            << QByteArray() << QStringLiteral("may hold only");
    QTest::addRow("blank in the name") << QStringLiteral("X Token: abc") << QByteArray()
                                       << QByteArray() << QStringLiteral("may hold only");
    QTest::addRow("separator in the name") << QStringLiteral("X(1): abc") << QByteArray()
                                           << QByteArray() << QStringLiteral("may hold only");
    QTest::addRow("non-ASCII name") << QStringLiteral("N\u00e4me: v") << QByteArray()
                                    << QByteArray() << QStringLiteral("may hold only");
    QTest::addRow("CRLF injection") << QStringLiteral("X-A: 1\r\nX-Injected: 2") << QByteArray()
                                    << QByteArray() << QStringLiteral("line break");
    QTest::addRow("LF in the value") << QStringLiteral("X-A: 1\n2") << QByteArray() << QByteArray()
                                     << QStringLiteral("line break");
    QTest::addRow("CR in the name") << QStringLiteral("X\r: 1") << QByteArray() << QByteArray()
                                    << QStringLiteral("line break");
    QTest::addRow("NUL") << QString::fromLatin1("X-A: a\0b", 8) << QByteArray() << QByteArray()
                         << QStringLiteral("NUL");
    QTest::addRow("escape in the value") << QStringLiteral("X-A: a\x1b[2Kb") << QByteArray()
                                         << QByteArray() << QStringLiteral("control character");
    QTest::addRow("DEL in the value") << QStringLiteral("X-A: a\x7f") << QByteArray()
                                      << QByteArray() << QStringLiteral("control character");
    // A second Content-Length or a Transfer-Encoding would let the server read
    // another request than the one sent.
    QTest::addRow("Host") << QStringLiteral("host: example.org") << QByteArray() << QByteArray()
                          << QStringLiteral("host frames the request");
    QTest::addRow("Content-Length") << QStringLiteral("Content-Length: 0") << QByteArray()
                                    << QByteArray() << QStringLiteral("frames the request");
    QTest::addRow("Transfer-Encoding, removed")
            << QStringLiteral("Transfer-Encoding:") << QByteArray() << QByteArray()
            << QStringLiteral("frames the request");
    QTest::addRow("TE") << QStringLiteral("TE: trailers") << QByteArray() << QByteArray()
                        << QStringLiteral("frames the request");
}

void NetopGetUnitsTest::headerLine()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, value);
    QFETCH(QString, error);

    const HeaderLine line = HeaderLine::parse(text);
    QCOMPARE(line.name, name);
    QCOMPARE(line.value, value);
    QVERIFY2(line.error.contains(error), qPrintable(line.error));
    QCOMPARE(line.error.isEmpty(), error.isEmpty());
}

void NetopGetUnitsTest::parseSize_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("bytes"); // -1: refused

    QTest::addRow("zero") << QStringLiteral("0") << qint64(0);
    QTest::addRow("bytes") << QStringLiteral("500") << qint64(500);
    QTest::addRow("K") << QStringLiteral("10K") << qint64(10240);
    QTest::addRow("k") << QStringLiteral("10k") << qint64(10240);
    QTest::addRow("M") << QStringLiteral("20M") << qint64(20) * 1024 * 1024;
    QTest::addRow("g") << QStringLiteral("1g") << (qint64(1) << 30);
    QTest::addRow("largest") << QStringLiteral("9223372036854775807")
                             << std::numeric_limits<qint64>::max();
    QTest::addRow("largest in G") << QStringLiteral("8589934591G") << (qint64(8589934591) << 30);
    QTest::addRow("one past, in bytes") << QStringLiteral("9223372036854775808") << qint64(-1);
    QTest::addRow("one past, in G") << QStringLiteral("8589934592G") << qint64(-1);
    QTest::addRow("negative") << QStringLiteral("-1") << qint64(-1);
    QTest::addRow("plus sign") << QStringLiteral("+1") << qint64(-1);
    QTest::addRow("fraction") << QStringLiteral("1.5M") << qint64(-1);
    QTest::addRow("empty") << QString() << qint64(-1);
    QTest::addRow("suffix only") << QStringLiteral("K") << qint64(-1);
    QTest::addRow("two letters") << QStringLiteral("10KB") << qint64(-1);
    QTest::addRow("T") << QStringLiteral("10T") << qint64(-1);
    QTest::addRow("blank") << QStringLiteral(" 10") << qint64(-1);
    QTest::addRow("other digits") << QStringLiteral("\u0661\u0660") << qint64(-1);
}

void NetopGetUnitsTest::parseSize()
{
    QFETCH(QString, text);
    QFETCH(qint64, bytes);
    QCOMPARE(::parseSize(text), bytes);
}

void NetopGetUnitsTest::netrc_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("login"); // asked for; empty: any
    QTest::addColumn<QString>("foundLogin"); // empty: no entry
    QTest::addColumn<QString>("password");

    const QString h = QStringLiteral("h.example");
    QTest::addRow("one line") << QByteArray("machine h.example login alice password s3cret") << h
                              << QString() << QStringLiteral("alice") << QStringLiteral("s3cret");
    QTest::addRow("lines, tabs, CRLF")
            << QByteArray("machine h.example\r\n\tlogin alice\r\n\tpassword s3cret\r\n") << h
            << QString() << QStringLiteral("alice") << QStringLiteral("s3cret");
    QTest::addRow("other host") << QByteArray("machine other login bob password x") << h
                                << QString() << QString() << QString();
    QTest::addRow("host case") << QByteArray("machine H.Example login alice password p") << h
                               << QString() << QStringLiteral("alice") << QStringLiteral("p");
    QTest::addRow("default") << QByteArray("machine other login bob password x\n"
                                           "default login anon password guest")
                             << h << QString() << QStringLiteral("anon") << QStringLiteral("guest");
    QTest::addRow("machine wins over an earlier default")
            << QByteArray("default login anon password guest\n"
                          "machine h.example login alice password p")
            << h << QString() << QStringLiteral("alice") << QStringLiteral("p");
    QTest::addRow("first of two") << QByteArray("machine h.example login a password 1\n"
                                                "machine h.example login b password 2")
                                  << h << QString() << QStringLiteral("a") << QStringLiteral("1");
    QTest::addRow("by login") << QByteArray("machine h.example login a password 1\n"
                                            "machine h.example login b password 2")
                              << h << QStringLiteral("b") << QStringLiteral("b")
                              << QStringLiteral("2");
    QTest::addRow("account ignored")
            << QByteArray("machine h.example login a account acct password 1") << h << QString()
            << QStringLiteral("a") << QStringLiteral("1");
    QTest::addRow("comment lines") << QByteArray("# machine h.example login evil password evil\n"
                                                 "machine h.example login a password 1 # a note\n")
                                   << h << QString() << QStringLiteral("a") << QStringLiteral("1");
    QTest::addRow("comment ends at its line")
            << QByteArray("machine h.example # login evil password evil\nlogin a password 1") << h
            << QString() << QStringLiteral("a") << QStringLiteral("1");
    QTest::addRow("macdef skipped") << QByteArray("machine other login bob password x\n"
                                                  "macdef init\n"
                                                  "machine h.example login evil password evil\n"
                                                  "cd /pub\n"
                                                  "\n"
                                                  "machine h.example login a password 1\n")
                                    << h << QString() << QStringLiteral("a") << QStringLiteral("1");
    QTest::addRow("macdef to the end")
            << QByteArray("macdef init\nmachine h.example login evil password evil\n") << h
            << QString() << QString() << QString();
    QTest::addRow("login after a macro belongs to no entry")
            << QByteArray("machine h.example password 1 macdef m\nx\n\nlogin evil") << h
            << QString() << QString() << QStringLiteral("1");
    QTest::addRow("quoted password")
            << QByteArray("machine h.example login a password \"two words \\\"q\\\" \\\\\"") << h
            << QString() << QStringLiteral("a") << QStringLiteral("two words \"q\" \\");
    QTest::addRow("password missing at the end")
            << QByteArray("machine h.example login a password") << h << QString()
            << QStringLiteral("a") << QString();
    QTest::addRow("credentials before any machine")
            << QByteArray("login evil password evil\nmachine h.example login a") << h << QString()
            << QStringLiteral("a") << QString();
    // A value is the next token, whatever it starts with: the entry keeps its
    // own password, and the next machine's do not fill it.
    QTest::addRow("password that starts with #")
            << QByteArray("machine h.example login carol password #carolpw\n"
                          "machine other login bob password b0b\n")
            << h << QString() << QStringLiteral("carol") << QStringLiteral("#carolpw");
    QTest::addRow("login and machine that start with #")
            << QByteArray("machine #h login #me password p") << QStringLiteral("#h") << QString()
            << QStringLiteral("#me") << QStringLiteral("p");
    QTest::addRow("# after a value starts a comment")
            << QByteArray("machine h.example login a #login evil\npassword 1") << h << QString()
            << QStringLiteral("a") << QStringLiteral("1");
    QTest::addRow("quoted, escapes, with #")
            << QByteArray("machine h.example login \"a b\" password \"#x\\ty\\n\"") << h
            << QString() << QStringLiteral("a b") << QStringLiteral("#x\ty\n");
    QTest::addRow("macdef whose name starts with #")
            << QByteArray("macdef #m\nmachine h.example login evil password evil\n\n"
                          "machine h.example login a password 1")
            << h << QString() << QStringLiteral("a") << QStringLiteral("1");
    QTest::addRow("default with a # password")
            << QByteArray("default login anon password #guest") << h << QString()
            << QStringLiteral("anon") << QStringLiteral("#guest");
    QTest::addRow("empty") << QByteArray() << h << QString() << QString() << QString();
    QTest::addRow("binary") << QByteArray("\0\xff machine\0", 11) << h << QString() << QString()
                            << QString();
}

void NetopGetUnitsTest::netrc()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, host);
    QFETCH(QString, login);
    QFETCH(QString, foundLogin);
    QFETCH(QString, password);

    const Netrc netrc = Netrc::parse(text);
    const Netrc::Entry *entry = netrc.find(host, login);
    if (foundLogin.isEmpty() && password.isEmpty()) {
        QVERIFY2(!entry, entry ? qPrintable(entry->login) : "");
        return;
    }
    QVERIFY(entry);
    QCOMPARE(entry->login, foundLogin);
    QCOMPARE(entry->password, password);
}

// curl warns about a netrc file that others can read; so does the tool.
void NetopGetUnitsTest::netrcPermissions()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("netrc")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("machine h login a password p\n");
    file.close();
    for (const auto &[mode, warned] : {std::make_pair(0600, false), std::make_pair(0640, true),
                                       std::make_pair(0604, true), std::make_pair(0400, false)}) {
        QCOMPARE(::chmod(QFile::encodeName(file.fileName()).constData(), mode_t(mode)), 0);
        Credentials credentials;
        QString warning;
        QCOMPARE(credentials.loadNetrc(file.fileName(), &warning), QString());
        QCOMPARE(warning.isEmpty(), !warned);
        if (warned)
            QVERIFY2(warning.contains(QLatin1String("readable by other users")),
                     qPrintable(warning));
        QCOMPARE(credentials.authorization(QUrl(QStringLiteral("http://h/"))),
                 "Basic " + QByteArray("a:p").toBase64());
    }
}

// Every option of the table is known to the parser, listed by --help, offered
// by the completion, and its secret blanked in every form.
void NetopGetUnitsTest::optionTable()
{
    const QString help = helpText();
    const QString completion = OptionTable::bashCompletion(QStringLiteral("netop-get"));
    const QString valueCases = completion.left(completion.indexOf(QLatin1String("esac")));
    // Options first, the prose after.
    QVERIFY(help.indexOf(QLatin1String("Options:\n"))
            < help.indexOf(QLatin1String("Exit status:")));
    QVERIFY(help.indexOf(QLatin1String("Options:\n"))
            < help.indexOf(QLatin1String("Downloads URL")));
    int count = 0;
    for (auto option = OptionTable::begin(); option != OptionTable::end(); ++option, ++count) {
        const QString longName = QStringLiteral("--") + QLatin1String(option->longName);
        const QString shortName = option->shortName
                ? QStringLiteral("-") + QLatin1Char(option->shortName)
                : QString();
        const QString listed =
                (shortName.isEmpty() ? QString() : shortName + QStringLiteral(", ")) + longName;
        QVERIFY2(help.contains(QStringLiteral("\n  ") + listed + QLatin1Char(' '))
                         || help.contains(QStringLiteral("\n  ") + listed + QLatin1Char('\n')),
                 qPrintable(listed));
        const QRegularExpression word(QStringLiteral("(^|[ '|])")
                                              + QRegularExpression::escape(longName)
                                              + QStringLiteral("($|[ '|)])"),
                                      QRegularExpression::MultilineOption);
        QVERIFY2(completion.contains(word), qPrintable(longName));
        // A value's completion is chosen in the case of the word before it.
        QCOMPARE(valueCases.contains(word), option->valueName != nullptr);

        QStringList arguments {QStringLiteral("netop-get"), longName};
        if (option->valueName)
            arguments << QStringLiteral("v:s3cret");
        arguments << QStringLiteral("http://h/f");
        const Options parsed = parseOptions(arguments);
        QVERIFY2(!parsed.error.contains(QLatin1String("nknown option")), qPrintable(parsed.error));

        if (!option->valueName)
            continue;
        const bool secret = option->secret != OptionTable::Secret::None;
        QList<QByteArray> forms {longName.toUtf8() + "=v:s3cret"};
        if (!shortName.isEmpty())
            forms << shortName.toUtf8() + "v:s3cret";
        for (QByteArray form : forms) {
            char program[] = "netop-get";
            char *argv[] = {program, form.data(), nullptr};
            ::blankSecrets(2, argv);
            QCOMPARE(QByteArray(argv[1]).contains("s3cret"), !secret);
        }
        QByteArray separate = "v:s3cret";
        QByteArray name = longName.toUtf8();
        char program[] = "netop-get";
        char *argv[] = {program, name.data(), separate.data(), nullptr};
        ::blankSecrets(3, argv);
        QCOMPARE(QByteArray(argv[2]).contains("s3cret"), !secret);
    }
    QVERIFY(count > 20);
}

void NetopGetUnitsTest::hostAndPort_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("shown");

    QTest::addRow("port given") << QStringLiteral("http://127.0.0.1:8080/f")
                                << QStringLiteral("127.0.0.1:8080");
    QTest::addRow("http's port") << QStringLiteral("http://h/f") << QStringLiteral("h:80");
    QTest::addRow("https's port") << QStringLiteral("HTTPS://u:p@h/f") << QStringLiteral("h:443");
    QTest::addRow("IPv6") << QStringLiteral("http://[::1]:81/") << QStringLiteral("[::1]:81");
    QTest::addRow("international name")
            << QStringLiteral("https://b\u00fccher.de/") << QStringLiteral("xn--bcher-kva.de:443");
}

void NetopGetUnitsTest::hostAndPort()
{
    QFETCH(QString, url);
    QFETCH(QString, shown);
    QCOMPARE(::hostAndPort(url), shown);
}

void NetopGetUnitsTest::nameReservation()
{
    NameReservation names;
    const QString dir = QStringLiteral("out");
    QCOMPARE(names.reserve(dir, QStringLiteral("hello.txt")), QStringLiteral("hello.txt"));
    QCOMPARE(names.reserve(QStringLiteral("./out/"), QStringLiteral("hello.txt")),
             QStringLiteral("hello.txt.1"));
    QCOMPARE(names.reserve(dir, QStringLiteral("hello.txt")), QStringLiteral("hello.txt.2"));
    // A name that is a number of another one's takes the next free one.
    QCOMPARE(names.reserve(dir, QStringLiteral("hello.txt.1")), QStringLiteral("hello.txt.1.1"));
    QCOMPARE(names.reserve(dir, QStringLiteral("index.html")), QStringLiteral("index.html"));
    // Another directory is another place.
    QCOMPARE(names.reserve(QStringLiteral("elsewhere"), QStringLiteral("hello.txt")),
             QStringLiteral("hello.txt"));
}

// Domains are a matter of names: a cookie that an IP host sets stays with it.
void NetopGetUnitsTest::cookieJar()
{
    CookieJar jar;
    const auto set = [&jar](const char *url, const char *line) {
        jar.setCookiesFromUrl(QNetworkCookie::parseCookies(line), QUrl(QString::fromLatin1(url)));
    };
    const auto sent = [&jar](const char *url) {
        QStringList names;
        const QList<QNetworkCookie> cookies = jar.cookiesForUrl(QUrl(QString::fromLatin1(url)));
        for (const QNetworkCookie &cookie : cookies)
            names << QString::fromLatin1(cookie.name());
        names.sort();
        return names.join(QLatin1Char(' '));
    };
    set("http://127.0.0.2/", "a=1; Domain=.0.2");
    set("http://127.0.0.2/", "b=2; Domain=127.0.0.2");
    set("http://127.0.0.2/", "c=3");
    set("http://[::1]/", "d=4; Domain=.1");
    set("http://www.example.org/", "e=5; Domain=example.org");
    QCOMPARE(sent("http://127.3.0.2/"), QString());
    QCOMPARE(sent("http://127.0.0.2/"), QStringLiteral("a b c"));
    QCOMPARE(sent("http://[::1]/"), QStringLiteral("d"));
    QCOMPARE(sent("http://[1::1]/"), QString());
    // A name keeps the domain it names.
    QCOMPARE(sent("http://example.org/"), QStringLiteral("e"));
}

void NetopGetUnitsTest::proxyUrl_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("type"); // -1: refused
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");

    QTest::addRow("host and port") << QStringLiteral("proxy:3128") << int(QNetworkProxy::HttpProxy)
                                   << QStringLiteral("proxy") << 3128 << QString() << QString();
    QTest::addRow("http, curl's port")
            << QStringLiteral("http://proxy") << int(QNetworkProxy::HttpProxy)
            << QStringLiteral("proxy") << 1080 << QString() << QString();
    QTest::addRow("credentials") << QStringLiteral("http://u:p%40ss@proxy:8080/")
                                 << int(QNetworkProxy::HttpProxy) << QStringLiteral("proxy") << 8080
                                 << QStringLiteral("u") << QStringLiteral("p@ss");
    QTest::addRow("socks5") << QStringLiteral("socks5://127.0.0.1:9050")
                            << int(QNetworkProxy::Socks5Proxy) << QStringLiteral("127.0.0.1")
                            << 9050 << QString() << QString();
    QTest::addRow("socks5h") << QStringLiteral("SOCKS5H://[::1]") << int(QNetworkProxy::Socks5Proxy)
                             << QStringLiteral("::1") << 1080 << QString() << QString();
    QTest::addRow("https") << QStringLiteral("https://proxy") << -1 << QString() << 0 << QString()
                           << QString();
    QTest::addRow("a path") << QStringLiteral("http://proxy/x") << -1 << QString() << 0 << QString()
                            << QString();
    QTest::addRow("no host") << QStringLiteral("http://:8080") << -1 << QString() << 0 << QString()
                             << QString();
}

void NetopGetUnitsTest::proxyUrl()
{
    QFETCH(QString, text);
    QFETCH(int, type);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, user);
    QFETCH(QString, password);

    const ProxyUrl parsed = ProxyUrl::parse(text);
    QCOMPARE(parsed.error.isEmpty(), type >= 0);
    if (type < 0)
        return;
    QCOMPARE(int(parsed.proxy.type()), type);
    QCOMPARE(parsed.proxy.hostName(), host);
    QCOMPARE(int(parsed.proxy.port()), port);
    QCOMPARE(parsed.proxy.user(), user);
    QCOMPARE(parsed.proxy.password(), password);
}

void NetopGetUnitsTest::noProxy_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("covered");

    const QString list = QStringLiteral("example.org, .intra,127.0.0.1 [::1]");
    QTest::addRow("the name") << list << QStringLiteral("example.org") << true;
    QTest::addRow("below it") << list << QStringLiteral("www.EXAMPLE.org") << true;
    QTest::addRow("only a suffix") << list << QStringLiteral("badexample.org") << false;
    QTest::addRow("leading dot") << list << QStringLiteral("a.intra") << true;
    QTest::addRow("leading dot, the name") << list << QStringLiteral("intra") << true;
    QTest::addRow("address") << list << QStringLiteral("127.0.0.1") << true;
    QTest::addRow("another address") << list << QStringLiteral("127.0.0.2") << false;
    QTest::addRow("IPv6") << list << QStringLiteral("::1") << true;
    QTest::addRow("star") << QStringLiteral("*") << QStringLiteral("anything") << true;
    QTest::addRow("empty") << QString() << QStringLiteral("example.org") << false;
}

void NetopGetUnitsTest::noProxy()
{
    QFETCH(QString, list);
    QFETCH(QString, host);
    QFETCH(bool, covered);
    QCOMPARE(NoProxyList::parse(list).covers(host), covered);
    // A list added never uncovers a host.
    NoProxyList both = NoProxyList::parse(QStringLiteral("other.example"));
    both += NoProxyList::parse(list);
    QCOMPARE(both.covers(host), covered);
}

void NetopGetUnitsTest::checksum_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name"); // empty: refused
    QTest::addColumn<QByteArray>("hex");

    const QString sha1 = QStringLiteral("A9993E364706816ABA3E25717850C26C9CD0D89D");
    QTest::addRow("sha1, upper case") << QStringLiteral("SHA1=") + sha1 << QStringLiteral("sha1")
                                      << sha1.toLower().toLatin1();
    QTest::addRow("md5") << QStringLiteral("md5=900150983cd24fb0d6963f7d28e17f72")
                         << QStringLiteral("md5") << QByteArray("900150983cd24fb0d6963f7d28e17f72");
    QTest::addRow("no =") << QStringLiteral("sha1") << QString() << QByteArray();
    QTest::addRow("unknown") << QStringLiteral("crc32=00000000") << QString() << QByteArray();
    QTest::addRow("too short") << QStringLiteral("sha256=") + sha1 << QString() << QByteArray();
    QTest::addRow("not hex") << QStringLiteral("sha1=") + QString(40, QLatin1Char('x')) << QString()
                             << QByteArray();
}

void NetopGetUnitsTest::checksum()
{
    QFETCH(QString, text);
    QFETCH(QString, name);
    QFETCH(QByteArray, hex);

    Checksum checksum;
    const QString error = checksum.parse(text);
    QCOMPARE(error.isEmpty(), !name.isEmpty());
    if (name.isEmpty())
        return;
    QCOMPARE(checksum.name, name);
    QCOMPARE(checksum.hex, hex);
    // The digests of "abc": the name picks its algorithm.
    QCOMPARE(QCryptographicHash::hash("abc", checksum.algorithm).toHex(), hex);
}

void NetopGetUnitsTest::listLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("hex"); // empty: none
    QTest::addColumn<bool>("valid");

    const QByteArray md5 = "900150983cd24fb0d6963f7d28e17f72";
    const QString u = QStringLiteral("http://h/f");
    QTest::addRow("URL alone") << u << u << QByteArray() << true;
    QTest::addRow("URL and checksum")
            << u + QStringLiteral(" md5=") + QString::fromLatin1(md5) << u << md5 << true;
    QTest::addRow("tab, upper-case name")
            << u + QStringLiteral("\tMD5=") + QString::fromLatin1(md5.toUpper()) << u << md5
            << true;
    QTest::addRow("a blank that names no algorithm stays in the URL")
            << QStringLiteral("http://h/a b=c") << QStringLiteral("http://h/a b=c") << QByteArray()
            << true;
    const QString noBreak = u + QChar(0xa0) + QStringLiteral("md5=") + QString::fromLatin1(md5);
    QTest::addRow("a no-break space separates nothing")
            << noBreak << noBreak << QByteArray() << true;
    QTest::addRow("checksum of the wrong length")
            << u + QStringLiteral(" sha256=") + QString::fromLatin1(md5) << QString()
            << QByteArray() << false;
}

void NetopGetUnitsTest::listLine()
{
    QFETCH(QString, line);
    QFETCH(QString, url);
    QFETCH(QByteArray, hex);
    QFETCH(bool, valid);

    QString gotUrl;
    Checksum checksum;
    const QString error = splitListLine(line, &gotUrl, &checksum);
    QCOMPARE(error.isEmpty(), valid);
    if (!valid)
        return;
    QCOMPARE(gotUrl, url);
    QCOMPARE(checksum.hex, hex);
}

void NetopGetUnitsTest::retryPolicy_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("retryable");

    using D = DownloadDetails;
    QTest::addRow("refused") << int(D::ConnectionRefusedError) << 0 << true;
    QTest::addRow("host not found") << int(D::HostNotFoundError) << 0 << true;
    QTest::addRow("TLS") << int(D::TlsError) << 0 << true;
    QTest::addRow("body cut short after a 200") << int(D::ConnectionClosedError) << 200 << true;
    QTest::addRow("body longer than its length") << int(D::BadReplyError) << 200 << true;
    QTest::addRow("timeout") << int(D::InactivityTimeoutError) << 0 << true;
    QTest::addRow("timeout after the headers") << int(D::InactivityTimeoutError) << 200 << true;
    QTest::addRow("--max-time") << int(D::TransferTimeoutError) << 200 << true;
    for (const int status : {408, 429, 500, 502, 503, 504})
        QTest::addRow("%d", status) << int(D::HttpStatusError) << status << true;
    for (const int status : {301, 400, 401, 403, 404, 407, 410, 416, 451, 501, 505, 599})
        QTest::addRow("%d", status) << int(D::HttpStatusError) << status << false;
    // Nothing a new attempt mends.
    QTest::addRow("file error") << int(D::FileWriteError) << 200 << false;
    QTest::addRow("checksum") << int(D::ChecksumMismatchError) << 200 << false;
    QTest::addRow("size limit, even of a 503's page") << int(D::SizeLimitError) << 503 << false;
    QTest::addRow("insecure redirect") << int(D::InsecureRedirectError) << 302 << false;
    QTest::addRow("redirect loop") << int(D::RedirectLimitError) << 302 << false;
    QTest::addRow("a header that cannot be sent") << int(D::MisuseError) << 0 << false;
}

void NetopGetUnitsTest::retryPolicy()
{
    QFETCH(int, error);
    QFETCH(int, status);
    QFETCH(bool, retryable);
    QCOMPARE(RetryPolicy::isRetryable(DownloadDetails::Error(error), status), retryable);
}

void NetopGetUnitsTest::resumableCut_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("received");
    QTest::addColumn<QByteArray>("etag");
    QTest::addColumn<QByteArray>("lastModified");
    QTest::addColumn<QByteArray>("acceptRanges");
    QTest::addColumn<bool>("resumable");

    using D = DownloadDetails;
    const int cut = D::ConnectionClosedError;
    const QByteArray date = "Wed, 01 Jan 2020 00:00:00 GMT";
    QTest::addRow("cut, strong ETag, ranges") << cut << 200 << qint64(10) << QByteArray("\"v1\"")
                                              << QByteArray() << QByteArray("bytes") << true;
    QTest::addRow("stalled, Last-Modified, ranges")
            << int(D::InactivityTimeoutError) << 200 << qint64(10) << QByteArray() << date
            << QByteArray("none, Bytes") << true;
    QTest::addRow("a 206 names its ranges") << cut << 206 << qint64(10) << QByteArray("\"v1\"")
                                            << QByteArray() << QByteArray() << true;
    QTest::addRow("weak ETag only") << cut << 200 << qint64(10) << QByteArray("W/\"v1\"")
                                    << QByteArray() << QByteArray("bytes") << false;
    QTest::addRow("no ranges") << cut << 200 << qint64(10) << QByteArray("\"v1\"") << date
                               << QByteArray("none") << false;
    QTest::addRow("no body yet") << cut << 200 << qint64(0) << QByteArray("\"v1\"") << date
                                 << QByteArray("bytes") << false;
    QTest::addRow("no reply") << int(D::InactivityTimeoutError) << 0 << qint64(0) << QByteArray()
                              << QByteArray() << QByteArray() << false;
    // --max-time and a refused connection keep their meaning.
    QTest::addRow("--max-time") << int(D::TransferTimeoutError) << 200 << qint64(10)
                                << QByteArray("\"v1\"") << date << QByteArray("bytes") << false;
    QTest::addRow("refused") << int(D::ConnectionRefusedError) << 0 << qint64(0) << QByteArray()
                             << QByteArray() << QByteArray() << false;
}

void NetopGetUnitsTest::resumableCut()
{
    QFETCH(int, error);
    QFETCH(int, status);
    QFETCH(qint64, received);
    QFETCH(QByteArray, etag);
    QFETCH(QByteArray, lastModified);
    QFETCH(QByteArray, acceptRanges);
    QFETCH(bool, resumable);
    QCOMPARE(RetryPolicy::isResumableCut(DownloadDetails::Error(error), status, received, etag,
                                         lastModified, acceptRanges),
             resumable);
}

void NetopGetUnitsTest::retryDelays()
{
    QList<int> delays;
    for (int retry = 1; retry <= 8; ++retry)
        delays << RetryPolicy::delaySeconds(retry);
    QCOMPARE(delays, (QList<int> {1, 2, 4, 8, 16, 30, 30, 30}));
}

void NetopGetUnitsTest::progress_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QList<qint64>>("updates"); // received, total, received, total ...
    QTest::addColumn<QByteArray>("start"); // of the output
    QTest::addColumn<bool>("complete"); // the output shows 100%

    const int plain = ProgressReporter::Plain;
    const int terminal = ProgressReporter::Terminal;
    QTest::addRow("plain, refused: 0 of 0")
            << plain << false << QList<qint64> {0, 0} << QByteArray() << false;
    QTest::addRow("plain, error page")
            << plain << false << QList<qint64> {21, 21} << QByteArray() << false;
    QTest::addRow("plain, success") << plain << true << QList<qint64> {50, 100, 100, 100}
                                    << QByteArray("50% of 100 bytes") << true;
    QTest::addRow("plain, empty body")
            << plain << true << QList<qint64> {0, 0} << QByteArray("100% of 0 bytes") << true;
    QTest::addRow("terminal, refused")
            << terminal << false << QList<qint64> {0, 0} << QByteArray() << false;
    QTest::addRow("terminal, cut short")
            << terminal << false << QList<qint64> {50, 100} << QByteArray("\r 50% [") << false;
    QTest::addRow("terminal, success")
            << terminal << true << QList<qint64> {100, 100} << QByteArray("\r100% [") << true;
}

void NetopGetUnitsTest::progress()
{
    QFETCH(int, mode);
    QFETCH(bool, success);
    QFETCH(QList<qint64>, updates);
    QFETCH(QByteArray, start);
    QFETCH(bool, complete);

    FILE *stream = std::tmpfile();
    QVERIFY(stream);
    {
        ProgressReporter reporter(ProgressReporter::Mode(mode), stream);
        for (int i = 0; i + 1 < updates.size(); i += 2)
            reporter.update(updates.at(i), updates.at(i + 1));
        reporter.finish(success);
    }
    std::rewind(stream);
    QByteArray output(4096, '\0');
    output.resize(int(std::fread(output.data(), 1, size_t(output.size()), stream)));
    std::fclose(stream);
    QVERIFY2(output.startsWith(start), output.constData());
    QCOMPARE(output.contains("100%"), complete);
    QVERIFY2(output.isEmpty() || output.endsWith('\n'), output.constData());
}

void NetopGetUnitsTest::signalWatch()
{
    QList<int> seen;
    {
        SignalWatch watch([&seen](int signal) { seen << signal; });
        QVERIFY(watch.isActive());
        QCOMPARE(SignalWatch::caughtSignal(), 0);
        QCOMPARE(::raise(SIGHUP), 0);
        // Recorded at once; delivered on the event loop.
        QCOMPARE(SignalWatch::caughtSignal(), int(SIGHUP));
        QVERIFY(seen.isEmpty());
        QVERIFY(QTest::qWaitFor([&seen] { return !seen.isEmpty(); }, 5000));
        QCOMPARE(::raise(SIGTERM), 0);
        QVERIFY(QTest::qWaitFor([&seen] { return seen.size() == 2; }, 5000));
        QCOMPARE(SignalWatch::caughtSignal(), int(SIGHUP)); // the first one
    }
    QCOMPARE(seen, (QList<int> {SIGHUP, SIGTERM}));
    struct sigaction action = {};
    QCOMPARE(::sigaction(SIGHUP, nullptr, &action), 0);
    QVERIFY(action.sa_handler == SIG_DFL);
}

void NetopGetUnitsTest::brokenPipe()
{
    SignalWatch::ignoreFileSizeAndPipeSignals();
    int ends[2];
    QCOMPARE(::pipe(ends), 0);
    ::close(ends[0]);
    FILE *stream = ::fdopen(ends[1], "w");
    QVERIFY(stream);
    QCOMPARE(writeAll(QByteArrayLiteral("nobody reads this"), stream), WriteResult::BrokenPipe);
    std::fclose(stream);
}

// A cancel mid-body leaves the directory as it was, the old file included.
void NetopGetUnitsTest::jobCancelled()
{
    TestServer server;
    QVERIFY(server.start());
    TestResponse slow;
    slow.body = randomBytes(1024 * 1024);
    slow.chunkSize = 64 * 1024;
    slow.intervalMs = 100;
    server.route("/f.bin", slow);

    QTemporaryDir dir;
    QFile old(dir.filePath(QStringLiteral("f.bin")));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();

    NetworkDownloads downloads;
    DownloadJob job(downloads);
    FileDownload download(job, server.urlText(QStringLiteral("/f.bin")), dir.path(), QString());
    QObject::connect(&download, &FileDownload::progress, &download,
                     [&download](qint64 received, qint64) {
                         if (received > 0)
                             download.cancel();
                     });
    QSignalSpy finished(&download, &FileDownload::finished);
    download.start();
    QVERIFY(finished.wait(10000));
    const DownloadJob::Outcome &outcome = download.outcome();
    QVERIFY(outcome.cancelled);
    QVERIFY(outcome.savedPath.isEmpty());
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList {QStringLiteral("f.bin")});
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("old"));

    // Cancelled before it started, it makes no request.
    const int before = server.connectionCount();
    FileDownload never(job, server.urlText(QStringLiteral("/f.bin")), dir.path(), QString());
    QSignalSpy neverFinished(&never, &FileDownload::finished);
    never.cancel();
    never.start();
    QVERIFY(neverFinished.wait(10000));
    QVERIFY(never.outcome().cancelled);
    QCOMPARE(server.connectionCount(), before);
}

QTEST_GUILESS_MAIN(NetopGetUnitsTest)
#include "tst_netopgetunits.moc"
