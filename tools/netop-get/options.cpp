// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "options.h"

#include "headerline.h"
#include "sizevalue.h"

#include <QCommandLineParser>
#include <QRegularExpression>

namespace {

Options usageError(const QString &text)
{
    Options options;
    options.action = Options::UsageError;
    options.error = text;
    return options;
}

QString description()
{
    return QStringLiteral(
                   "Downloads URL into DIR (default: the current directory) under the last\n"
                   "segment of the URL's path, and prints the saved path. A path that ends\n"
                   "in / saves as index.html; control and bidi characters, tabs and / in the\n"
                   "segment stay percent-encoded (a%0Ab). A name longer than DIR's file\n"
                   "system allows is refused before the request.\n"
                   "\n"
                   "The file appears whole or not at all: the body goes to a temporary file\n"
                   "in DIR that the tool creates with mode 0600 (unnamed where the file\n"
                   "system allows, so nothing is left even after SIGKILL), put in place of\n"
                   "the target only when complete (and its checksum matches) and synced to\n"
                   "the disk, with the old file's permission bits and owner when that file\n"
                   "is the user's (else the umask's bits and the user as owner). On\n"
                   "any failure or on SIGINT, SIGTERM or SIGHUP the temporary file is\n"
                   "removed and an existing file is left untouched; only --continue keeps\n"
                   "what arrived, in .NAME.netop-get.part next to the target.\n"
                   "\n"
                   "A URL without a scheme is taken as http://; other schemes than http and\n"
                   "https are refused. Messages show control and bidi characters escaped\n"
                   "(\\x1b, \\u202e), a server's text cut after 1000 characters, and\n"
                   "international host names in ASCII (xn--...).\n"
                   "\n"
                   "Several URLs (given on the command line, where they save into -P DIR,\n"
                   "or with --input-file) are fetched one after another, or with -j N up\n"
                   "to N at once over shared connections. Each saved path is printed as\n"
                   "its download ends, each error line starts with its URL, and a last\n"
                   "line says how many succeeded.\n"
                   "\n")
            + exitStatusText()
            + QStringLiteral(
                    "\n\nEnvironment:\n"
                    "  http_proxy, https_proxy, no_proxy  the proxy for http and https URLs,\n"
                    "      and the hosts to reach without one\n"
                    "  SSL_CERT_FILE, SSL_CERT_DIR  more certificate authorities to trust\n"
                    "  NETRC  the file --netrc reads (default: ~/.netrc)\n"
                    "  QT_LOGGING_RULES, QT_LOGGING_CONF  which log lines show without -v");
}

} // namespace

QString exitStatusText()
{
    return QStringLiteral("Exit status:\n"
                          "  0   success\n"
                          "  1   timeout: no data for --timeout (30 s), or the transfer took\n"
                          "      longer than --max-time (--text: than 10 s without --max-time)\n"
                          "  2   file error: DIR missing, not a directory or not writable, a\n"
                          "      name too long for DIR or not representable, an unusable\n"
                          "      partial file of -c, or the file could not be written or renamed\n"
                          "  3   network error: no connection, a TLS failure, a body cut short\n"
                          "      or larger than --max-filesize, an unusable URL or a refused\n"
                          "      redirect\n"
                          "  4   checksum mismatch\n"
                          "  8   HTTP error status (400 to 599), named as in HTTP 404 Not Found\n"
                          "  64  bad usage, a refused URL scheme, an unusable --ca-certificate\n"
                          "      or netrc file, a NUL byte in an --input-file, no password\n"
                          "  129, 130, 143  ended by SIGHUP, SIGINT, SIGTERM\n"
                          "  141 --text or -O -: stdout closed early\n"
                          "With several URLs: the status of the first that failed, in the order\n"
                          "given.");
}

int parseSeconds(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,7})(?:\\.([0-9]{1,3}))?$"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return -1;
    const qint64 seconds = match.captured(1).toLongLong();
    const QString fraction = match.captured(2);
    const qint64 ms = seconds * 1000
            + (fraction.isEmpty() ? 0 : fraction.leftJustified(3, QLatin1Char('0')).toInt());
    // A QTimer counts in an int of milliseconds.
    return ms > 24LL * 24 * 3600 * 1000 ? -1 : int(ms);
}

Options parseOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(description());
    // Not addHelpOption(): Qt's --help-all promises Qt options, and the tool
    // takes none.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays this help."));
    const QCommandLineOption helpAll(
            QStringLiteral("help-all"),
            QStringLiteral("The same as --help: the tool takes no Qt options."));
    // Not addVersionOption(): its -v is taken by --verbose.
    const QCommandLineOption version(QStringLiteral("version"),
                                     QStringLiteral("Displays version information."));
    const QCommandLineOption outputName(
            {QStringLiteral("O"), QStringLiteral("output-name")},
            QStringLiteral("Save under <name> instead of the URL's file name; - writes the raw "
                           "body to stdout instead of saving it."),
            QStringLiteral("name"));
    const QCommandLineOption randomName(QStringLiteral("random-name"),
                                        QStringLiteral("Save under 10 random hex digits."));
    const QCommandLineOption noClobber(
            QStringLiteral("no-clobber"),
            QStringLiteral("Leave an existing file of the target's name alone: fetch nothing, "
                           "say so on stderr and succeed."));
    const QCommandLineOption resume(
            {QStringLiteral("c"), QStringLiteral("continue")},
            QStringLiteral("Keep what arrived in .NAME.netop-get.part next to the target when "
                           "a download fails or is interrupted, and go on from there the next "
                           "time (asking with If-Range for the same version of the file)."));
    const QCommandLineOption noSync(
            QStringLiteral("no-sync"),
            QStringLiteral("Do not sync a file to the disk before it is put in place: faster on "
                           "a slow disk, but a power cut may leave it empty or short."));
    const QCommandLineOption text({QStringLiteral("t"), QStringLiteral("text")},
                                  QStringLiteral("Write the body as UTF-8 text to stdout "
                                                 "instead of saving it."));
    const QCommandLineOption inputFile(
            {QStringLiteral("i"), QStringLiteral("input-file")},
            QStringLiteral("Download the URLs in <file>, one a line (- for stdin; blank "
                           "lines and lines starting with # skipped), instead of URL. A NUL "
                           "byte refuses the whole file."),
            QStringLiteral("file"));
    const QCommandLineOption header(
            {QStringLiteral("H"), QStringLiteral("header")},
            QStringLiteral("Send the header field <line>, as 'Name: value'; 'Name:' sends "
                           "none of that name. Repeatable."),
            QStringLiteral("line"));
    const QCommandLineOption userAgent({QStringLiteral("A"), QStringLiteral("user-agent")},
                                       QStringLiteral("Send <agent> as the User-Agent."),
                                       QStringLiteral("agent"));
    const QCommandLineOption user(
            {QStringLiteral("u"), QStringLiteral("user")},
            QStringLiteral("Log in with Basic authentication; without :password it is asked "
                           "for on the terminal. The password is blanked from the process's "
                           "arguments at once."),
            QStringLiteral("user[:password]"));
    const QCommandLineOption netrc(
            QStringLiteral("netrc"),
            QStringLiteral("Log in with the host's login and password from ~/.netrc (or "
                           "$NETRC), unless -u is given."));
    const QCommandLineOption timeout(
            QStringLiteral("timeout"),
            QStringLiteral("Give up after <seconds> without data (default 30; 0 waits for "
                           "ever)."),
            QStringLiteral("seconds"));
    const QCommandLineOption maxTime(
            QStringLiteral("max-time"),
            QStringLiteral("Give up when the whole transfer takes longer than <seconds>."),
            QStringLiteral("seconds"));
    const QCommandLineOption maxFileSize(
            QStringLiteral("max-filesize"),
            QStringLiteral("Refuse a body larger than <size> bytes (K, M, G for KiB, MiB, "
                           "GiB): by its Content-Length before it is fetched, or as it grows."),
            QStringLiteral("size"));
    const QCommandLineOption retry(
            QStringLiteral("retry"),
            QStringLiteral("Retry a timeout, a failed connection, a body cut short and the "
                           "HTTP statuses 408, 429, 500, 502, 503 and 504 up to <n> times, "
                           "going on where the body broke off when the server allows; wait "
                           "as Retry-After asks (at most 300 s), else 1 s, 2 s, 4 s ... at "
                           "most 30 s. Default 0."),
            QStringLiteral("n"));
    const QCommandLineOption directory(
            {QStringLiteral("P"), QStringLiteral("directory")},
            QStringLiteral("Save into <dir> (default: the current directory); for several "
                           "URLs on the command line, which take no DIR."),
            QStringLiteral("dir"));
    const QCommandLineOption jobs(
            {QStringLiteral("j"), QStringLiteral("jobs")},
            QStringLiteral("Run up to <n> downloads of several URLs or --input-file at once "
                           "(1 to 64, default 1), over shared connections; at most 6 at once "
                           "to one server."),
            QStringLiteral("n"));
    const QCommandLineOption checksum(
            QStringLiteral("checksum"),
            QStringLiteral("Verify the download before saving it; <algo> is sha1, sha224, "
                           "sha256, sha384, sha512 or md5. One URL only."),
            QStringLiteral("algo=hex"));
    const QCommandLineOption caCertificate(
            QStringLiteral("ca-certificate"),
            QStringLiteral("Trust the PEM certificates in <file> (a regular file of at "
                           "most 10 MiB) for HTTPS, besides the system's (as SSL_CERT_FILE "
                           "and SSL_CERT_DIR)."),
            QStringLiteral("file"));
    const QCommandLineOption http1(QStringLiteral("http1.1"),
                                   QStringLiteral("Speak HTTP/1.1 only."));
    const QCommandLineOption http2(
            QStringLiteral("http2"),
            QStringLiteral("Speak HTTP/2 with HTTPS servers that offer it, HTTP/1.1 with the "
                           "others (the default)."));
    const QCommandLineOption http2PriorKnowledge(
            QStringLiteral("http2-prior-knowledge"),
            QStringLiteral("As --http2, and speak cleartext HTTP/2 to http:// URLs without "
                           "asking first."));
    const QCommandLineOption quiet({QStringLiteral("q"), QStringLiteral("quiet")},
                                   QStringLiteral("Show no progress."));
    const QCommandLineOption verbose(
            {QStringLiteral("v"), QStringLiteral("verbose")},
            QStringLiteral("Show the library's log lines (category velmora) on stderr."));
    parser.addOptions({help,      helpAll,       version, outputName,  randomName,
                       noClobber, resume,        noSync,  text,        inputFile,
                       directory, jobs,          header,  userAgent,   user,
                       netrc,     timeout,       maxTime, maxFileSize, retry,
                       checksum,  caCertificate, http1,   http2,       http2PriorKnowledge,
                       quiet,     verbose});
    parser.addPositionalArgument(QStringLiteral("URL"),
                                 QStringLiteral("The http:// or https:// URL to fetch; several "
                                                "save into -P DIR."),
                                 QStringLiteral("URL..."));
    parser.addPositionalArgument(QStringLiteral("DIR"),
                                 QStringLiteral("The directory to save into."),
                                 QStringLiteral("[DIR]"));

    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    Options options;
    if (parser.isSet(help) || parser.isSet(helpAll)) {
        options.action = Options::ShowHelp;
        // Qt's first line names the program as it was called, with its path.
        QString helpText = parser.helpText();
        helpText.replace(0, helpText.indexOf(QLatin1Char('\n')),
                         QStringLiteral("Usage: " NETOPGET_NAME " [options] URL [DIR]\n"
                                        "       " NETOPGET_NAME " [options] [-P DIR] URL URL...\n"
                                        "       " NETOPGET_NAME " [options] -i FILE [DIR]"));
        options.helpText = helpText;
        return options;
    }
    if (parser.isSet(version)) {
        options.action = Options::ShowVersion;
        return options;
    }

    options.text = parser.isSet(text);
    options.inputFile = parser.value(inputFile);
    options.randomName = parser.isSet(randomName);
    options.noClobber = parser.isSet(noClobber);
    options.resume = parser.isSet(resume);
    options.noSync = parser.isSet(noSync);
    options.outputName = parser.value(outputName);
    options.toStdout = parser.isSet(outputName) && options.outputName == QLatin1String("-");
    options.quiet = parser.isSet(quiet);
    options.verbose = parser.isSet(verbose);
    options.checksum = parser.value(checksum);
    options.caCertificate = parser.value(caCertificate);
    if (int(parser.isSet(http1)) + int(parser.isSet(http2)) + int(parser.isSet(http2PriorKnowledge))
        > 1)
        return usageError(QStringLiteral(
                "--http1.1, --http2 and --http2-prior-knowledge exclude each other"));
    if (parser.isSet(http1))
        options.http = Options::Http::Http1;
    else if (parser.isSet(http2PriorKnowledge))
        options.http = Options::Http::Http2PriorKnowledge;
    options.netrc = parser.isSet(netrc);
    const bool fromFile = parser.isSet(inputFile);

    QStringList positional = parser.positionalArguments();
    // "URL DIR" keeps its meaning; a second URL, or a third argument, makes
    // them all URLs.
    const bool severalUrls = !fromFile
            && (positional.size() > 2
                || (positional.size() == 2 && positional.at(1).contains(QLatin1String("://"))));
    if (!fromFile) {
        if (positional.isEmpty())
            return usageError(QStringLiteral("missing URL"));
        if (severalUrls) {
            options.urls = positional;
            positional.clear();
        } else {
            options.urls << positional.takeFirst();
        }
    } else if (options.inputFile.isEmpty()) {
        return usageError(QStringLiteral("the input file name is empty"));
    }
    if (positional.size() > (options.text || options.toStdout ? 0 : 1))
        return usageError(QStringLiteral("unexpected argument '%1'").arg(positional.last()));
    if (!positional.isEmpty() && parser.isSet(directory))
        return usageError(QStringLiteral("DIR and --directory exclude each other"));
    if (!positional.isEmpty())
        options.directory = positional.first();
    if (parser.isSet(directory))
        options.directory = parser.value(directory);
    if (options.directory.isEmpty())
        return usageError(QStringLiteral("DIR is empty"));
    if (parser.isSet(jobs)) {
        bool ok = false;
        options.jobs = parser.value(jobs).toInt(&ok);
        if (!ok || options.jobs < 1 || options.jobs > 64)
            return usageError(QStringLiteral("--jobs takes a number from 1 to 64"));
    }
    if (severalUrls) {
        if (options.text)
            return usageError(QStringLiteral("--text fetches a single URL"));
        if (options.toStdout)
            return usageError(QStringLiteral("-O - writes a single download to stdout"));
        if (parser.isSet(outputName))
            return usageError(QStringLiteral("--output-name names a single download, not "
                                             "several URLs"));
        if (parser.isSet(checksum))
            return usageError(QStringLiteral("--checksum verifies a single download, not "
                                             "several URLs"));
    }
    if ((options.text || options.toStdout) && parser.isSet(directory))
        return usageError(
                QStringLiteral("%1 saves no file and takes no --directory")
                        .arg(options.text ? QStringLiteral("--text") : QStringLiteral("-O -")));

    if (options.text && fromFile)
        return usageError(QStringLiteral("--text fetches a single URL"));
    if (options.text && (parser.isSet(outputName) || options.randomName))
        return usageError(QStringLiteral("--text saves no file and takes no file name"));
    if (options.text && options.noClobber)
        return usageError(QStringLiteral("--no-clobber keeps a saved file, --text saves none"));
    if (options.text && parser.isSet(checksum))
        return usageError(QStringLiteral("--checksum verifies a saved file, not --text"));
    if ((options.text || options.toStdout) && options.resume)
        return usageError(
                QStringLiteral("--continue goes on with a saved file; %1 saves none")
                        .arg(options.text ? QStringLiteral("--text") : QStringLiteral("-O -")));
    if (options.resume && options.randomName)
        return usageError(QStringLiteral("--continue needs the same name each time, not "
                                         "--random-name"));
    if (parser.isSet(outputName) && options.randomName)
        return usageError(QStringLiteral("--output-name and --random-name exclude each other"));
    if (options.toStdout && (options.noClobber || parser.isSet(checksum)))
        return usageError(QStringLiteral("-O - writes to stdout: no file to keep or verify"));
    if (parser.isSet(outputName) && !options.toStdout
        && (options.outputName.isEmpty() || options.outputName.contains(QLatin1Char('/'))
            || options.outputName == QLatin1String(".")
            || options.outputName == QLatin1String("..")))
        return usageError(QStringLiteral("the output name must be a file name; give the "
                                         "directory as DIR"));
    if (fromFile && parser.isSet(outputName))
        return usageError(QStringLiteral("--output-name names a single download, not "
                                         "--input-file"));
    if (fromFile && parser.isSet(checksum))
        return usageError(QStringLiteral("--checksum verifies a single download, not "
                                         "--input-file"));
    if (parser.isSet(checksum) && options.checksum.isEmpty())
        return usageError(QStringLiteral("the checksum is empty"));
    if (parser.isSet(caCertificate) && options.caCertificate.isEmpty())
        return usageError(QStringLiteral("the --ca-certificate file name is empty"));
    if (parser.isSet(retry)) {
        bool ok = false;
        options.retries = parser.value(retry).toInt(&ok);
        // A bound keeps a typo from retrying for days.
        if (!ok || options.retries < 0 || options.retries > 100)
            return usageError(QStringLiteral("--retry takes a number from 0 to 100"));
    }

    const QStringList headerLines = parser.values(header);
    for (const QString &line : headerLines) {
        const HeaderLine parsed = HeaderLine::parse(line);
        if (!parsed.error.isEmpty())
            return usageError(QStringLiteral("-H: %1").arg(parsed.error));
        options.headers.append(qMakePair(parsed.name, parsed.value));
    }
    if (parser.isSet(userAgent)) {
        const HeaderLine parsed =
                HeaderLine::parse(QStringLiteral("User-Agent: ") + parser.value(userAgent));
        if (!parsed.error.isEmpty() || parsed.value.isEmpty())
            return usageError(QStringLiteral("--user-agent takes a text without control "
                                             "characters"));
        options.userAgent = parsed.value;
    }
    if (parser.isSet(user)) {
        const QString value = parser.value(user);
        const int colon = int(value.indexOf(QLatin1Char(':')));
        options.hasUser = true;
        options.user = colon < 0 ? value : value.left(colon);
        options.hasPassword = colon >= 0;
        options.password = colon < 0 ? QString() : value.mid(colon + 1);
        if (options.user.isEmpty())
            return usageError(QStringLiteral("-u takes USER[:PASSWORD] with a user name"));
    }
    for (const auto &[option, target] : {std::make_pair(&timeout, &options.timeoutMs),
                                         std::make_pair(&maxTime, &options.maxTimeMs)}) {
        if (!parser.isSet(*option))
            continue;
        *target = parseSeconds(parser.value(*option));
        if (*target < 0)
            return usageError(QStringLiteral("--%1 takes seconds, such as 30 or 2.5")
                                      .arg(option->names().constFirst()));
    }
    if (parser.isSet(maxFileSize)) {
        options.maxFileSize = parseSize(parser.value(maxFileSize));
        if (options.maxFileSize < 0)
            return usageError(QStringLiteral("--max-filesize takes a size in bytes, such as "
                                             "500, 10K, 20M or 1G"));
    }
    return options;
}
