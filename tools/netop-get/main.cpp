// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "checksum.h"
#include "cleantext.h"
#include "credentials.h"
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
#include <QUrl>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

const char usageLine[] = "Usage: " NETOPGET_NAME " [options] URL [DIR]";

// Every message goes through here: whatever part of it came from a server, a
// URL or a file name, the terminal gets no control character from it.
void printError(const QString &text)
{
    std::fputs((QStringLiteral("netop-get: ") + printable(text) + QLatin1Char('\n'))
                       .toUtf8()
                       .constData(),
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
    const QString shownPath = path == QLatin1String("-") ? QStringLiteral("stdin") : path;
    QStringList urls;
    for (int number = 1; !file.atEnd(); ++number) {
        const QByteArray bytes = file.readLine();
        // A NUL marks a file that is no list of URLs (binary, or UTF-16):
        // better none of it than guesses.
        if (bytes.contains('\0')) {
            *error = QStringLiteral("%1:%2: a NUL byte in the line")
                             .arg(shownPath, QString::number(number));
            return {};
        }
        const QString line = QString::fromUtf8(bytes).trimmed();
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

int toStdout(DownloadJob &job, const QString &url)
{
    const DownloadJob::Outcome outcome = job.downloadToStdout(url);
    if (!outcome.message.isEmpty())
        printError(outcome.message);
    return outcome.status;
}

int downloadFiles(DownloadJob &job, const Options &options, const QStringList &urls,
                  QString *current)
{
    const bool several = !options.inputFile.isEmpty();
    int firstFailure = ExitSuccess;
    int succeeded = 0;
    int skipped = 0;
    for (const QString &typed : urls) {
        const CheckedUrl url = checkUrl(typed);
        // Which of several a line is about, without a password.
        const QString shown = displayUrl(url.url.isEmpty() ? typed : url.url);
        if (several)
            *current = shown;
        DownloadJob::Outcome outcome;
        if (url.url.isEmpty()) {
            outcome.status = ExitUsage;
            outcome.message = url.error;
        } else {
            outcome = job.downloadFile(url.url, options.directory, options.outputName,
                                       options.randomName);
        }
        if (outcome.cancelled) {
            if (!several)
                return signalExit(outcome);
            const QString signal =
                    QLatin1String(SignalWatch::signalName(SignalWatch::caughtSignal()));
            printError(QStringLiteral("interrupted by %1; %2 of %3 downloads saved, cut short: "
                                      "%4%5")
                               .arg(signal, QString::number(succeeded),
                                    QString::number(urls.size()), shown,
                                    outcome.kept.isEmpty()
                                            ? QString()
                                            : QStringLiteral(" (%1)").arg(outcome.kept)));
            return outcome.status;
        }
        const QString message =
                several ? QStringLiteral("%1: %2").arg(shown, outcome.message) : outcome.message;
        if (outcome.skipped) {
            ++skipped;
            printError(outcome.message);
        } else if (outcome.status == ExitSuccess) {
            ++succeeded;
            // A closed stdout loses only the echo, not the download.
            std::fputs((QFile::encodeName(printable(outcome.savedPath)) + '\n').constData(),
                       stdout);
            std::fflush(stdout);
        } else {
            printError(message);
            if (firstFailure == ExitSuccess)
                firstFailure = outcome.status;
        }
    }
    if (several) {
        const QString total = QString::number(urls.size() - skipped);
        printError(skipped == 0 ? QStringLiteral("%1 of %2 downloads succeeded")
                                          .arg(QString::number(succeeded), total)
                                : QStringLiteral("%1 of %2 downloads succeeded, %3 already there")
                                          .arg(QString::number(succeeded), total,
                                               QString::number(skipped)));
    }
    return firstFailure;
}

} // namespace

int main(int argc, char *argv[])
{
    SignalWatch::ignoreFileSizeAndPipeSignals();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral(NETOPGET_NAME));
    QCoreApplication::setApplicationVersion(QStringLiteral(NETOPGET_VERSION));

    Options options = parseOptions(QCoreApplication::arguments());
    // Before anything else can be waited for: ps shows the arguments to every user.
    blankPasswords(argc, argv);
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

    Credentials credentials;
    if (options.hasUser) {
        if (!options.hasPassword) {
            QString error;
            const QUrl first(urls.first());
            const QString prompt = QStringLiteral("Password for %1 at %2: ")
                                           .arg(options.user, first.host(QUrl::FullyEncoded));
            if (!askPassword(printable(prompt), &options.password, &error))
                return usageError(error);
        }
        credentials.setUser(options.user, options.password);
    } else if (options.netrc) {
        const QString error = credentials.loadNetrc(Credentials::netrcPath());
        if (!error.isEmpty())
            return usageError(error);
    }

    DownloadOptions requestOptions;
    for (const auto &header : qAsConst(options.headers))
        requestOptions.setRawHeader(header.first, header.second);
    if (!options.userAgent.isEmpty())
        requestOptions.setUserAgent(options.userAgent);
    requestOptions.setInactivityTimeout(options.timeoutMs);
    if (options.maxTimeMs > 0)
        requestOptions.setTransferTimeout(options.maxTimeMs);
    if (options.maxFileSize >= 0)
        requestOptions.setMaximumSize(options.maxFileSize);

    NetworkDownloads downloads;
    DownloadJob job(downloads);
    job.setRetries(options.retries);
    job.setNoClobber(options.noClobber);
    job.setResume(options.resume);
    job.setOptions(requestOptions);
    job.setCredentials(credentials);
    if (!options.checksum.isEmpty())
        job.setChecksum(checksum);

    ProgressReporter::Mode mode = ProgressReporter::Off;
    if (!options.quiet && !options.text)
        mode = isatty(fileno(stderr)) ? ProgressReporter::Terminal : ProgressReporter::Plain;
    ProgressReporter progress(mode);
    job.setProgress(&progress);
    // With several downloads, each line starts with the URL it is about.
    QString current;
    job.setNotice([&progress, &current](const QString &text) {
        progress.breakLine();
        printError(current.isEmpty() ? text : QStringLiteral("%1: %2").arg(current, text));
    });
    QObject::connect(
            &downloads, &NetworkDownloads::sigProgress,
            [&progress](qint64 received, qint64 total) { progress.update(received, total); });

    const SignalWatch signals([&job](int) { job.cancel(); });
    if (options.text)
        return fetchText(job, urls.first());
    if (options.toStdout)
        return toStdout(job, urls.first());
    return downloadFiles(job, options, urls, &current);
}
