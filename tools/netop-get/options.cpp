// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "options.h"

#include "optiontable.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

namespace {

// Turns the command line into a filled Options, or into one that carries a usage error.
// parseOptions() registers the rows of OptionTable with the parser, applyOptions() stores the
// values through those rows, and takePositional() sorts the other arguments into URLs and DIR. The
// check functions then look for combinations that exclude each other. They return a message, or an
// empty string when there is nothing to refuse, and the first message found ends up here. The
// options must be applied first, because the later steps decide by the fields they set.
Options usageError(const QString &text)
{
    // A fresh Options, so nothing parsed before the error reaches the caller along with it.
    Options options;
    options.action = Options::UsageError;
    options.error = text;
    return options;
}

QString usageLines()
{
    // NETOPGET_NAME has to be a string literal, since it is joined with its neighbours at compile
    // time.
    return QStringLiteral("Usage: " NETOPGET_NAME " [options] URL [DIR]\n"
                          "       " NETOPGET_NAME " [options] [-P DIR] URL URL... [DIR]\n"
                          "       " NETOPGET_NAME " [options] -i FILE [DIR]\n");
}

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
            "error line starts with its URL, and a last line counts them (8 downloads:\n"
            "6 saved, 1 already there, 1 failed). Two URLs of one run that would\n"
            "save under the same name get NAME, NAME.1, NAME.2 ... in the order given.\n");
}

QString environmentText()
{
    return QStringLiteral(
            "Environment:\n"
            "  http_proxy, https_proxy, no_proxy  the proxy for http and https URLs,\n"
            "      and the hosts to reach without one (see --proxy and --noproxy)\n"
            "  SSL_CERT_FILE, SSL_CERT_DIR  more certificate authorities to trust\n"
            "  NETRC  the file --netrc reads (default: ~/.netrc)\n"
            "  QT_LOGGING_RULES, QT_LOGGING_CONF  Qt's log categories; the library's\n"
            "      lines show with -v only\n");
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
    // Group 1 is the host, 2 the port, 3 the rest from the first /, ? or #. A host name must begin
    // and end with a letter or digit, which is what keeps ./out, ../out and ~/out from matching.
    // Static, so the pattern is built only once.
    static const QRegularExpression form(
            QStringLiteral("^(\\[[0-9A-Fa-f:.]+\\]|[A-Za-z0-9](?:[A-Za-z0-9_.-]*[A-Za-z0-9])?)"
                           "(:[0-9]+)?([/?#].*)?$"));
    const auto match = form.match(argument);
    if (!match.hasMatch())
        return false;
    const QString host = match.captured(1);
    // The form alone is too wide, as a plain word matches it too: "downloads" has no port, rest or
    // dot and stays a directory name, while "host:8080", "host/a" and "example.org" are URLs.
    return !match.captured(2).isEmpty() || !match.captured(3).isEmpty()
            || host.contains(QLatin1Char('.')) || host.startsWith(QLatin1Char('['))
            || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
}

} // namespace

QString exitStatusText()
{
    // The signal statuses are 128 plus the signal's number: SIGHUP is 1 and gives 129, SIGINT 2
    // gives 130, SIGTERM 15 gives 143. The 141 for a closed stdout matches SIGPIPE, 13.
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
                          "  6   connection refused, or the proxy failed (the message names it)\n"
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

QString helpText()
{
    return usageLines() + QLatin1Char('\n') + OptionTable::optionsHelp() + QLatin1Char('\n')
            + argumentsText() + QLatin1Char('\n') + description() + QLatin1Char('\n')
            + exitStatusText() + QLatin1Char('\n') + environmentText();
}

namespace {

// Each option given, in the order given, read into its field by its row.
// Returns the first refusal; --help and --version win over any.
QString applyOptions(const QCommandLineParser &parser, Options &options)
{
    QString error;
    // Counted by table row, not by name, because values() returns the values of all names of an
    // option together. When an option is given first by its short and then by its long name, the
    // counts 0 and 1 pick the first and the second value.
    QHash<const OptionTable::Option *, int> seen;
    const QStringList names = parser.optionNames();
    for (const QString &name : names) {
        // The length alone tells a short name from a long one, so a long name in the table needs
        // at least two characters.
        const QByteArray latin = name.toLatin1();
        const OptionTable::Option *option = latin.size() == 1
                ? OptionTable::findShort(latin.at(0))
                : OptionTable::findLong(latin.constData(), std::size_t(latin.size()));
        // The parser was filled from the same table and reports only names it knows, so each one
        // has a row. A name registered elsewhere would break this and leave a null pointer to be
        // dereferenced below.
        Q_ASSERT(option);
        const int occurrence = seen[option]++;
        const QString value = option->valueName ? parser.values(name).value(occurrence) : QString();
        // Applied even after a refusal, so that a later option can still change the action, which
        // parseOptions() looks at before the error.
        const QString refused = option->apply(options, value);
        if (error.isEmpty())
            error = refused;
    }
    return error;
}

// The positional arguments as URLs and DIR.
QString takePositional(QStringList positional, Options &options)
{
    const bool fromFile = !options.inputFile.isEmpty();
    QString directoryArgument;
    // Kept apart from the text because an empty argument is possible: in URL "" the last one looks
    // like no URL, becomes DIR and is refused below as empty.
    bool hasDirectoryArgument = false;
    // The last of several arguments is DIR when it is an existing directory
    // or no URL: "URL DIR" keeps its meaning, and "host/a host/b" is two URLs.
    if (!fromFile && positional.size() >= 2) {
        // A reference into the list: it must not be used once takeLast() has removed the element.
        const QString &last = positional.constLast();
        // An existing directory wins over the look of a URL, so a directory named example.org is
        // DIR. If it does not exist, the same word is a second URL, and ./example.org is the way
        // to name it as DIR.
        if (!last.contains(QLatin1String("://"))
            && (QFileInfo(last).isDir() || !looksLikeUrl(last))) {
            directoryArgument = positional.takeLast();
            hasDirectoryArgument = true;
        }
    }
    if (fromFile) {
        // With an input file there is room for DIR only, and a lone argument is taken as DIR even
        // if it looks like a URL.
        if (positional.size() > 1)
            return QStringLiteral("unexpected argument '%1'").arg(positional.last());
        if (!positional.isEmpty()) {
            directoryArgument = positional.takeFirst();
            hasDirectoryArgument = true;
        }
    } else {
        if (positional.isEmpty())
            return QStringLiteral("missing URL");
        // Not empty here: DIR is split off only when there are two or more arguments. A single
        // argument is a URL even if a directory of that name exists.
        options.urls = positional;
    }
    if (hasDirectoryArgument && (options.text || options.toStdout))
        return QStringLiteral("unexpected argument '%1'").arg(directoryArgument);
    if (hasDirectoryArgument && options.createDirectory)
        return QStringLiteral("DIR and --directory exclude each other");
    // Without the argument, options.directory keeps what it held before, such as a value set by an
    // option.
    if (hasDirectoryArgument)
        options.directory = directoryArgument;
    // Tested after the assignment, so that it covers an empty argument as well as an empty value
    // that was already there.
    if (options.directory.isEmpty())
        return QStringLiteral("DIR is empty");
    return QString();
}

// What several URLs or an input file exclude.
QString checkList(const Options &options)
{
    const bool checksum = !options.checksum.isEmpty();
    if (options.urls.size() > 1) {
        if (options.text)
            return QStringLiteral("--text fetches a single URL");
        if (options.toStdout)
            return QStringLiteral("-O - writes a single download to stdout");
        if (options.hasOutputName)
            return QStringLiteral("--output-name names a single download, not several URLs");
        if (checksum)
            return QStringLiteral("--checksum verifies a single download, not several URLs");
    }
    // takePositional() adds no URLs when there is an input file, so the count above says nothing
    // about this case. How many URLs the file holds is not known yet; these options are refused
    // even if it lists just one.
    if (!options.inputFile.isEmpty()) {
        if (options.text)
            return QStringLiteral("--text fetches a single URL");
        if (options.hasOutputName)
            return QStringLiteral("--output-name names a single download, not --input-file");
        if (checksum)
            return QStringLiteral("--checksum verifies a single download, not --input-file");
    }
    return QString();
}

// What --text and -O -, which save no file, exclude.
QString checkNoFile(const Options &options)
{
    if (!options.text && !options.toStdout)
        return QString();
    // If both are given, the messages speak of --text.
    const QString mode = options.text ? QStringLiteral("--text") : QStringLiteral("-O -");
    if (options.createDirectory)
        return QStringLiteral("%1 saves no file and takes no --directory").arg(mode);
    if (options.resume)
        return QStringLiteral("--continue goes on with a saved file; %1 saves none").arg(mode);
    if (options.timestamping)
        return QStringLiteral("--timestamping compares with a saved file; %1 saves none").arg(mode);
    if (options.text && (options.hasOutputName || options.randomName))
        return QStringLiteral("--text saves no file and takes no file name");
    if (options.text && options.noClobber)
        return QStringLiteral("--no-clobber keeps a saved file, --text saves none");
    if (options.text && !options.checksum.isEmpty())
        return QStringLiteral("--checksum verifies a saved file, not --text");
    if (options.toStdout && (options.noClobber || !options.checksum.isEmpty()))
        return QStringLiteral("-O - writes to stdout: no file to keep or verify");
    return QString();
}

// The options that exclude each other in a file download.
QString checkNaming(const Options &options)
{
    // Only the first conflict is reported: with --timestamping, --continue and --random-name
    // together, this pair is named and the others show up once it is resolved.
    if (options.timestamping && options.resume)
        return QStringLiteral("--timestamping and --continue exclude each other");
    if (options.timestamping && options.randomName)
        return QStringLiteral("--timestamping compares with the same name each time, not "
                              "--random-name");
    if (options.resume && options.randomName)
        return QStringLiteral("--continue needs the same name each time, not --random-name");
    if (options.hasOutputName && options.randomName)
        return QStringLiteral("--output-name and --random-name exclude each other");
    // Two flags and not one, so that giving both can be noticed here whatever their order.
    if (options.clobber && options.noClobber)
        return QStringLiteral("--clobber and --no-clobber exclude each other");
    return QString();
}

// What goes with a client certificate only.
QString checkClientCertificate(const Options &options)
{
    // With a certificate, the key and the passphrase are both optional as far as this check goes.
    if (!options.clientCertificate.isEmpty())
        return QString();
    if (!options.clientKey.isEmpty())
        return QStringLiteral("--key is the key of --cert, which is not given");
    if (!options.passphrase.isEmpty())
        return QStringLiteral("--pass opens the key of --cert, which is not given");
    return QString();
}

} // namespace

Options parseOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    // Not addHelpOption() and addVersionOption(): Qt's --help-all promises Qt
    // options, which the tool does not take, and its -v is --verbose here.
    for (auto option = OptionTable::begin(); option != OptionTable::end(); ++option) {
        QStringList names;
        // A zero shortName means that the option has only its long name.
        if (option->shortName)
            names << QString(QLatin1Char(option->shortName));
        names << QLatin1String(option->longName);
        // An empty value name makes the parser treat the option as a switch that takes no value.
        // applyOptions() tests the same valueName, so the two agree on which options have one.
        parser.addOption(QCommandLineOption(names, QString::fromUtf8(option->help),
                                            option->valueName ? QLatin1String(option->valueName)
                                                              : QString()));
    }
    // parse() reports failure and leaves the exit to the caller, unlike process(). It skips the
    // first element as the program's name. An unknown option fails here, even next to --help.
    if (!parser.parse(arguments))
        return usageError(parser.errorText());

    Options options;
    // Held back instead of returned at once, since a request for help must win over a bad value.
    const QString refused = applyOptions(parser, options);
    if (options.action == Options::ShowHelp)
        options.helpText = helpText();
    // Leaves before the positional arguments are looked at, or --help alone would end in "missing
    // URL".
    if (options.action != Options::Run)
        return options;
    // The braces evaluate their elements from left to right and all of them before the loop
    // starts. takePositional() therefore has filled urls and directory when the checks read them,
    // and must stay ahead of them. The order also ranks the messages: a refused option value comes
    // before a missing URL.
    for (const QString &error :
         {refused, takePositional(parser.positionalArguments(), options), checkList(options),
          checkNoFile(options), checkNaming(options), checkClientCertificate(options)}) {
        if (!error.isEmpty())
            return usageError(error);
    }
    return options;
}
