// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "progressformat.h"

#include <networkdownloads.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>

#include <cstdio>
#include <unistd.h>

namespace {

// The failure statuses are the library's result codes, so that a script sees
// the same numbers a host program does.
enum ExitStatus {
    ExitSuccess = NetworkDownloads::DOWNLOAD_SUCCESS,
    ExitTimeout = NetworkDownloads::DOWNLOAD_TIMEOUT,
    ExitFileError = NetworkDownloads::DOWNLOAD_FILE_OPEN_ERROR,
    ExitNetworkError = NetworkDownloads::DOWNLOAD_NETWORK_ERROR,
    ExitUsage = 64, // EX_USAGE of sysexits.h
};

const char usageLine[] = "Usage: netop-get [options] URL [DIR]";

void printError(const QString &text)
{
    std::fputs((QStringLiteral("netop-get: ") + text + QLatin1Char('\n')).toUtf8().constData(),
               stderr);
}

int usageError(const QString &text)
{
    printError(text);
    std::fprintf(stderr, "%s\nTry 'netop-get --help' for more information.\n", usageLine);
    return ExitUsage;
}

// Draws sigProgress on stderr: one line redrawn in place on a terminal, an
// occasional plain line otherwise, so that a log file gets no carriage returns.
class ProgressReporter
{
public:
    enum Mode { Off, Terminal, Plain };

    explicit ProgressReporter(Mode mode)
        : m_mode(mode)
    {
        m_clock.start();
    }

    void update(qint64 received, qint64 total)
    {
        m_received = received;
        m_total = total;
        m_seen = true;
        const qint64 now = m_clock.elapsed();
        if (m_mode == Terminal) {
            // A redraw per network chunk would cost more than the chunk.
            if (m_lastLineMs < 0 || now - m_lastLineMs >= terminalIntervalMs)
                redraw(now);
        } else if (m_mode == Plain) {
            const int step = ProgressFormat::percent(received, total) / 10;
            if (step > m_lastStep
                || now - (m_lastLineMs < 0 ? 0 : m_lastLineMs) >= plainIntervalMs) {
                m_lastStep = qMax(step, m_lastStep);
                m_lastLineMs = now;
                const QString line = ProgressFormat::plainLine(received, total, now);
                std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stderr);
            }
        }
    }

    // Shows the final state and ends the terminal line.
    void finish()
    {
        if (m_mode == Terminal && m_seen) {
            redraw(m_clock.elapsed());
            breakLine();
        }
    }

    // Ends a line being redrawn, so that other output starts on a line of its own.
    void breakLine()
    {
        if (m_lineOpen) {
            std::fputc('\n', stderr);
            m_lineOpen = false;
            m_shownLength = 0;
        }
    }

private:
    static constexpr qint64 terminalIntervalMs = 100;
    static constexpr qint64 plainIntervalMs = 10000;

    void redraw(qint64 now)
    {
        m_lastLineMs = now;
        const QString line = ProgressFormat::terminalLine(m_received, m_total, now, m_tick++);
        // Blanks over the tail of a longer previous line.
        const int padding = qMax(0, m_shownLength - int(line.size()));
        std::fputs((QLatin1Char('\r') + line + QString(padding, QLatin1Char(' ')))
                           .toUtf8()
                           .constData(),
                   stderr);
        std::fflush(stderr);
        m_shownLength = int(line.size());
        m_lineOpen = true;
    }

    Mode m_mode;
    QElapsedTimer m_clock;
    qint64 m_received = 0;
    qint64 m_total = -1;
    qint64 m_lastLineMs = -1;
    int m_lastStep = 0;
    int m_tick = 0;
    int m_shownLength = 0;
    bool m_seen = false;
    bool m_lineOpen = false;
};

ProgressReporter *activeProgress = nullptr;
QtMessageHandler previousHandler = nullptr;

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (activeProgress)
        activeProgress->breakLine();
    previousHandler(type, context, message);
}

// Encodes a slice at a time, so that a large text is not held a second time as
// one whole UTF-8 copy.
bool writeUtf8(const QString &text, FILE *stream)
{
    using Size = decltype(text.size()); // int in Qt 5, qsizetype in Qt 6
    constexpr Size sliceLength = 256 * 1024;
    for (Size start = 0; start < text.size();) {
        Size length = qMin(sliceLength, text.size() - start);
        // A surrogate pair split in two would encode as two replacement characters.
        if (start + length < text.size() && text.at(start + length - 1).isHighSurrogate())
            --length;
        const QByteArray bytes = QStringView(text).mid(start, length).toUtf8();
        if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream) != size_t(bytes.size()))
            return false;
        start += length;
    }
    return true;
}

QString description()
{
    return QStringLiteral(
            "Downloads URL into DIR (default: the current directory) under the last\n"
            "segment of the URL's path, and prints the saved path. On failure no file\n"
            "is left and the reason goes to stderr.\n"
            "\n"
            "Exit status:\n"
            "  0   success\n"
            "  1   timeout: no data for 10 s (with --text: not done within 10 s)\n"
            "  2   file error: the file could not be opened or written\n"
            "  3   network error: no connection, an HTTP error status, a TLS\n"
            "      failure, an unusable URL or a refused redirect\n"
            "  64  bad usage");
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("netop-get"));
    QCoreApplication::setApplicationVersion(QStringLiteral(NETOPGET_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(description());
    const QCommandLineOption helpOption = parser.addHelpOption();
    // Not addVersionOption(): its -v is taken by --verbose.
    const QCommandLineOption versionOption(QStringLiteral("version"),
                                           QStringLiteral("Displays version information."));
    const QCommandLineOption outputName(
            {QStringLiteral("O"), QStringLiteral("output-name")},
            QStringLiteral("Save under <name> instead of the URL's file name."),
            QStringLiteral("name"));
    const QCommandLineOption randomName(QStringLiteral("random-name"),
                                        QStringLiteral("Save under 10 random hex digits."));
    const QCommandLineOption text({QStringLiteral("t"), QStringLiteral("text")},
                                  QStringLiteral("Write the body as UTF-8 text to stdout "
                                                 "instead of saving it."));
    const QCommandLineOption quiet({QStringLiteral("q"), QStringLiteral("quiet")},
                                   QStringLiteral("Show no progress."));
    const QCommandLineOption verbose(
            {QStringLiteral("v"), QStringLiteral("verbose")},
            QStringLiteral("Show the library's log lines (category velmora) on stderr."));
    parser.addOptions({versionOption, outputName, randomName, text, quiet, verbose});
    parser.addPositionalArgument(QStringLiteral("URL"),
                                 QStringLiteral("The http:// or https:// URL to fetch."));
    parser.addPositionalArgument(QStringLiteral("DIR"),
                                 QStringLiteral("The directory to save into."),
                                 QStringLiteral("[DIR]"));

    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser.errorText());
    if (parser.isSet(helpOption))
        parser.showHelp(ExitSuccess);
    if (parser.isSet(versionOption))
        parser.showVersion();

    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return usageError(QStringLiteral("missing URL"));
    const bool textMode = parser.isSet(text);
    if (positional.size() > (textMode ? 1 : 2))
        return usageError(QStringLiteral("unexpected argument '%1'").arg(positional.last()));
    if (textMode && (parser.isSet(outputName) || parser.isSet(randomName)))
        return usageError(QStringLiteral("--text saves no file and takes no file name"));
    if (parser.isSet(outputName) && parser.isSet(randomName))
        return usageError(QStringLiteral("--output-name and --random-name exclude each other"));
    const QString name = parser.value(outputName);
    if (parser.isSet(outputName) && (name.isEmpty() || name.contains(QLatin1Char('/'))))
        return usageError(QStringLiteral("the output name must be a file name; give the "
                                         "directory as DIR"));
    const QString dir = positional.size() > 1 ? positional.at(1) : QStringLiteral(".");
    if (dir.isEmpty())
        return usageError(QStringLiteral("DIR is empty"));

    // "velmora.*" would only match categories below "velmora", not the category itself.
    if (parser.isSet(verbose))
        QLoggingCategory::setFilterRules(QStringLiteral("velmora=true"));
    else if (!qEnvironmentVariableIsSet("QT_LOGGING_RULES")
             && !qEnvironmentVariableIsSet("QT_LOGGING_CONF"))
        QLoggingCategory::setFilterRules(QStringLiteral("velmora=false"));

    const QString &url = positional.first();
    NetworkDownloads downloads;

    if (textMode) {
        QString body;
        const auto result = downloads.downloadInfo(body, url);
        if (result == NetworkDownloads::DOWNLOAD_TIMEOUT) {
            // Unlike downloadFile(), downloadInfo() gives no text for a timeout.
            printError(QStringLiteral("Connection time out."));
            return result;
        }
        if (result != NetworkDownloads::DOWNLOAD_SUCCESS) {
            printError(body);
            return result;
        }
        if (!writeUtf8(body, stdout) || std::fflush(stdout) != 0) {
            printError(QStringLiteral("cannot write to stdout"));
            return ExitFileError;
        }
        return ExitSuccess;
    }

    const QString fileName = parser.isSet(outputName) ? name
            : parser.isSet(randomName)                ? downloads.getRandomName()
                                                      : downloads.getNameByUrl(url);
    const QString path = QDir(dir).filePath(fileName);

    ProgressReporter::Mode mode = ProgressReporter::Off;
    if (!parser.isSet(quiet))
        mode = isatty(fileno(stderr)) ? ProgressReporter::Terminal : ProgressReporter::Plain;
    ProgressReporter progress(mode);
    QObject::connect(
            &downloads, &NetworkDownloads::sigProgress,
            [&progress](qint64 received, qint64 total) { progress.update(received, total); });
    if (mode == ProgressReporter::Terminal) {
        activeProgress = &progress;
        previousHandler = qInstallMessageHandler(messageHandler);
    }

    QString error;
    const auto result = downloads.downloadFile(fileName, url, dir, error);
    progress.finish();

    switch (result) {
    case NetworkDownloads::DOWNLOAD_SUCCESS:
        std::fputs((QFile::encodeName(path) + '\n').constData(), stdout);
        break;
    case NetworkDownloads::DOWNLOAD_FILE_OPEN_ERROR:
        printError(path + QStringLiteral(": ") + error);
        break;
    case NetworkDownloads::DOWNLOAD_NETWORK_ERROR:
        // The library keeps what arrived, such as an error page; under the
        // name the user asked for it would pass for the download.
        QFile::remove(QDir(dir).filePath(fileName));
        printError(error);
        break;
    case NetworkDownloads::DOWNLOAD_TIMEOUT:
        printError(error);
        break;
    }
    if (activeProgress) {
        qInstallMessageHandler(previousHandler);
        activeProgress = nullptr;
    }
    return result;
}
