// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "checksum.h"
#include "cleantext.h"
#include "cookiejar.h"
#include "credentials.h"
#include "downloadjob.h"
#include "downloadqueue.h"
#include "exitstatus.h"
#include "options.h"
#include "optiontable.h"
#include "platform.h"
#include "progressreporter.h"
#include "proxychoice.h"
#include "textoutput.h"
#include "trust.h"
#include "urls.h"

#include <networkdownloads.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

const char usageLine[] = "Usage: " NETOPGET_NAME " [options] URL [DIR]";

// The most network threads of a run.
constexpr int maxManagers = 4;

// Every message goes through here: whatever part of it came from a server, a
// URL or a file name, the terminal gets no control character from it.
void printError(const QString &text)
{
    std::fputs((QStringLiteral(NETOPGET_NAME ": ") + printable(text) + QLatin1Char('\n'))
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

// The URLs of an input file, with the checksum of each ("URL sha256=HEX";
// none: empty), or an error text.
QStringList readUrls(const QString &path, QList<Checksum> *checksums, QString *error)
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
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        QString url;
        Checksum checksum;
        if (const QString problem = splitListLine(line, &url, &checksum); !problem.isEmpty()) {
            *error = QStringLiteral("%1:%2: %3").arg(shownPath, QString::number(number), problem);
            return {};
        }
        urls << url;
        *checksums << checksum;
    }
    if (urls.isEmpty())
        *error = QStringLiteral("no URL in %1").arg(path);
    return urls;
}

// The message of a failed download, after the server it failed on.
QString aboutServer(const DownloadJob::Outcome &outcome, const QString &url)
{
    return isServerFailure(outcome.status)
            ? QStringLiteral("%1: %2").arg(hostAndPort(url), outcome.message)
            : outcome.message;
}

int fetchText(DownloadJob &job, const QString &url)
{
    QString body;
    const DownloadJob::Outcome outcome = job.fetchText(url, body);
    if (outcome.status != ExitSuccess) {
        printError(aboutServer(outcome, url));
        return outcome.status;
    }
    switch (writeUtf8(body, stdout)) {
    case WriteResult::Written:
        return ExitSuccess;
    case WriteResult::BrokenPipe:
        // The reader has what it wanted, as after `| head`: no message.
        return ExitSignalBase + Platform::SignalBrokenPipe;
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
        printError(aboutServer(outcome, url));
    return outcome.status;
}

} // namespace

int main(int argc, char *argv[])
{
    // Copied, then blanked where they stand, before anything else runs: ps
    // shows the arguments to every user. Qt reads argv when asked, so the
    // parser gets the copies.
    QByteArrayList typed;
    for (int i = 0; i < argc; ++i)
        typed << QByteArray(argv[i]);
    Platform::blankArguments(argc, argv);
    SignalWatch::installEarly();
    SignalWatch::ignoreFileSizeAndPipeSignals();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral(NETOPGET_NAME));
    QCoreApplication::setApplicationVersion(QStringLiteral(NETOPGET_VERSION));

    QStringList arguments;
    for (const QByteArray &argument : qAsConst(typed))
        arguments << QString::fromLocal8Bit(argument);
    Options options = parseOptions(arguments);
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
    QStringList urls = options.urls;
    QList<Checksum> checksums;
    if (urls.size() == 1) {
        const CheckedUrl url = checkUrl(urls.first());
        if (url.url.isEmpty())
            return usageError(url.error);
        urls.first() = url.url;
    } else if (urls.isEmpty()) {
        QString error;
        urls = readUrls(options.inputFile, &checksums, &error);
        if (urls.isEmpty())
            return usageError(error);
    }
    if (options.createDirectory) {
        const QString error = Platform::makeDirectories(options.directory);
        if (!error.isEmpty()) {
            printError(QStringLiteral("cannot create %1: %2").arg(options.directory, error));
            return ExitFileError;
        }
    }
    QNetworkProxy proxy(QNetworkProxy::DefaultProxy);
    if (!options.proxy.isEmpty()) {
        const ProxyUrl parsed = ProxyUrl::parse(options.proxy);
        if (!parsed.error.isEmpty())
            return usageError(QStringLiteral("--proxy: %1").arg(parsed.error));
        proxy = parsed.proxy;
    }
    Trust trust;
    trust.useEnvironment();
    if (!options.caCertificate.isEmpty()) {
        const QString error = trust.setCertificateFile(options.caCertificate);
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
        QString warning;
        const QString error = credentials.loadNetrc(Credentials::netrcPath(), &warning);
        if (!error.isEmpty())
            return usageError(error);
        if (!warning.isEmpty())
            printError(warning);
    }
    // A core dump would hold them in the clear, as would another user's
    // debugger were the tool ever installed set-user-ID.
    if (options.hasUser || options.netrc || !options.headers.isEmpty()
        || !proxy.password().isEmpty()
        || std::any_of(urls.cbegin(), urls.cend(),
                       [](const QString &url) { return !QUrl(url).password().isEmpty(); }))
        Platform::protectSecrets();

    DownloadOptions requestOptions;
    // A field of -H may replace or remove it; -A replaces it.
    requestOptions.setUserAgent(NETOPGET_NAME "/" NETOPGET_VERSION);
    for (const auto &header : qAsConst(options.headers))
        requestOptions.setRawHeader(header.first, header.second);
    if (!options.userAgent.isEmpty())
        requestOptions.setUserAgent(options.userAgent);
    requestOptions.setInactivityTimeout(options.timeoutMs);
    if (options.maxTimeMs > 0)
        requestOptions.setTransferTimeout(options.maxTimeMs);
    if (options.maxFileSize >= 0)
        requestOptions.setMaximumSize(options.maxFileSize);
    if (options.limitRate > 0)
        requestOptions.setMaximumRate(options.limitRate);
    switch (options.http) {
    case Options::Http::Http1:
        requestOptions.setHttp2(DownloadOptions::Http2::Off);
        break;
    case Options::Http::Http2:
        requestOptions.setHttp2(DownloadOptions::Http2::AllowedOverTls);
        break;
    case Options::Http::Http2PriorKnowledge:
        requestOptions.setHttp2(DownloadOptions::Http2::PriorKnowledge);
        break;
    }

    // Managers for the whole run: each pool keeps connections open from one
    // download to the next. Several at once are spread over up to
    // maxManagers, each with its own network thread and its own six
    // connections to a server, all with one cookie jar. Declared first, so
    // that they outlive every call; the jar outlives them.
    const bool list = isList(options);
    const int managerCount = list ? std::clamp(options.jobs, 1, maxManagers) : 1;
    CookieJar cookies;
    std::vector<std::unique_ptr<QNetworkAccessManager>> managers;
    QList<QNetworkAccessManager *> spread;
    NoProxyList noProxy;
    const bool choosesProxy = proxy.type() != QNetworkProxy::DefaultProxy || options.hasNoProxy;
    if (choosesProxy) {
        noProxy = NoProxyList::parse(options.noProxy);
        noProxy += NoProxyList::parse(QString::fromLocal8Bit(qgetenv("no_proxy")));
    }
    for (int i = 0; i < managerCount; ++i) {
        managers.push_back(std::make_unique<QNetworkAccessManager>());
        QNetworkAccessManager *const manager = managers.back().get();
        manager->setCookieJar(&cookies);
        // Shared: no manager deletes it with itself.
        cookies.setParent(nullptr);
        if (choosesProxy)
            manager->setProxyFactory(new ProxyChoice(proxy, noProxy));
        trust.watch(manager);
        spread << manager;
    }

    NetworkDownloads downloads;
    DownloadJob job(downloads);
    job.setRetries(options.hasRetries ? options.retries : -1);
    job.setNoClobber(options.noClobber);
    job.setServerTimestamps(options.serverTimestamps);
    job.setTimestamping(options.timestamping);
    job.setResume(options.resume);
    job.setSync(!options.noSync);
    // A file download takes the manager of its turn in the queue.
    if (options.text || options.toStdout)
        requestOptions.setNetworkAccessManager(spread.first());
    job.setOptions(requestOptions);
    job.setCredentials(credentials);
    if (!options.checksum.isEmpty())
        job.setChecksum(checksum);

    ProgressReporter::Mode mode = ProgressReporter::Off;
    if (!options.quiet && !options.text)
        mode = Platform::isTerminal(stderr) ? ProgressReporter::Terminal : ProgressReporter::Plain;
    const bool parallel = list && options.jobs > 1;
    ProgressReporter progress(parallel ? ProgressReporter::Off : mode);
    std::unique_ptr<SummaryReporter> summary;
    if (parallel && mode != ProgressReporter::Off)
        summary = std::make_unique<SummaryReporter>(mode, int(urls.size()));
    job.setProgress(&progress);
    const auto say = [&progress, &summary](const QString &text) {
        progress.breakLine();
        if (summary)
            summary->clearLine();
        printError(text);
        if (summary)
            summary->redraw();
    };
    // On a terminal, several at once keep to their one line: a path per file
    // saved would push it up the screen. -v shows them; a pipe gets them all.
    const bool echoPaths = !(summary && mode == ProgressReporter::Terminal
                             && Platform::isTerminal(stdout) && !options.verbose);
    // With several downloads, each line starts with the URL it is about; for
    // one, with the server it is about.
    job.setNotice([&say, list](const QString &url, const QString &text) {
        say(QStringLiteral("%1: %2").arg(list ? url : hostAndPort(url), text));
    });
    QObject::connect(
            &downloads, &NetworkDownloads::sigProgress,
            [&progress](qint64 received, qint64 total) { progress.update(received, total); });

    if (options.text || options.toStdout) {
        const SignalWatch signals([&job](int) { job.cancel(); });
        // A signal that came before the watch has ended the tool already.
        return options.text ? fetchText(job, urls.first()) : toStdout(job, urls.first());
    }

    DownloadQueue queue(job, urls, list);
    queue.setTarget(options.directory, options.outputName, options.randomName);
    queue.setChecksums(checksums);
    queue.setJobs(options.jobs);
    queue.setManagers(spread);
    queue.setContentDisposition(options.contentDisposition);
    queue.setReporter(&progress);
    queue.setSummary(summary.get());
    queue.setOutput({say, [echoPaths, &summary](const QString &path) {
                         if (!echoPaths)
                             return;
                         if (summary)
                             summary->clearLine();
                         // A closed stdout loses only the echo, not the download.
                         std::fputs((QFile::encodeName(printable(path)) + '\n').constData(),
                                    stdout);
                         std::fflush(stdout);
                         if (summary)
                             summary->redraw();
                     }});
    const SignalWatch signals([&queue](int) { queue.cancel(); });
    return queue.run();
}
