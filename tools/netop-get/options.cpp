// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "options.h"

#include <QCommandLineParser>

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
                   "The file appears whole or not at all: the body goes to a hidden\n"
                   "temporary file in DIR that the tool creates with mode 0600, renamed over\n"
                   "the target only when complete (and its checksum matches), with the old\n"
                   "file's permission bits (else the umask's) and, for root, its owner. On\n"
                   "any failure or on SIGINT, SIGTERM or SIGHUP the temporary file is\n"
                   "removed and an existing file is left untouched.\n"
                   "\n"
                   "A URL without a scheme is taken as http://; other schemes than http and\n"
                   "https are refused. Messages show control and bidi characters escaped\n"
                   "(\\x1b, \\u202e), a server's text cut after 1000 characters, and\n"
                   "international host names in ASCII (xn--...).\n"
                   "\n")
            + exitStatusText();
}

} // namespace

QString exitStatusText()
{
    return QStringLiteral("Exit status:\n"
                          "  0   success\n"
                          "  1   timeout: no data for 10 s (with --text: not done within 10 s)\n"
                          "  2   file error: DIR missing, not a directory or not writable, a\n"
                          "      name too long for DIR or not representable, or the file could\n"
                          "      not be written or renamed\n"
                          "  3   network error: no connection, an HTTP error status, a TLS\n"
                          "      failure, an unusable URL or a refused redirect\n"
                          "  4   checksum mismatch\n"
                          "  64  bad usage, a refused URL scheme, an unusable --ca-certificate,\n"
                          "      a NUL byte in an --input-file\n"
                          "  129, 130, 143  ended by SIGHUP, SIGINT, SIGTERM\n"
                          "  141 --text: stdout closed early\n"
                          "With --input-file: the status of the first failure.");
}

Options parseOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(description());
    // Also gives --help-all, which shows the same: the tool takes no Qt options.
    const QCommandLineOption helpOption = parser.addHelpOption();
    // Not addVersionOption(): its -v is taken by --verbose.
    const QCommandLineOption version(QStringLiteral("version"),
                                     QStringLiteral("Displays version information."));
    const QCommandLineOption outputName(
            {QStringLiteral("O"), QStringLiteral("output-name")},
            QStringLiteral("Save under <name> instead of the URL's file name."),
            QStringLiteral("name"));
    const QCommandLineOption randomName(QStringLiteral("random-name"),
                                        QStringLiteral("Save under 10 random hex digits."));
    const QCommandLineOption noClobber(
            QStringLiteral("no-clobber"),
            QStringLiteral("Leave an existing file of the target's name alone: fetch nothing, "
                           "say so on stderr and succeed."));
    const QCommandLineOption text({QStringLiteral("t"), QStringLiteral("text")},
                                  QStringLiteral("Write the body as UTF-8 text to stdout "
                                                 "instead of saving it."));
    const QCommandLineOption inputFile(
            {QStringLiteral("i"), QStringLiteral("input-file")},
            QStringLiteral("Download the URLs in <file>, one a line (- for stdin; blank "
                           "lines and lines starting with # skipped), instead of URL. A NUL "
                           "byte refuses the whole file."),
            QStringLiteral("file"));
    const QCommandLineOption retry(
            QStringLiteral("retry"),
            QStringLiteral("Retry a timeout or network error up to <n> times, after 1 s, "
                           "2 s, 4 s ... (at most 30 s); never a file error, nor an HTTP "
                           "4xx other than 408 and 429 that the error text names. "
                           "Default 0."),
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
    const QCommandLineOption quiet({QStringLiteral("q"), QStringLiteral("quiet")},
                                   QStringLiteral("Show no progress."));
    const QCommandLineOption verbose(
            {QStringLiteral("v"), QStringLiteral("verbose")},
            QStringLiteral("Show the library's log lines (category velmora) on stderr."));
    parser.addOptions({version, outputName, randomName, noClobber, text, inputFile, retry, checksum,
                       caCertificate, quiet, verbose});
    parser.addPositionalArgument(QStringLiteral("URL"),
                                 QStringLiteral("The http:// or https:// URL to fetch."));
    parser.addPositionalArgument(QStringLiteral("DIR"),
                                 QStringLiteral("The directory to save into."),
                                 QStringLiteral("[DIR]"));

    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    Options options;
    if (parser.isSet(helpOption) || parser.isSet(QStringLiteral("help-all"))) {
        options.action = Options::ShowHelp;
        // Qt's first line names the program as it was called, with its path.
        QString help = parser.helpText();
        help.replace(0, help.indexOf(QLatin1Char('\n')),
                     QStringLiteral("Usage: " NETOPGET_NAME " [options] URL [DIR]\n"
                                    "       " NETOPGET_NAME " [options] -i FILE [DIR]"));
        options.helpText = help;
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
    options.outputName = parser.value(outputName);
    options.quiet = parser.isSet(quiet);
    options.verbose = parser.isSet(verbose);
    options.checksum = parser.value(checksum);
    options.caCertificate = parser.value(caCertificate);
    const bool fromFile = parser.isSet(inputFile);

    QStringList positional = parser.positionalArguments();
    if (!fromFile) {
        if (positional.isEmpty())
            return usageError(QStringLiteral("missing URL"));
        options.url = positional.takeFirst();
    } else if (options.inputFile.isEmpty()) {
        return usageError(QStringLiteral("the input file name is empty"));
    }
    if (positional.size() > (options.text ? 0 : 1))
        return usageError(QStringLiteral("unexpected argument '%1'").arg(positional.last()));
    if (!positional.isEmpty())
        options.directory = positional.first();
    if (options.directory.isEmpty())
        return usageError(QStringLiteral("DIR is empty"));

    if (options.text && fromFile)
        return usageError(QStringLiteral("--text fetches a single URL"));
    if (options.text && (parser.isSet(outputName) || options.randomName))
        return usageError(QStringLiteral("--text saves no file and takes no file name"));
    if (options.text && options.noClobber)
        return usageError(QStringLiteral("--no-clobber keeps a saved file, --text saves none"));
    if (options.text && parser.isSet(checksum))
        return usageError(QStringLiteral("--checksum verifies a saved file, not --text"));
    if (parser.isSet(outputName) && options.randomName)
        return usageError(QStringLiteral("--output-name and --random-name exclude each other"));
    if (parser.isSet(outputName) && options.outputName == QLatin1String("-"))
        return usageError(QStringLiteral("binary output to stdout is not supported; "
                                         "use --text for a text"));
    if (parser.isSet(outputName)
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
    return options;
}
