// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "checksum.h"
#include "downloadjob.h"
#include "exitstatus.h"
#include "options.h"
#include "progressreporter.h"
#include "signalwatch.h"
#include "textoutput.h"
#include "trust.h"
#include "urls.h"

#include <networkdownloads.h>

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

const char usageLine[] = "Usage: " NETOPGET_NAME " [options] URL [DIR]";

void printError(const QString &text)
{
    std::fputs((QStringLiteral("netop-get: ") + text + QLatin1Char('\n')).toUtf8().constData(),
               stderr);
    std::fflush(stderr);
}

int usageError(const QString &text)
{
    printError(text);
    std::fprintf(stderr, "%s\nTry '" NETOPGET_NAME " --help' for more information.\n", usageLine);
    return ExitUsage;
}

// The URLs of an input file, or an error text.
QStringList readUrls(const QString &path, QString *error)
{
    QFile file;
    const bool opened = path == QLatin1String("-")
            ? file.open(stdin, QIODevice::ReadOnly)
            : (file.setFileName(path), file.open(QIODevice::ReadOnly));
    if (!opened) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return {};
    }
    QStringList urls;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
            urls << line;
    }
    if (urls.isEmpty())
        *error = QStringLiteral("no URL in %1").arg(path);
    return urls;
}

int signalExit(const DownloadJob::Outcome &outcome)
{
    printError(outcome.message);
    return outcome.status;
}

int fetchText(DownloadJob &job, const QString &url)
{
    QString body;
    const DownloadJob::Outcome outcome = job.fetchText(url, body);
    if (outcome.status != ExitSuccess) {
        printError(outcome.message);
        return outcome.status;
    }
    switch (writeUtf8(body, stdout)) {
    case WriteResult::Written:
        return ExitSuccess;
    case WriteResult::BrokenPipe:
        // The reader has what it wanted, as after `| head`: no message.
        return ExitSignalBase + SIGPIPE;
    case WriteResult::Failed:
        break;
    }
    printError(QStringLiteral("cannot write to stdout: %1")
                       .arg(QString::fromLocal8Bit(std::strerror(errno))));
    return ExitFileError;
}

int downloadFiles(DownloadJob &job, const Options &options, const QStringList &urls)
{
    int firstFailure = ExitSuccess;
    int succeeded = 0;
    for (const QString &typed : urls) {
        const CheckedUrl url = checkUrl(typed);
        DownloadJob::Outcome outcome;
        if (url.url.isEmpty()) {
            outcome.status = ExitUsage;
            outcome.message = url.error;
        } else {
            outcome = job.downloadFile(url.url, options.directory, options.outputName,
                                       options.randomName);
        }
        if (outcome.cancelled)
            return signalExit(outcome);
        if (outcome.status == ExitSuccess) {
            ++succeeded;
            // A closed stdout loses only the echo, not the download.
            std::fputs((QFile::encodeName(outcome.savedPath) + '\n').constData(), stdout);
            std::fflush(stdout);
        } else {
            printError(outcome.message);
            if (firstFailure == ExitSuccess)
                firstFailure = outcome.status;
        }
    }
    if (!options.inputFile.isEmpty())
        printError(QStringLiteral("%1 of %2 downloads succeeded").arg(succeeded).arg(urls.size()));
    return firstFailure;
}

} // namespace

int main(int argc, char *argv[])
{
    SignalWatch::ignoreFileSizeAndPipeSignals();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral(NETOPGET_NAME));
    QCoreApplication::setApplicationVersion(QStringLiteral(NETOPGET_VERSION));

    const Options options = parseOptions(QCoreApplication::arguments());
    switch (options.action) {
    case Options::UsageError:
        return usageError(options.error);
    case Options::ShowHelp:
        std::fputs(options.helpText.toUtf8().constData(), stdout);
        return ExitSuccess;
    case Options::ShowVersion:
        std::fputs(NETOPGET_NAME " " NETOPGET_VERSION "\n", stdout);
        return ExitSuccess;
    case Options::Run:
        break;
    }

    Checksum checksum;
    if (!options.checksum.isEmpty()) {
        const QString error = checksum.parse(options.checksum);
        if (!error.isEmpty())
            return usageError(error);
    }
    QStringList urls;
    if (options.inputFile.isEmpty()) {
        const CheckedUrl url = checkUrl(options.url);
        if (url.url.isEmpty())
            return usageError(url.error);
        urls << url.url;
    } else {
        QString error;
        urls = readUrls(options.inputFile, &error);
        if (urls.isEmpty())
            return usageError(error);
    }
    Trust::addFromEnvironment();
    if (!options.caCertificate.isEmpty()) {
        const QString error = Trust::addCertificateFile(options.caCertificate);
        if (!error.isEmpty())
            return usageError(error);
    }

    // "velmora.*" would only match categories below "velmora", not the category itself.
    if (options.verbose)
        QLoggingCategory::setFilterRules(QStringLiteral("velmora=true"));
    else if (!qEnvironmentVariableIsSet("QT_LOGGING_RULES")
             && !qEnvironmentVariableIsSet("QT_LOGGING_CONF"))
        QLoggingCategory::setFilterRules(QStringLiteral("velmora=false"));

    NetworkDownloads downloads;
    DownloadJob job(downloads);
    job.setRetries(options.retries);
    if (!options.checksum.isEmpty())
        job.setChecksum(checksum);

    ProgressReporter::Mode mode = ProgressReporter::Off;
    if (!options.quiet && !options.text)
        mode = isatty(fileno(stderr)) ? ProgressReporter::Terminal : ProgressReporter::Plain;
    ProgressReporter progress(mode);
    job.setProgress(&progress);
    job.setNotice([&progress](const QString &text) {
        progress.breakLine();
        printError(text);
    });
    QObject::connect(
            &downloads, &NetworkDownloads::sigProgress,
            [&progress](qint64 received, qint64 total) { progress.update(received, total); });

    const SignalWatch signals([&job](int) { job.cancel(); });
    if (options.text)
        return fetchText(job, urls.first());
    return downloadFiles(job, options, urls);
}
