// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETOPGET_OPTIONS_H
#define NETOPGET_OPTIONS_H

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// What the command line asks for, checked for consistency but not against the
// network. Each field is set by the row of its option in the option table. The file system is asked
// one thing: whether the last of several arguments is an existing directory, which makes it DIR.
struct Options
{
    enum Action { Run, ShowHelp, ShowVersion, UsageError };

    Action action = Run;
    QString error; // for UsageError: one line, without the tool's name as prefix
    QString helpText; // for ShowHelp

    QStringList urls; // as typed; empty with inputFile
    QString inputFile; // "-" for stdin
    QString directory = QStringLiteral(".");
    bool createDirectory = false; // -P: made, with its parents, when missing
    int jobs = 1; // -j: downloads at once, for several URLs
    int split = 1; // -s: connections per file
    qint64 minSplitSize = 0; // --min-split-size; 0 for the library's
    QString outputName; // empty: the URL's file name
    bool hasOutputName = false; // -O given, - included
    bool randomName = false;
    bool contentDisposition = false;
    bool serverTimestamps = true; // --no-use-server-timestamps clears it
    bool noClobber = false;
    bool clobber = false; // --clobber: a name the server chose may replace a file
    bool timestamping = false; // -N
    bool text = false;
    bool quiet = false;
    bool verbose = false;
    int retries = 0;
    bool hasRetries = false; // --retry given: else only resumable cuts are retried
    QString checksum; // ALGO=HEX as given
    QString caCertificate;

    bool toStdout = false; // -O -: the raw body to stdout
    bool resume = false; // -c
    bool noSync = false; // --no-sync
    QList<QPair<QByteArray, QByteArray>> headers; // -H, checked, in order
    QByteArray userAgent; // empty: the library's
    bool hasUser = false; // -u
    QString user;
    QString password;
    bool hasPassword = false; // -u USER:PASSWORD, not -u USER
    bool netrc = false;
    int timeoutMs = 30000; // --timeout: without data; 0 for none
    int maxTimeMs = 0; // --max-time: the whole transfer; 0 for none
    qint64 maxFileSize = -1; // --max-filesize; -1 for none
    qint64 limitRate = 0; // --limit-rate, bytes per second; 0 for none
    qint64 limitRateTotal = 0; // --limit-rate-total, the run's; 0 for none
    QString clientCertificate; // --cert
    QString clientKey; // --key; empty: in the certificate's file
    QString certificateType = QStringLiteral("PEM"); // --cert-type
    QString passphrase; // --pass
    QString loadCookies; // --load-cookies
    QString saveCookies; // --save-cookies
    QString proxy; // -x as given; empty: the environment's
    bool hasNoProxy = false;
    QString noProxy; // --noproxy as given
    // --http1.1, --http2 (the default: by ALPN over TLS), --http2-prior-knowledge
    enum class Http { Http1, Http2, Http2PriorKnowledge };
    Http http = Http::Http2;
    bool httpChosen = false; // one of the three given
};

Options parseOptions(const QStringList &arguments);

// Whether the downloads are several (more than one URL, or --input-file), so
// that each line about one of them starts with its URL.
inline bool isList(const Options &options)
{
    return !options.inputFile.isEmpty() || options.urls.size() > 1;
}

// The exit statuses the tool documents, for --help.
QString exitStatusText();

// The whole of --help: usage, options, arguments, then the prose.
QString helpText();

#endif // NETOPGET_OPTIONS_H
