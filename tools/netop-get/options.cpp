// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "options.h"

#include "headerline.h"
#include "optiontable.h"
#include "sizevalue.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Turns the command line into an Options that asks for help, the version or a run, or carries a
// usage error. parseOptions registers the entries of OptionTable with Qt's parser, copies the
// values out, sorts the positional arguments into URLs and DIR, and then refuses combinations and
// values, returning at the first problem. Such an error comes from usageError, which starts from a
// fresh Options, so nothing read before it survives. The text functions build what --help prints,
// and looksLikeUrl and parseSeconds judge single arguments and values.
Options usageError(const QString &text)
{
    Options options;
    options.action = Options::UsageError;
    options.error = text;
    return options;
}

// Heads the --help text only. A usage error prints the one-line form that main.cpp holds, so a
// change of the syntax concerns both.
QString usageLines()
{
    return QStringLiteral("Usage: " NETOPGET_NAME " [options] URL [DIR]\n"
                          "       " NETOPGET_NAME " [options] [-P DIR] URL URL... [DIR]\n"
                          "       " NETOPGET_NAME " [options] -i FILE [DIR]\n");
}

// Nothing wraps this text later, so its lines are broken by hand. The paragraph on DIR and URLs
// describes the rule that parseOptions applies with looksLikeUrl; the two have to change together.
QString description()
{
    return QStringLiteral(
            "Downloads URL into DIR (default: the current directory) under the last\n"
            "segment of the URL's path, and prints the saved path. A path that ends\n"
            "in / saves as index.html; control, bidi and invisible format characters,\n"
            "tabs and / in the segment stay percent-encoded (a%0Ab). A name longer than\n"
            "DIR's file system allows is refused before the request.\n"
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
            "An argument that contains :// or has the form HOST[:PORT][/PATH] is a\n"
            "URL; a URL without a scheme is taken as http://, other schemes than http\n"
            "and https are refused, and a blank or another character that a URL\n"
            "cannot hold is percent-encoded. The last of several arguments is DIR\n"
            "when it is an existing directory or looks like no URL. Messages show\n"
            "control, bidi and invisible format characters escaped (\\x1b, \\u202e),\n"
            "a server's text or a URL cut after 1000 characters, international host\n"
            "names in ASCII (xn--...), and each error about a single URL starts with\n"
            "its HOST:PORT.\n"
            "\n"
            "Several URLs (given on the command line, or with --input-file) are\n"
            "fetched one after another, or with -j N up to N at once over shared\n"
            "connections. Each saved path is printed as its download ends, each\n"
            "error line starts with its URL, and a last line says how many\n"
            "succeeded. Two URLs of one run that would save under the same name get\n"
            "NAME, NAME.1, NAME.2 ... in the order given.\n");
}

// The logging variables are listed because main.cpp, without -v, silences the library's log lines
// only when neither of them is set.
QString environmentText()
{
    return QStringLiteral(
            "Environment:\n"
            "  http_proxy, https_proxy, no_proxy  the proxy for http and https URLs,\n"
            "      and the hosts to reach without one (see --proxy and --noproxy)\n"
            "  SSL_CERT_FILE, SSL_CERT_DIR  more certificate authorities to trust\n"
            "  NETRC  the file --netrc reads (default: ~/.netrc)\n"
            "  QT_LOGGING_RULES, QT_LOGGING_CONF  which log lines show without -v\n");
}

QString argumentsText()
{
    return QStringLiteral("Arguments:\n"
                          "  URL...  The http:// or https:// URLs to fetch.\n"
                          "  [DIR]   The directory to save into.\n");
}

// An argument that a person would type as a URL: with a scheme, or a host
// (a name, an IPv4 address or a bracketed IPv6 one) followed by a port or a
// path; a dotted name or localhost alone counts too. A path that starts with
// ".", "/" or "~" never does.
bool looksLikeUrl(const QString &argument)
{
    if (argument.contains(QLatin1String("://")))
        return true;
    // Group 1 is the host, group 2 the port with its colon, group 3 everything from the first /, ?
    // or #. A name has to start and end with a letter or digit, which keeps out "../x", "/tmp" and
    // "~/x".
    static const QRegularExpression form(
            QStringLiteral("^(\\[[0-9A-Fa-f:.]+\\]|[A-Za-z0-9](?:[A-Za-z0-9_.-]*[A-Za-z0-9])?)"
                           "(:[0-9]+)?([/?#].*)?$"));
    const auto match = form.match(argument);
    if (!match.hasMatch())
        return false;
    // A bare word matches the pattern as well, so it needs a further sign of being a URL. "out"
    // has none and is no URL; "out/" is one because the slash fills group 3, "out:80" because of
    // its port, and "out.d" because of its dot.
    const QString host = match.captured(1);
    return !match.captured(2).isEmpty() || !match.captured(3).isEmpty()
            || host.contains(QLatin1Char('.')) || host.startsWith(QLatin1Char('['))
            || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
}

} // namespace

// The numbers are typed in, not taken from constants such as ExitUsage, so a changed constant
// needs a change here too. Those for signals are 128 plus the signal's number: SIGPIPE is 13,
// which gives 141.
QString exitStatusText()
{
    return QStringLiteral("Exit status:\n"
                          "  0   success\n"
                          "  1   timeout: no data for --timeout (30 s), or the transfer took\n"
                          "      longer than --max-time (--text: than 10 s without --max-time)\n"
                          "  2   file error: DIR missing, not a directory or not writable, a\n"
                          "      name too long for DIR or not representable, an unusable\n"
                          "      partial file of -c, or the file could not be written or renamed\n"
                          "  3   network error: the connection closed before the body was\n"
                          "      whole, a reply that is not the whole resource, a refused\n"
                          "      redirect, an unusable URL\n"
                          "  4   checksum mismatch\n"
                          "  5   host name not found\n"
                          "  6   connection refused, or the proxy could not be reached\n"
                          "  7   TLS failure: the handshake, or the server's certificate\n"
                          "  8   HTTP error status (400 to 599), named as in HTTP 404 Not Found\n"
                          "  9   body larger than --max-filesize (--text: than 128 MiB)\n"
                          "  64  bad usage, a refused URL scheme, an unusable --ca-certificate\n"
                          "      or netrc file, a NUL byte in an --input-file, no password\n"
                          "  129, 130, 143  ended by SIGHUP, SIGINT, SIGTERM\n"
                          "  141 --text or -O -: stdout closed early\n"
                          "With several URLs: the status of the first that failed, in the order\n"
                          "given.\n");
}

// Each text written in this file ends with a line break, so the one added after it makes the empty
// line between two sections.
QString helpText()
{
    return usageLines() + QLatin1Char('\n') + OptionTable::optionsHelp() + QLatin1Char('\n')
            + argumentsText() + QLatin1Char('\n') + description() + QLatin1Char('\n')
            + exitStatusText() + QLatin1Char('\n') + environmentText();
}

// Gives milliseconds, or -1 for a text that is no plain decimal number or is too long a time. A
// sign, an exponent, ".5" and "5." are refused. "0" is accepted and gives 0, which main.cpp takes
// as no limit for --max-time.
int parseSeconds(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,7})(?:\\.([0-9]{1,3}))?$"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return -1;
    // Seven digits allow 9999999 seconds, which is more milliseconds than an int holds, so the sum
    // is made in 64 bits and checked before it is narrowed. The longest time accepted, 24 days, is
    // 2073600000 ms, just below the int limit of 2147483647.
    const qint64 seconds = match.captured(1).toLongLong();
    const QString fraction = match.captured(2);
    // The fraction is filled up to three digits on the right so that it reads as milliseconds:
    // "2.5" becomes 2000 + 500, and "2.05" becomes 2000 + 50. Unfilled, the "5" of "2.5" would
    // count as 5 ms.
    const qint64 ms = seconds * 1000
            + (fraction.isEmpty() ? 0 : fraction.leftJustified(3, QLatin1Char('0')).toInt());
    // A QTimer counts in an int of milliseconds.
    return ms > 24LL * 24 * 3600 * 1000 ? -1 : int(ms);
}

// Expects the program's name as the first argument, since QCommandLineParser skips that one. The
// checks run from top to bottom and the first that fails supplies the message, so moving one can
// change what the user reads when several apply.
Options parseOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    // Not addHelpOption() and addVersionOption(): Qt's --help-all promises Qt
    // options, which the tool does not take, and its -v is --verbose here.
    for (auto option = OptionTable::begin(); option != OptionTable::end(); ++option) {
        QStringList names;
        // An entry without a short letter is known by its long name alone.
        if (option->shortName)
            names << QString(QLatin1Char(option->shortName));
        names << QLatin1String(option->longName);
        // An empty value name is what makes Qt treat the option as a switch; with a name, the
        // option requires a value.
        parser.addOption(QCommandLineOption(names, QString::fromUtf8(option->help),
                                            option->valueName ? QLatin1String(option->valueName)
                                                              : QString()));
    }
    // Both helpers look an option up by its long name, so a misspelt name shows only at run time,
    // as a Qt warning and an option that seems unset. For an option given more than once, value()
    // returns the last one.
    const auto isSet = [&parser](const char *name) { return parser.isSet(QLatin1String(name)); };
    const auto value = [&parser](const char *name) { return parser.value(QLatin1String(name)); };

    // parse() only reports a failure, where process() would print its own message and end the
    // program. An unknown option or a missing value is caught here, even next to --help.
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    Options options;
    // Comes before the checks below, so that --help works without a URL and beside options that
    // exclude each other. It also wins over --version.
    if (isSet("help") || isSet("help-all")) {
        options.action = Options::ShowHelp;
        options.helpText = helpText();
        return options;
    }
    if (isSet("version")) {
        options.action = Options::ShowVersion;
        return options;
    }

    options.text = isSet("text");
    options.inputFile = value("input-file");
    options.randomName = isSet("random-name");
    options.contentDisposition = isSet("content-disposition");
    options.serverTimestamps = !isSet("no-use-server-timestamps");
    options.noClobber = isSet("no-clobber");
    options.timestamping = isSet("timestamping");
    options.resume = isSet("continue");
    options.noSync = isSet("no-sync");
    options.outputName = value("output-name");
    // For "-" the option still counts as set, so the checks below that ask for output-name apply
    // to stdout as well, unless they test toStdout.
    options.toStdout = isSet("output-name") && options.outputName == QLatin1String("-");
    options.quiet = isSet("quiet");
    options.verbose = isSet("verbose");
    options.checksum = value("checksum");
    options.caCertificate = value("ca-certificate");
    // Each bool counts as 0 or 1, so a sum above 1 means that at least two of the three were
    // given.
    if (int(isSet("http1.1")) + int(isSet("http2")) + int(isSet("http2-prior-knowledge")) > 1)
        return usageError(QStringLiteral(
                "--http1.1, --http2 and --http2-prior-knowledge exclude each other"));
    // --http2 has no branch: with it, as with none of the three, the field keeps the default from
    // Options.
    if (isSet("http1.1"))
        options.http = Options::Http::Http1;
    else if (isSet("http2-prior-knowledge"))
        options.http = Options::Http::Http2PriorKnowledge;
    options.netrc = isSet("netrc");
    options.proxy = value("proxy");
    // Kept apart from the value because an empty --noproxy counts too: main.cpp then installs its
    // own proxy choice even though the list names no host.
    options.hasNoProxy = isSet("noproxy");
    options.noProxy = value("noproxy");
    const bool fromFile = isSet("input-file");
    const bool hasDirectory = isSet("directory");

    QStringList positional = parser.positionalArguments();
    QString directoryArgument;
    bool hasDirectoryArgument = false;
    // The last of several arguments is DIR when it is an existing directory
    // or no URL: "URL DIR" keeps its meaning, and "host/a host/b" is two URLs.
    if (!fromFile && positional.size() >= 2) {
        // This refers into the list itself, so it must not be used once takeLast() has removed the
        // element.
        const QString &last = positional.constLast();
        // A scheme rules DIR out first; after that an existing directory wins over the look of the
        // argument. With "a.org/x b.org/y" both are URLs, unless b.org/y is a directory here,
        // which makes it DIR. A single argument does not get this far and stays a URL even if a
        // directory has that name.
        if (!last.contains(QLatin1String("://"))
            && (QFileInfo(last).isDir() || !looksLikeUrl(last))) {
            directoryArgument = positional.takeLast();
            hasDirectoryArgument = true;
        }
    }
    // With --input-file the one positional argument allowed is DIR. options.urls stays empty,
    // which is how main.cpp knows that it has to read the file.
    if (fromFile) {
        if (options.inputFile.isEmpty())
            return usageError(QStringLiteral("the input file name is empty"));
        if (positional.size() > 1)
            return usageError(QStringLiteral("unexpected argument '%1'").arg(positional.last()));
        if (!positional.isEmpty()) {
            directoryArgument = positional.takeFirst();
            hasDirectoryArgument = true;
        }
    } else {
        if (positional.isEmpty())
            return usageError(QStringLiteral("missing URL"));
        options.urls = positional;
    }
    if (hasDirectoryArgument && (options.text || options.toStdout))
        return usageError(QStringLiteral("unexpected argument '%1'").arg(directoryArgument));
    if (hasDirectoryArgument && hasDirectory)
        return usageError(QStringLiteral("DIR and --directory exclude each other"));
    if (hasDirectoryArgument)
        options.directory = directoryArgument;
    // Only --directory asks for missing directories to be made; a DIR argument leaves
    // createDirectory alone.
    if (hasDirectory) {
        options.directory = value("directory");
        options.createDirectory = true;
    }
    // Catches an empty DIR argument as well as an empty --directory: in 'URL ""' the last argument
    // is neither a directory nor like a URL, so it became DIR. With neither given, the default
    // from Options has to pass this check.
    if (options.directory.isEmpty())
        return usageError(QStringLiteral("DIR is empty"));
    if (isSet("jobs")) {
        // toInt() gives 0 for a text that is no number, and ok tells that apart from a real value.
        bool ok = false;
        options.jobs = value("jobs").toInt(&ok);
        if (!ok || options.jobs < 1 || options.jobs > 64)
            return usageError(QStringLiteral("--jobs takes a number from 1 to 64"));
    }
    // Counted after DIR was taken off, so "URL DIR" is a single download. With --input-file the
    // list is empty and this is false, hence the separate checks on fromFile further down.
    const bool severalUrls = options.urls.size() > 1;
    if (severalUrls) {
        if (options.text)
            return usageError(QStringLiteral("--text fetches a single URL"));
        if (options.toStdout)
            return usageError(QStringLiteral("-O - writes a single download to stdout"));
        if (isSet("output-name"))
            return usageError(QStringLiteral("--output-name names a single download, not "
                                             "several URLs"));
        if (isSet("checksum"))
            return usageError(QStringLiteral("--checksum verifies a single download, not "
                                             "several URLs"));
    }
    // Only --directory is left to refuse here, as a DIR argument was turned down above.
    if ((options.text || options.toStdout) && hasDirectory)
        return usageError(
                QStringLiteral("%1 saves no file and takes no --directory")
                        .arg(options.text ? QStringLiteral("--text") : QStringLiteral("-O -")));

    if (options.text && fromFile)
        return usageError(QStringLiteral("--text fetches a single URL"));
    if (options.text && (isSet("output-name") || options.randomName))
        return usageError(QStringLiteral("--text saves no file and takes no file name"));
    if (options.text && options.noClobber)
        return usageError(QStringLiteral("--no-clobber keeps a saved file, --text saves none"));
    if (options.text && isSet("checksum"))
        return usageError(QStringLiteral("--checksum verifies a saved file, not --text"));
    if ((options.text || options.toStdout) && options.resume)
        return usageError(
                QStringLiteral("--continue goes on with a saved file; %1 saves none")
                        .arg(options.text ? QStringLiteral("--text") : QStringLiteral("-O -")));
    if (options.timestamping && (options.text || options.toStdout))
        return usageError(
                QStringLiteral("--timestamping compares with a saved file; %1 saves none")
                        .arg(options.text ? QStringLiteral("--text") : QStringLiteral("-O -")));
    if (options.timestamping && options.resume)
        return usageError(QStringLiteral("--timestamping and --continue exclude each other"));
    if (options.timestamping && options.randomName)
        return usageError(QStringLiteral("--timestamping compares with the same name each time, "
                                         "not --random-name"));
    if (options.resume && options.randomName)
        return usageError(QStringLiteral("--continue needs the same name each time, not "
                                         "--random-name"));
    if (isSet("output-name") && options.randomName)
        return usageError(QStringLiteral("--output-name and --random-name exclude each other"));
    if (options.toStdout && (options.noClobber || isSet("checksum")))
        return usageError(QStringLiteral("-O - writes to stdout: no file to keep or verify"));
    // A slash, "." or ".." would lead out of DIR or name a directory, so the name has to be one
    // plain path segment. "-" is left out because it stands for stdout.
    if (isSet("output-name") && !options.toStdout
        && (options.outputName.isEmpty() || options.outputName.contains(QLatin1Char('/'))
            || options.outputName == QLatin1String(".")
            || options.outputName == QLatin1String("..")))
        return usageError(QStringLiteral("the output name must be a file name; give the "
                                         "directory as DIR"));
    // Covers "-O -" as well, since toStdout is set only together with this option.
    if (fromFile && isSet("output-name"))
        return usageError(QStringLiteral("--output-name names a single download, not "
                                         "--input-file"));
    if (fromFile && isSet("checksum"))
        return usageError(QStringLiteral("--checksum verifies a single download, not "
                                         "--input-file"));
    // An empty value is refused here and in the next two checks because main.cpp takes an empty
    // string as "not given". A checksum from an unset shell variable, for instance, would
    // otherwise mean a download without verification.
    if (isSet("checksum") && options.checksum.isEmpty())
        return usageError(QStringLiteral("the checksum is empty"));
    if (isSet("ca-certificate") && options.caCertificate.isEmpty())
        return usageError(QStringLiteral("the --ca-certificate file name is empty"));
    // Blanks alone count as empty too; the value itself is passed on untrimmed.
    if (isSet("proxy") && options.proxy.trimmed().isEmpty())
        return usageError(QStringLiteral("the --proxy URL is empty"));
    if (isSet("retry")) {
        // Tells "--retry 0" from no --retry at all, for which main.cpp hands -1 to the job instead
        // of a number.
        options.hasRetries = true;
        bool ok = false;
        options.retries = value("retry").toInt(&ok);
        // A bound keeps a typo from retrying for days.
        if (!ok || options.retries < 0 || options.retries > 100)
            return usageError(QStringLiteral("--retry takes a number from 0 to 100"));
    }

    // values() returns every -H in the order given, where value() would keep only the last. Two
    // lines with the same name stay two entries.
    const QStringList headerLines = parser.values(QStringLiteral("header"));
    for (const QString &line : headerLines) {
        const HeaderLine parsed = HeaderLine::parse(line);
        if (!parsed.error.isEmpty())
            return usageError(QStringLiteral("-H: %1").arg(parsed.error));
        options.headers.append(qMakePair(parsed.name, parsed.value));
    }
    if (isSet("user-agent")) {
        // With a field name put in front, the text passes the same checks as a -H line: line
        // breaks and control characters are refused and blanks around it dropped. An empty result
        // is an error too, since main.cpp would take it as no --user-agent.
        const HeaderLine parsed =
                HeaderLine::parse(QStringLiteral("User-Agent: ") + value("user-agent"));
        if (!parsed.error.isEmpty() || parsed.value.isEmpty())
            return usageError(QStringLiteral("--user-agent takes a text without control "
                                             "characters"));
        options.userAgent = parsed.value;
    }
    if (isSet("user")) {
        const QString user = value("user");
        // Only the first colon splits, so a password may hold more: "me:a:b" is user "me" with
        // password "a:b". "me" alone has no password, and main.cpp asks for one; "me:" has an
        // empty one, and it does not ask. ":x" is refused for its empty user.
        const int colon = int(user.indexOf(QLatin1Char(':')));
        options.hasUser = true;
        options.user = colon < 0 ? user : user.left(colon);
        options.hasPassword = colon >= 0;
        options.password = colon < 0 ? QString() : user.mid(colon + 1);
        if (options.user.isEmpty())
            return usageError(QStringLiteral("-u takes USER[:PASSWORD] with a user name"));
    }
    // Each name is paired with a pointer to the field it fills, so both options share one check
    // and one message. An option not given leaves its field at the default.
    for (const auto &[name, target] : {std::make_pair("timeout", &options.timeoutMs),
                                       std::make_pair("max-time", &options.maxTimeMs)}) {
        if (!isSet(name))
            continue;
        *target = parseSeconds(value(name));
        if (*target < 0)
            return usageError(QStringLiteral("--%1 takes seconds, such as 30 or 2.5")
                                      .arg(QLatin1String(name)));
    }
    if (isSet("limit-rate")) {
        options.limitRate = parseSize(value("limit-rate"));
        // Zero is refused here, since main.cpp sets a rate only above 0 and "--limit-rate 0" would
        // have no effect.
        if (options.limitRate <= 0)
            return usageError(QStringLiteral("--limit-rate takes bytes per second, such as "
                                             "500K or 2M"));
    }
    if (isSet("max-filesize")) {
        options.maxFileSize = parseSize(value("max-filesize"));
        // Zero passes, unlike for --limit-rate: main.cpp sets the size limit from 0 upwards and
        // takes only a negative value as none.
        if (options.maxFileSize < 0)
            return usageError(QStringLiteral("--max-filesize takes a size in bytes, such as "
                                             "500, 10K, 20M or 1G"));
    }
    // Nothing above sets action for a run; main.cpp goes on only if its default is Options::Run.
    return options;
}
