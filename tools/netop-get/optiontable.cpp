// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "optiontable.h"

#include "headerline.h"
#include "options.h"
#include "sizevalue.h"

#include <QStringList>

#include <cctype>
#include <cstring>

namespace OptionTable {

namespace {

using S = Secret;
using C = Completion;

// The setters that most rows share: a switch, a text, a number in a range,
// seconds and sizes.

template<auto field>
QString turnOn(Options &options, const QString &)
{
    options.*field = true;
    return QString();
}

template<auto field>
QString turnOff(Options &options, const QString &)
{
    options.*field = false;
    return QString();
}

QString seconds(int *target, const QString &value, const char *option)
{
    *target = parseSeconds(value);
    return *target < 0
            ? QStringLiteral("--%1 takes seconds, such as 30 or 2.5").arg(QLatin1String(option))
            : QString();
}

QString number(int *target, const QString &value, int lowest, int highest, const char *option)
{
    bool ok = false;
    *target = value.toInt(&ok);
    return ok && *target >= lowest && *target <= highest
            ? QString()
            : QStringLiteral("--%1 takes a number from %2 to %3")
                      .arg(QLatin1String(option), QString::number(lowest),
                           QString::number(highest));
}

// A text that must not be empty; what names it in the error.
QString nonEmpty(QString *target, const QString &value, const char *what)
{
    *target = value;
    return value.isEmpty() ? QStringLiteral("the %1 is empty").arg(QLatin1String(what)) : QString();
}

// A name in DIR: no directory part of its own.
bool isFileName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".")
            && name != QLatin1String("..");
}

QString chooseHttp(Options &options, Options::Http http)
{
    if (options.httpChosen && options.http != http)
        return QStringLiteral("--http1.1, --http2 and --http2-prior-knowledge exclude each other");
    options.httpChosen = true;
    options.http = http;
    return QString();
}

const Option table[] = {
        {'O', "output-name", "name", S::None, C::Nothing, nullptr,
         "Save under <name> instead of the URL's file name; - writes the raw body to stdout "
         "instead of saving it.",
         [](Options &o, const QString &value) {
             o.outputName = value;
             o.hasOutputName = true;
             o.toStdout = value == QLatin1String("-");
             return o.toStdout || isFileName(value)
                     ? QString()
                     : QStringLiteral("the output name must be a file name; give the "
                                      "directory as DIR");
         }},
        {'\0', "content-disposition", nullptr, S::None, C::Nothing, nullptr,
         "Save under the name of the server's Content-Disposition, when it gives one, read from "
         "the head of the reply that brings the body. Without its directory part; refused when "
         "it needs escaping (the URL's name then); a leading . becomes _, a device name of "
         "Windows gets a _ in front; an existing file is kept and the body saved as NAME.1, "
         "NAME.2 ... unless --clobber.",
         turnOn<&Options::contentDisposition>},
        {'\0', "clobber", nullptr, S::None, C::Nothing, nullptr,
         "With --content-disposition, let the name replace an existing file of that name.",
         turnOn<&Options::clobber>},
        {'\0', "no-use-server-timestamps", nullptr, S::None, C::Nothing, nullptr,
         "Leave a saved file's time as it was written, instead of the server's Last-Modified.",
         turnOff<&Options::serverTimestamps>},
        {'N', "timestamping", nullptr, S::None, C::Nothing, nullptr,
         "Download only when the server has something newer than the saved file: asked with the "
         "ETag or Last-Modified stored with it, else its time; a 304 leaves it as it is. Not with "
         "--continue; a download cut short starts over.",
         turnOn<&Options::timestamping>},
        {'\0', "random-name", nullptr, S::None, C::Nothing, nullptr,
         "Save under 10 random hex digits.", turnOn<&Options::randomName>},
        {'\0', "no-clobber", nullptr, S::None, C::Nothing, nullptr,
         "Leave an existing file of the target's name alone: fetch nothing, say so on stderr and "
         "succeed.",
         turnOn<&Options::noClobber>},
        {'c', "continue", nullptr, S::None, C::Nothing, nullptr,
         "Keep what arrived in .NAME.netop-get.part next to the target when a download fails or "
         "is interrupted, and go on from there the next time (asking with If-Range for the same "
         "version of the file). A whole file with no part beside it is asked about first: when "
         "the server has no more, nothing is fetched.",
         turnOn<&Options::resume>},
        {'\0', "no-sync", nullptr, S::None, C::Nothing, nullptr,
         "Do not sync a file to the disk before it is put in place: faster on a slow disk, but a "
         "power cut may leave it empty or short.",
         turnOn<&Options::noSync>},
        {'t', "text", nullptr, S::None, C::Nothing, nullptr,
         "Write the body to stdout once it is whole, its bytes as they came (a NUL too), "
         "instead of saving it.",
         turnOn<&Options::text>},
        {'i', "input-file", "file", S::None, C::File, nullptr,
         "Download the URLs in <file>, one a line (- for stdin; blank lines and lines starting "
         "with # skipped), instead of URL. A NUL byte refuses the whole file.",
         [](Options &o, const QString &value) {
             return nonEmpty(&o.inputFile, value, "input file name");
         }},
        {'P', "directory", "dir", S::None, C::Directory, nullptr,
         "Save into <dir>, creating it and its parents when missing (default: the current "
         "directory).",
         [](Options &o, const QString &value) {
             o.directory = value;
             o.createDirectory = true;
             return QString();
         }},
        {'j', "jobs", "n", S::None, C::Nothing, nullptr,
         "Run up to <n> downloads of several URLs or --input-file at once (1 to 64, default 1), "
         "over up to 4 network threads; at most 24 at once to one server over HTTP/1.1, and "
         "up to 100 to a server share each of the <n> over HTTP/2.",
         [](Options &o, const QString &value) { return number(&o.jobs, value, 1, 64, "jobs"); }},
        {'s', "split", "n", S::None, C::Nothing, nullptr,
         "Fetch each file over up to <n> connections at once (1 to 16, default 1), each asking "
         "for a range of its own with If-Range, when the server names the size, serves ranges "
         "and a strong validator, and the file holds at least twice --min-split-size; a "
         "connection through with its range takes half of the largest one still running. A "
         "reply that could mix versions or places makes the download start over on one "
         "connection. With -c the part beside the target keeps every range.",
         [](Options &o, const QString &value) { return number(&o.split, value, 1, 16, "split"); }},
        {'\0', "min-split-size", "size", S::None, C::Nothing, nullptr,
         "Split no file into ranges smaller than <size> bytes (K, M, G for KiB, MiB, GiB; "
         "default 4M), so that nothing under twice that is split.",
         [](Options &o, const QString &value) {
             o.minSplitSize = parseSize(value);
             return o.minSplitSize > 0 ? QString()
                                       : QStringLiteral("--min-split-size takes a size in "
                                                        "bytes, such as 1M or 20M");
         }},
        {'H', "header", "line", S::AfterColon, C::Nothing, nullptr,
         "Send the header field <line>, as 'Name: value'; 'Name:' sends none of that name. "
         "Repeatable. The value is blanked from the process's arguments at once.",
         [](Options &o, const QString &value) {
             const HeaderLine parsed = HeaderLine::parse(value);
             if (!parsed.error.isEmpty())
                 return QStringLiteral("-H: %1").arg(parsed.error);
             o.headers.append(qMakePair(parsed.name, parsed.value));
             return QString();
         }},
        {'A', "user-agent", "agent", S::None, C::Nothing, nullptr,
         "Send <agent> as the User-Agent instead of " NETOPGET_NAME "/VERSION.",
         [](Options &o, const QString &value) {
             const HeaderLine parsed = HeaderLine::parse(QStringLiteral("User-Agent: ") + value);
             o.userAgent = parsed.value;
             return parsed.error.isEmpty() && !parsed.value.isEmpty()
                     ? QString()
                     : QStringLiteral("--user-agent takes a text without control characters");
         }},
        {'u', "user", "user[:password]", S::AfterColon, C::Nothing, nullptr,
         "Log in with Basic authentication; without :password it is asked for on the terminal. "
         "The password is blanked from the process's arguments at once.",
         [](Options &o, const QString &value) {
             const int colon = int(value.indexOf(QLatin1Char(':')));
             o.hasUser = true;
             o.user = colon < 0 ? value : value.left(colon);
             o.hasPassword = colon >= 0;
             o.password = colon < 0 ? QString() : value.mid(colon + 1);
             return o.user.isEmpty() ? QStringLiteral("-u takes USER[:PASSWORD] with a user name")
                                     : QString();
         }},
        {'\0', "netrc", nullptr, S::None, C::Nothing, nullptr,
         "Log in with the host's login and password from ~/.netrc (or $NETRC), unless -u is "
         "given.",
         turnOn<&Options::netrc>},
        {'x', "proxy", "url", S::None, C::Nothing, nullptr,
         "Send every request through the proxy <url>, http://[USER:PASSWORD@]HOST[:PORT] or "
         "socks5://HOST[:PORT] (port 1080 unless given), instead of those of http_proxy and "
         "https_proxy.",
         [](Options &o, const QString &value) {
             o.proxy = value;
             return value.trimmed().isEmpty() ? QStringLiteral("the --proxy URL is empty")
                                              : QString();
         }},
        {'\0', "noproxy", "hosts", S::None, C::Nothing, nullptr,
         "Reach the hosts of the comma-separated list <hosts> (a name also covers its "
         "subdomains; * covers all) without a proxy, besides those of no_proxy.",
         [](Options &o, const QString &value) {
             o.hasNoProxy = true;
             o.noProxy = value;
             return QString();
         }},
        {'\0', "timeout", "seconds", S::None, C::Nothing, nullptr,
         "Give up after <seconds> without data (default 30; 0 waits for ever).",
         [](Options &o, const QString &value) { return seconds(&o.timeoutMs, value, "timeout"); }},
        {'\0', "max-time", "seconds", S::None, C::Nothing, nullptr,
         "Give up when the whole transfer takes longer than <seconds>.",
         [](Options &o, const QString &value) { return seconds(&o.maxTimeMs, value, "max-time"); }},
        {'\0', "max-filesize", "size", S::None, C::Nothing, nullptr,
         "Refuse a body larger than <size> bytes (K, M, G for KiB, MiB, GiB): by its "
         "Content-Length before it is fetched, or as it grows.",
         [](Options &o, const QString &value) {
             o.maxFileSize = parseSize(value);
             return o.maxFileSize >= 0 ? QString()
                                       : QStringLiteral("--max-filesize takes a size in bytes, "
                                                        "such as 500, 10K, 20M or 1G");
         }},
        {'\0', "limit-rate", "rate", S::None, C::Nothing, nullptr,
         "Read each download's body at most <rate> bytes per second (K, M, G for KiB, MiB, "
         "GiB); with -j, each of the downloads at once.",
         [](Options &o, const QString &value) {
             o.limitRate = parseSize(value);
             return o.limitRate > 0 ? QString()
                                    : QStringLiteral("--limit-rate takes bytes per second, such "
                                                     "as 500K or 2M");
         }},
        {'\0', "limit-rate-total", "rate", S::None, C::Nothing, nullptr,
         "Read the bodies of all downloads of the run together at most <rate> bytes per second "
         "(K, M, G for KiB, MiB, GiB), however many run at once; --limit-rate still holds for "
         "each.",
         [](Options &o, const QString &value) {
             o.limitRateTotal = parseSize(value);
             return o.limitRateTotal > 0 ? QString()
                                         : QStringLiteral("--limit-rate-total takes bytes per "
                                                          "second, such as 500K or 2M");
         }},
        {'\0', "retry", "n", S::None, C::Nothing, nullptr,
         "Retry a timeout, a failed connection, a body cut short and the HTTP statuses 408, 429, "
         "500, 502, 503 and 504 up to <n> times, going on where the body broke off when the "
         "server allows; wait as Retry-After asks (at most 300 s), else 1 s, 2 s, 4 s ... at most "
         "30 s. Without it, a file download that was cut or went silent in its body is retried "
         "up to 10 times when the server can go on with it (a validator and ranges); 0 retries "
         "nothing.",
         [](Options &o, const QString &value) {
             o.hasRetries = true;
             // A bound keeps a typo from retrying for days.
             return number(&o.retries, value, 0, 100, "retry");
         }},
        {'\0', "checksum", "algo=hex", S::None, C::Words,
         "sha1= sha224= sha256= sha384= sha512= md5=",
         "Verify the download before saving it; <algo> is sha1, sha224, sha256, sha384, sha512 or "
         "md5. One URL only.",
         [](Options &o, const QString &value) { return nonEmpty(&o.checksum, value, "checksum"); }},
        {'\0', "ca-certificate", "file", S::None, C::File, nullptr,
         "Trust the PEM certificates in <file> (a regular file of at most 10 MiB) for HTTPS, "
         "besides the system's (as SSL_CERT_FILE and SSL_CERT_DIR).",
         [](Options &o, const QString &value) {
             return nonEmpty(&o.caCertificate, value, "--ca-certificate file name");
         }},
        {'E', "cert", "file", S::None, C::File, nullptr,
         "Present the client certificate in <file> to HTTPS servers that ask for one; its key "
         "from --key, else from <file> itself.",
         [](Options &o, const QString &value) {
             return nonEmpty(&o.clientCertificate, value, "--cert file name");
         }},
        {'\0', "key", "file", S::None, C::File, nullptr,
         "The private key of --cert, when it is not in the certificate's file.",
         [](Options &o, const QString &value) {
             return nonEmpty(&o.clientKey, value, "--key file name");
         }},
        {'\0', "cert-type", "type", S::None, C::Words, "PEM DER P12",
         "The form of --cert and --key: PEM (the default), DER, or P12 (a PKCS#12 file that "
         "holds the key and the chain too).",
         [](Options &o, const QString &value) {
             o.certificateType = value.toUpper();
             return o.certificateType == QLatin1String("PEM")
                             || o.certificateType == QLatin1String("DER")
                             || o.certificateType == QLatin1String("P12")
                     ? QString()
                     : QStringLiteral("--cert-type takes PEM, DER or P12");
         }},
        {'\0', "pass", "phrase", S::Whole, C::Nothing, nullptr,
         "The passphrase of an encrypted --key or P12 file; blanked from the process's "
         "arguments at once.",
         [](Options &o, const QString &value) {
             o.passphrase = value;
             return QString();
         }},
        {'\0', "load-cookies", "file", S::None, C::File, nullptr,
         "Send the cookies of <file> (Netscape's format, as curl and wget write it) with the "
         "requests they are for.",
         [](Options &o, const QString &value) {
             return nonEmpty(&o.loadCookies, value, "--load-cookies file name");
         }},
        {'\0', "save-cookies", "file", S::None, C::File, nullptr,
         "Write every cookie of the run, session cookies too, to <file> (mode 0600, Netscape's "
         "format) when it ends.",
         [](Options &o, const QString &value) {
             return nonEmpty(&o.saveCookies, value, "--save-cookies file name");
         }},
        {'\0', "http1.1", nullptr, S::None, C::Nothing, nullptr, "Speak HTTP/1.1 only.",
         [](Options &o, const QString &) { return chooseHttp(o, Options::Http::Http1); }},
        {'\0', "http2", nullptr, S::None, C::Nothing, nullptr,
         "Speak HTTP/2 with HTTPS servers that offer it, HTTP/1.1 with the others (the default).",
         [](Options &o, const QString &) { return chooseHttp(o, Options::Http::Http2); }},
        {'\0', "http2-prior-knowledge", nullptr, S::None, C::Nothing, nullptr,
         "As --http2, and speak cleartext HTTP/2 to http:// URLs without asking first.",
         [](Options &o, const QString &) {
             return chooseHttp(o, Options::Http::Http2PriorKnowledge);
         }},
        {'q', "quiet", nullptr, S::None, C::Nothing, nullptr,
         "Show errors only: no progress, no notes (a file already there, a name taken, a retry), "
         "no "
         "count at the end of a list. Saved paths still go to stdout.",
         turnOn<&Options::quiet>},
        {'v', "verbose", nullptr, S::None, C::Nothing, nullptr,
         "Show the library's log lines (category velmora) on stderr, and with several downloads "
         "at once on a terminal each saved file above the progress line.",
         turnOn<&Options::verbose>},
        {'h', "help", nullptr, S::None, C::Nothing, nullptr, "Displays this help.",
         [](Options &o, const QString &) {
             o.action = Options::ShowHelp;
             return QString();
         }},
        {'\0', "help-all", nullptr, S::None, C::Nothing, nullptr,
         "The same as --help: the tool takes no Qt options.",
         [](Options &o, const QString &) {
             o.action = Options::ShowHelp;
             return QString();
         }},
        {'\0', "version", nullptr, S::None, C::Nothing, nullptr, "Displays version information.",
         [](Options &o, const QString &) {
             if (o.action != Options::ShowHelp)
                 o.action = Options::ShowVersion;
             return QString();
         }},
};

constexpr int helpWidth = 80;
constexpr int namesIndent = 2;
constexpr int maxNamesWidth = 28;

QString namesOf(const Option &option)
{
    QString names;
    if (option.shortName)
        names += QStringLiteral("-") + QLatin1Char(option.shortName) + QStringLiteral(", ");
    names += QStringLiteral("--") + QLatin1String(option.longName);
    if (option.valueName)
        names += QStringLiteral(" <") + QLatin1String(option.valueName) + QLatin1Char('>');
    return names;
}

// text in lines of at most width characters, broken at blanks.
QStringList wrapped(const QString &text, int width)
{
    QStringList lines;
    QString line;
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &word : words) {
        if (!line.isEmpty() && line.size() + 1 + word.size() > width) {
            lines << line;
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

QString shellWords(const QStringList &words)
{
    return words.join(QLatin1Char(' '));
}

// The options' names, sorted by what the completion offers for their values.
struct CompletionNames
{
    QStringList all;
    QStringList freeValues;
    QStringList files;
    QStringList directories;
    QString wordCases; // the cases of the options that take one of some words
};

CompletionNames completionNames()
{
    CompletionNames sorted;
    for (const Option &option : table) {
        QStringList names;
        if (option.shortName)
            names << QStringLiteral("-") + QLatin1Char(option.shortName);
        names << QStringLiteral("--") + QLatin1String(option.longName);
        sorted.all << names;
        if (!option.valueName)
            continue;
        switch (option.completion) {
        case Completion::Nothing:
            sorted.freeValues << names;
            break;
        case Completion::File:
            sorted.files << names;
            break;
        case Completion::Directory:
            sorted.directories << names;
            break;
        case Completion::Words: {
            const QString words = QString::fromLatin1(option.words);
            sorted.wordCases +=
                    QStringLiteral("        %1)\n"
                                   "            COMPREPLY=($(compgen -W '%2' -- \"$cur\"))\n")
                            .arg(names.join(QStringLiteral(" | ")), words);
            if (words.contains(QLatin1String("= ")) || words.endsWith(QLatin1Char('=')))
                sorted.wordCases += QStringLiteral("            compopt -o nospace 2>/dev/null\n");
            sorted.wordCases += QStringLiteral("            return\n"
                                               "            ;;\n");
            break;
        }
        }
    }
    return sorted;
}

} // namespace

const Option *begin()
{
    return std::begin(table);
}

const Option *end()
{
    return std::end(table);
}

const Option *findLong(const char *name, std::size_t length)
{
    for (const Option &option : table) {
        if (std::strlen(option.longName) == length
            && std::strncmp(option.longName, name, length) == 0)
            return &option;
    }
    return nullptr;
}

const Option *findShort(char name)
{
    for (const Option &option : table) {
        if (name != '\0' && option.shortName == name)
            return &option;
    }
    return nullptr;
}

QString optionsHelp()
{
    int column = 0;
    for (const Option &option : table) {
        const int width = int(namesOf(option).size());
        if (width <= maxNamesWidth)
            column = qMax(column, width);
    }
    const int helpColumn = namesIndent + column + 2;
    const QString indent(helpColumn, QLatin1Char(' '));
    QString text = QStringLiteral("Options:\n");
    for (const Option &option : table) {
        const QString names = QString(namesIndent, QLatin1Char(' ')) + namesOf(option);
        const QStringList lines = wrapped(QString::fromUtf8(option.help), helpWidth - helpColumn);
        if (names.size() + 2 > helpColumn)
            text += names + QLatin1Char('\n') + indent;
        else
            text += names.leftJustified(helpColumn);
        text += lines.join(QLatin1Char('\n') + indent) + QLatin1Char('\n');
    }
    return text;
}

QString bashCompletion(const QString &command)
{
    const CompletionNames names = completionNames();
    // One name for every build: the function does not depend on the command,
    // so a Qt 5 and a Qt 6 tool installed side by side share it.
    const QString function = QStringLiteral("netop_get");

    // The case patterns go on lines of their own: a long list stays readable.
    const auto alternatives = [](const QStringList &names) {
        return names.join(QStringLiteral(" | \\\n            "));
    };
    return QStringLiteral("# SPDX-FileCopyrightText: 2026 The NetworkOperation developers\n"
                          "# SPDX-License-Identifier: MIT\n"
                          "# bash completion for %1, made from its option table when it is built.\n"
                          "# Works with or without the bash-completion package: only compgen is\n"
                          "# used, none of its helper functions.\n"
                          "\n"
                          "_%2()\n"
                          "{\n"
                          "    local cur prev\n"
                          "    cur=${COMP_WORDS[COMP_CWORD]}\n"
                          "    prev=\n"
                          "    [ \"$COMP_CWORD\" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
                          "\n"
                          "    case $prev in\n"
                          "        %3)\n"
                          "            # A free value: nothing sensible to offer.\n"
                          "            COMPREPLY=()\n"
                          "            return\n"
                          "            ;;\n"
                          "        %4)\n"
                          "            local IFS=$'\\n'\n"
                          "            COMPREPLY=($(compgen -d -- \"$cur\"))\n"
                          "            compopt -o filenames 2>/dev/null\n"
                          "            return\n"
                          "            ;;\n"
                          "        %5)\n"
                          "            local IFS=$'\\n'\n"
                          "            COMPREPLY=($(compgen -f -- \"$cur\"))\n"
                          "            compopt -o filenames 2>/dev/null\n"
                          "            return\n"
                          "            ;;\n")
                   .arg(command, function, alternatives(names.freeValues),
                        alternatives(names.directories), alternatives(names.files))
            + names.wordCases
            + QStringLiteral("    esac\n"
                             "\n"
                             "    if [[ $cur == -* ]]; then\n"
                             "        COMPREPLY=($(compgen -W '%1' -- \"$cur\"))\n"
                             "        return\n"
                             "    fi\n"
                             "\n"
                             "    # URLs cannot be guessed; DIR is a directory.\n"
                             "    local IFS=$'\\n'\n"
                             "    COMPREPLY=($(compgen -d -- \"$cur\"))\n"
                             "    compopt -o filenames 2>/dev/null\n"
                             "}\n"
                             "complete -F _%2 %3\n")
                      .arg(shellWords(names.all), function, command);
}

} // namespace OptionTable

namespace {

void blankAfterColon(char *value)
{
    if (char *colon = std::strchr(value, ':'))
        std::memset(colon + 1, ' ', std::strlen(colon + 1));
}

void blankValue(const OptionTable::Option &option, char *value)
{
    if (option.secret == OptionTable::Secret::AfterColon)
        blankAfterColon(value);
    else if (option.secret == OptionTable::Secret::Whole)
        std::memset(value, ' ', std::strlen(value));
}

// The password of scheme://user:password@host..., if the text is such a URL.
void blankUrlPassword(char *text)
{
    char *const scheme = std::strstr(text, "://");
    if (!scheme || scheme == text)
        return;
    for (const char *c = text; c < scheme; ++c) {
        if (!(std::isalnum(static_cast<unsigned char>(*c)) || *c == '+' || *c == '-' || *c == '.'))
            return;
    }
    char *const authority = scheme + 3;
    const size_t length = std::strcspn(authority, "/?#");
    char *at = nullptr;
    for (char *c = authority; c < authority + length; ++c) {
        if (*c == '@')
            at = c;
    }
    if (!at)
        return;
    char *const colon = static_cast<char *>(std::memchr(authority, ':', size_t(at - authority)));
    if (colon)
        std::memset(colon + 1, ' ', size_t(at - colon - 1));
}

} // namespace

void blankSecrets(int argc, char **argv)
{
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        char *const argument = argv[i];
        blankUrlPassword(argument);
        if (optionsEnd || argument[0] != '-' || argument[1] == '\0')
            continue;
        if (std::strcmp(argument, "--") == 0) {
            optionsEnd = true;
            continue;
        }
        if (argument[1] == '-') {
            char *const name = argument + 2;
            char *const equals = std::strchr(name, '=');
            const OptionTable::Option *option =
                    OptionTable::findLong(name, equals ? size_t(equals - name) : std::strlen(name));
            if (!option || !option->valueName)
                continue;
            if (equals) {
                blankUrlPassword(equals + 1);
                blankValue(*option, equals + 1);
            } else if (i + 1 < argc) {
                blankUrlPassword(argv[++i]);
                blankValue(*option, argv[i]);
            }
            continue;
        }
        // A cluster of short options, such as -qu: the first that takes a
        // value takes the rest of the cluster, or the next argument.
        for (char *c = argument + 1; *c; ++c) {
            const OptionTable::Option *option = OptionTable::findShort(*c);
            if (!option || !option->valueName)
                continue;
            char *value = c[1] ? c + 1 : (i + 1 < argc ? argv[++i] : nullptr);
            if (value) {
                blankUrlPassword(value);
                blankValue(*option, value);
            }
            break;
        }
    }
}
