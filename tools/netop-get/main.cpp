// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "checksum.h"
#include "cleantext.h"
#include "clientidentity.h"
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
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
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
    QByteArray body;
    const DownloadJob::Outcome outcome = job.fetchText(url, body);
    if (outcome.status != ExitSuccess) {
        printError(aboutServer(outcome, url));
        return outcome.status;
    }
    switch (writeAll(body, stdout)) {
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

// The arguments as typed, copied before they are blanked where they stand: ps
// shows the arguments to every user. Qt reads argv when asked, so the parser
// gets the copies.
QStringList takeArguments(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    Platform::blankArguments(argc, argv);
    return arguments;
}

// What a run needs, read from the command line and the environment before
// any request.
struct Setup
{
    Options options;
    QStringList urls;
    QList<Checksum> checksums; // of an input file's lines
    Checksum checksum; // of --checksum
    QNetworkProxy proxy {QNetworkProxy::DefaultProxy};
    Trust trust;
    Credentials credentials;
    std::optional<ClientIdentity> identity; // of --cert
    QList<QNetworkCookie> cookies; // of --load-cookies
};

// The status of a set-up step that lets the run go on.
constexpr int goOn = -1;

int readOptions(const QStringList &arguments, Setup &setup)
{
    Options &options = setup.options;
    options = parseOptions(arguments);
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
    if (!options.checksum.isEmpty()) {
        const QString error = setup.checksum.parse(options.checksum);
        if (!error.isEmpty())
            return usageError(error);
    }
    return goOn;
}

int readUrls(Setup &setup)
{
    setup.urls = setup.options.urls;
    if (setup.urls.size() == 1) {
        const CheckedUrl url = checkUrl(setup.urls.first());
        if (url.url.isEmpty())
            return usageError(url.error);
        setup.urls.first() = url.url;
    } else if (setup.urls.isEmpty()) {
        QString error;
        setup.urls = readUrls(setup.options.inputFile, &setup.checksums, &error);
        if (setup.urls.isEmpty())
            return usageError(error);
    }
    return goOn;
}

// The client certificate and the cookies to start with.
int readFiles(Setup &setup)
{
    const Options &options = setup.options;
    if (!options.clientCertificate.isEmpty()) {
        QString error;
        const ClientIdentity identity =
                ClientIdentity::load(options.clientCertificate, options.clientKey,
                                     options.certificateType, options.passphrase.toUtf8(), &error);
        if (!error.isEmpty())
            return usageError(error);
        setup.identity = identity;
    }
    if (!options.loadCookies.isEmpty()) {
        const Platform::RegularFile file =
                Platform::readRegularFile(options.loadCookies, 64 * 1024 * 1024);
        if (file.status != Platform::RegularFile::Read)
            return usageError(QStringLiteral("--load-cookies: cannot read %1: %2")
                                      .arg(options.loadCookies,
                                           file.error.isEmpty()
                                                   ? QStringLiteral("not a regular file of at "
                                                                    "most 64 MiB")
                                                   : file.error));
        QString error;
        setup.cookies = parseCookieFile(file.bytes, &error);
        if (!error.isEmpty())
            return usageError(
                    QStringLiteral("--load-cookies: %1: %2").arg(options.loadCookies, error));
    }
    return goOn;
}

// The directory of -P, the proxy and the trust.
int readPlaces(Setup &setup)
{
    const Options &options = setup.options;
    if (options.createDirectory) {
        const QString error = Platform::makeDirectories(options.directory);
        if (!error.isEmpty()) {
            printError(QStringLiteral("cannot create %1: %2").arg(options.directory, error));
            return ExitFileError;
        }
    }
    if (!options.proxy.isEmpty()) {
        const ProxyUrl parsed = ProxyUrl::parse(options.proxy);
        if (!parsed.error.isEmpty())
            return usageError(QStringLiteral("--proxy: %1").arg(parsed.error));
        setup.proxy = parsed.proxy;
    }
    setup.trust.useEnvironment();
    if (!options.caCertificate.isEmpty()) {
        const QString error = setup.trust.setCertificateFile(options.caCertificate);
        if (!error.isEmpty())
            return usageError(error);
    }
    return readFiles(setup);
}

// The library's log lines show with -v and only then, whatever rules
// QT_LOGGING_RULES or QT_LOGGING_CONF set for it; they decide the rest.
bool showsLibraryLog = false;
QLoggingCategory::CategoryFilter environmentFilter = nullptr;

void filterLogging(QLoggingCategory *category)
{
    if (environmentFilter)
        environmentFilter(category);
    if (qstrcmp(category->categoryName(), "velmora") != 0)
        return;
    for (const QtMsgType type : {QtDebugMsg, QtInfoMsg, QtWarningMsg, QtCriticalMsg})
        category->setEnabled(type, showsLibraryLog);
}

void chooseLogging(const Options &options)
{
    showsLibraryLog = options.verbose;
    environmentFilter = QLoggingCategory::installFilter(filterLogging);
}

int readCredentials(Setup &setup)
{
    Options &options = setup.options;
    if (options.hasUser) {
        if (!options.hasPassword) {
            QString error;
            const QUrl first(setup.urls.first());
            const QString prompt = QStringLiteral("Password for %1 at %2: ")
                                           .arg(options.user, first.host(QUrl::FullyEncoded));
            if (!askPassword(printable(prompt), &options.password, &error))
                return usageError(error);
        }
        setup.credentials.setUser(options.user, options.password);
    } else if (options.netrc) {
        QString warning;
        const QString error = setup.credentials.loadNetrc(Credentials::netrcPath(), &warning);
        if (!error.isEmpty())
            return usageError(error);
        if (!warning.isEmpty() && !options.quiet)
            printError(warning);
    }
    // A core dump would hold them in the clear, as would another user's
    // debugger were the tool ever installed set-user-ID.
    if (options.hasUser || options.netrc || !options.headers.isEmpty()
        || !setup.proxy.password().isEmpty() || setup.identity || !setup.cookies.isEmpty()
        || std::any_of(setup.urls.cbegin(), setup.urls.cend(),
                       [](const QString &url) { return !QUrl(url).password().isEmpty(); }))
        Platform::protectSecrets();
    return goOn;
}

// Everything before the first request: the first status that is not goOn
// ends the tool.
int setUp(const QStringList &arguments, Setup &setup)
{
    int status = readOptions(arguments, setup);
    if (status == goOn)
        status = readUrls(setup);
    if (status == goOn)
        status = readPlaces(setup);
    if (status == goOn)
        status = readCredentials(setup);
    if (status == goOn)
        chooseLogging(setup.options);
    return status;
}

DownloadOptions requestOptions(const Options &options)
{
    DownloadOptions request;
    // A field of -H may replace or remove it; -A replaces it.
    request.setUserAgent(NETOPGET_NAME "/" NETOPGET_VERSION);
    for (const auto &header : options.headers)
        request.setRawHeader(header.first, header.second);
    if (!options.userAgent.isEmpty())
        request.setUserAgent(options.userAgent);
    request.setInactivityTimeout(options.timeoutMs);
    if (options.maxTimeMs > 0)
        request.setTransferTimeout(options.maxTimeMs);
    if (options.maxFileSize >= 0)
        request.setMaximumSize(options.maxFileSize);
    if (options.limitRate > 0)
        request.setMaximumRate(options.limitRate);
    request.setConnectionsPerFile(options.split);
    if (options.minSplitSize > 0)
        request.setMinimumSegmentSize(options.minSplitSize);
    switch (options.http) {
    case Options::Http::Http1:
        request.setHttp2(DownloadOptions::Http2::Off);
        break;
    case Options::Http::Http2:
        request.setHttp2(DownloadOptions::Http2::AllowedOverTls);
        break;
    case Options::Http::Http2PriorKnowledge:
        request.setHttp2(DownloadOptions::Http2::PriorKnowledge);
        break;
    }
    return request;
}

// The managers of a run: each pool keeps connections open from one download
// to the next. Several at once are spread over up to maxManagers (or as many
// as -s connections per file), each with its own network thread and its own
// six connections to a server, all with one cookie jar, which outlives them.
class Network
{
public:
    explicit Network(Setup &setup)
    {
        const Options &options = setup.options;
        // A split file takes a manager for each connection: a pool holds six
        // connections to a server, and one over HTTP/2.
        const int count = std::max(isList(options) ? std::clamp(options.jobs, 1, maxManagers) : 1,
                                   options.split);
        const bool choosesProxy =
                setup.proxy.type() != QNetworkProxy::DefaultProxy || options.hasNoProxy;
        NoProxyList noProxy;
        if (choosesProxy) {
            noProxy = NoProxyList::parse(options.noProxy);
            noProxy += NoProxyList::parse(QString::fromLocal8Bit(qgetenv("no_proxy")));
            m_choice = std::make_unique<ProxyChoice>(setup.proxy, noProxy);
        }
        m_cookies.addCookies(setup.cookies);
        // Several at once run on worker threads of the queue's, each reading its
        // replies and writing its files; a split file keeps its managers here,
        // and so does a client certificate: the queue runs those downloads on
        // managers of its own, which take the proxy, cookies and trust of a
        // manager of their thread only.
        m_workers = isList(options) && options.jobs > 1 && options.split <= 1 && !setup.identity
                ? count
                : 0;
        const auto prepare = [this, &setup, choosesProxy, noProxy](QNetworkAccessManager *manager) {
            if (m_workers > 0) {
                manager->setCookieJar(new LockedCookieJar(&m_cookies, &m_cookieLock, manager));
            } else {
                manager->setCookieJar(&m_cookies);
                // Shared: no manager deletes it with itself.
                m_cookies.setParent(nullptr);
            }
            if (choosesProxy)
                manager->setProxyFactory(new ProxyChoice(setup.proxy, noProxy));
            setup.trust.watch(manager);
        };
        for (int i = 0; i < (m_workers > 0 ? 1 : count); ++i) {
            m_owned.push_back(std::make_unique<QNetworkAccessManager>());
            prepare(m_owned.back().get());
            m_managers << m_owned.back().get();
        }
        if (m_workers > 0)
            m_setUp = prepare;
    }

    const QList<QNetworkAccessManager *> &managers() const { return m_managers; }
    // How many worker threads the queue runs on (0: on managers()), and what
    // prepares each one's manager, in its thread.
    int workers() const { return m_workers; }
    const std::function<void(QNetworkAccessManager *)> &workerSetUp() const { return m_setUp; }

    // --save-cookies: every cookie of the run, private to the user; empty
    // on success, else why not.
    QString saveCookies(const QString &path)
    {
        const QMutexLocker locker(&m_cookieLock);
        QSaveFile file(path);
        const QByteArray text = formatCookieFile(m_cookies.cookies());
        if (!file.open(QIODevice::WriteOnly)
            || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            || file.write(text) != text.size() || !file.commit())
            return file.errorString();
        return QString();
    }

    // The proxy of a request for url, as the managers choose it.
    QNetworkProxy proxyFor(const QUrl &url) const
    {
        const QNetworkProxyQuery query(url);
        const QList<QNetworkProxy> proxies =
                m_choice ? m_choice->queryProxy(query) : QNetworkProxyFactory::proxyForQuery(query);
        return proxies.value(0, QNetworkProxy(QNetworkProxy::NoProxy));
    }

private:
    std::unique_ptr<ProxyChoice> m_choice;
    CookieJar m_cookies;
    QMutex m_cookieLock;
    int m_workers = 0;
    std::function<void(QNetworkAccessManager *)> m_setUp;
    std::vector<std::unique_ptr<QNetworkAccessManager>> m_owned;
    QList<QNetworkAccessManager *> m_managers;
};

void configureJob(DownloadJob &job, const Setup &setup, const Network &network)
{
    const Options &options = setup.options;
    DownloadOptions request = requestOptions(options);
    // Qt's default configuration holds the trust of --ca-certificate by now.
    if (setup.identity) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificateChain(setup.identity->chain);
        tls.setPrivateKey(setup.identity->key);
        request.setSslConfiguration(tls);
    }
    // One bucket for every download of the run: the options' copies share it.
    if (options.limitRateTotal > 0)
        request.setSharedMaximumRate(options.limitRateTotal);
    // A file download takes the manager of its turn in the queue.
    if (options.text || options.toStdout)
        request.setNetworkAccessManager(network.managers().first());
    job.setOptions(request);
    job.setRetries(options.hasRetries ? options.retries : -1);
    job.setNoClobber(options.noClobber);
    job.setClobber(options.clobber);
    job.setServerTimestamps(options.serverTimestamps);
    job.setTimestamping(options.timestamping);
    job.setResume(options.resume);
    job.setSync(!options.noSync);
    job.setCredentials(setup.credentials);
    job.setProxyFor([&network](const QUrl &url) { return network.proxyFor(url); });
    if (!options.checksum.isEmpty())
        job.setChecksum(setup.checksum);
}

// What the user sees of a run on stderr and stdout, besides the messages of
// its end: the progress of one download or the summary of several, the
// notices, the saved paths.
class Report
{
public:
    Report(const Options &options, int downloads)
        : m_quiet(options.quiet)
    {
        ProgressReporter::Mode mode = ProgressReporter::Off;
        if (!options.quiet && !options.text)
            mode = Platform::isTerminal(stderr) ? ProgressReporter::Terminal
                                                : ProgressReporter::Plain;
        const bool parallel = isList(options) && options.jobs > 1;
        m_progress = std::make_unique<ProgressReporter>(parallel ? ProgressReporter::Off : mode);
        if (parallel && mode != ProgressReporter::Off)
            m_summary = std::make_unique<SummaryReporter>(mode, downloads);
        // On a terminal, several at once keep to their one line: a path per
        // file saved would push it up the screen. -v shows them; a pipe gets
        // them all.
        m_echoPaths = !(m_summary && mode == ProgressReporter::Terminal
                        && Platform::isTerminal(stdout) && !options.verbose);
    }

    ProgressReporter *progress() const { return m_progress.get(); }
    SummaryReporter *summary() const { return m_summary.get(); }

    // A line that is no error, unless -q asks for errors only.
    void note(const QString &text) const
    {
        if (!m_quiet)
            say(text);
    }

    // A line on stderr, where the progress leaves it room.
    void say(const QString &text) const
    {
        m_progress->breakLine();
        if (m_summary)
            m_summary->clearLine();
        printError(text);
        if (m_summary)
            m_summary->redraw();
    }

    void saved(const QString &path) const
    {
        if (!m_echoPaths)
            return;
        if (m_summary)
            m_summary->clearLine();
        // A closed stdout loses only the echo, not the download.
        std::fputs((QFile::encodeName(printable(path)) + '\n').constData(), stdout);
        std::fflush(stdout);
        if (m_summary)
            m_summary->redraw();
    }

private:
    std::unique_ptr<ProgressReporter> m_progress;
    std::unique_ptr<SummaryReporter> m_summary;
    bool m_echoPaths = true;
    bool m_quiet = false;
};

int runQueue(DownloadJob &job, const Setup &setup, const Network &network, const Report &report)
{
    const Options &options = setup.options;
    DownloadQueue queue(job, setup.urls, isList(options));
    queue.setTarget(options.directory, options.outputName, options.randomName);
    queue.setChecksums(setup.checksums);
    queue.setJobs(options.jobs);
    queue.setManagers(network.managers());
    queue.setWorkers(network.workers(), network.workerSetUp());
    queue.setContentDisposition(options.contentDisposition);
    queue.setReporter(report.progress());
    queue.setSummary(report.summary());
    queue.setOutput({[&report](const QString &text) { report.say(text); },
                     [&report](const QString &text) { report.note(text); },
                     [&report](const QString &path) { report.saved(path); }});
    const SignalWatch signals([&queue](int) { queue.cancel(); });
    return queue.run();
}

// The downloads, with what the user sees of them; returns the exit status.
int run(Setup &setup)
{
    const Options &options = setup.options;
    // Declared first, so that the managers outlive every call.
    Network network(setup);
    NetworkDownloads downloads;
    DownloadJob job(downloads);
    configureJob(job, setup, network);
    const Report report(options, int(setup.urls.size()));
    job.setProgress(report.progress());
    // With several downloads, each line starts with the URL it is about; for
    // one, with the server it is about.
    job.setNotice([&report, list = isList(options)](const QString &url, const QString &text) {
        report.note(QStringLiteral("%1: %2").arg(list ? url : hostAndPort(url), text));
    });
    job.setFileNotice([&report, list = isList(options)](const QString &url, const QString &text) {
        report.note(list ? QStringLiteral("%1: %2").arg(url, text) : text);
    });
    QObject::connect(&downloads, &NetworkDownloads::sigProgress,
                     [&report](qint64 received, qint64 total) {
                         report.progress()->update(received, total);
                     });
    int status = ExitSuccess;
    if (options.text || options.toStdout) {
        const SignalWatch signals([&job](int) { job.cancel(); });
        // A signal that came before the watch has ended the tool already.
        status = options.text ? fetchText(job, setup.urls.first())
                              : toStdout(job, setup.urls.first());
    } else {
        status = runQueue(job, setup, network, report);
    }
    if (!options.saveCookies.isEmpty()) {
        if (const QString error = network.saveCookies(options.saveCookies); !error.isEmpty()) {
            printError(QStringLiteral("cannot save the cookies to %1: %2")
                               .arg(options.saveCookies, error));
            if (status == ExitSuccess)
                status = ExitFileError;
        }
    }
    return status;
}

} // namespace

int main(int argc, char *argv[])
{
    const QStringList arguments = takeArguments(argc, argv);
    SignalWatch::installEarly();
    SignalWatch::ignoreFileSizeAndPipeSignals();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral(NETOPGET_NAME));
    QCoreApplication::setApplicationVersion(QStringLiteral(NETOPGET_VERSION));

    Setup setup;
    if (const int status = setUp(arguments, setup); status != goOn)
        return status;
    return run(setup);
}
