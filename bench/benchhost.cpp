// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// Runs one kind of library call so that bench/run.sh can time it as a process:
//   benchhost [options] file URL DIR NAME   one downloadFile()
//   benchhost [options] to URL PATH         one downloadTo() into a QFile opened here
//   benchhost [options] text URL            one downloadInfo(); prints the text's length
//   benchhost [options] many URL|LIST N     N downloadInfo() calls in a row, from main()
//   benchhost [options] loop text|file URL|LIST N [DIR]
//                                           N calls one after another inside one slot of
//                                           the running event loop; file calls write into
//                                           DIR under each URL's name; prints the count and
//                                           the bytes, and with --peaks the most threads and
//                                           descriptors seen meanwhile, besides its own
// Exit status 0 only when every call succeeded.
//
// It also builds against a library from before DownloadOptions, so that run.sh
// can measure an older build beside this one; "to" and --shared-manager need
// the options.

#include <networkdownloads.h>

#if __has_include(<downloadoptions.h>)
#define BENCHHOST_HAS_OPTIONS 1
#include <QNetworkAccessManager>
#endif

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStringList>
#include <QStringView>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <memory>
#include <sys/resource.h>
#include <thread>

namespace {

bool trustCaFile(const QString &path)
{
    const auto certificates = QSslCertificate::fromPath(path, QSsl::Pem);
    if (certificates.isEmpty())
        return false;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(certificates);
    QSslConfiguration::setDefaultConfiguration(configuration);
    return true;
}

// Hashes the text as UTF-8 a slice at a time, so that checking it does not
// add a third copy of the body to the peak being measured.
QByteArray utf8Sha256(const QString &text)
{
    constexpr int slice = 1 << 16;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const QStringView view(text);
    for (decltype(view.size()) at = 0; at < view.size(); at += slice)
        hash.addData(view.mid(at, qMin<decltype(view.size())>(slice, view.size() - at)).toUtf8());
    return hash.result().toHex();
}

int fail(const QString &message)
{
    QTextStream(stderr) << "benchhost: " << message << '\n';
    return 1;
}

// A readable file is a list of URLs, one a line, used in turn; anything else
// is the one URL.
QStringList urlsOf(const QString &argument)
{
    QStringList urls;
    QFile list(argument);
    if (list.open(QIODevice::ReadOnly | QIODevice::Text)) {
        while (!list.atEnd()) {
            const QString line = QString::fromUtf8(list.readLine()).trimmed();
            if (!line.isEmpty())
                urls.append(line);
        }
    } else {
        urls.append(argument);
    }
    return urls;
}

// Watches the process from a thread of its own, since what a call holds
// while it runs is gone by the time it returns. Its own thread and the
// descriptor it reads the list through are left out of the figures.
class PeakSampler
{
public:
    PeakSampler()
        : m_thread([this] {
            using namespace std::chrono;
            while (!m_stop.load(std::memory_order_relaxed)) {
                const auto start = steady_clock::now();
                sample();
                // Listing thousands of descriptors takes milliseconds: the
                // pauses grow with it, so that the sampler's own time stays a
                // fifth of one core at most.
                std::this_thread::sleep_for(std::max<steady_clock::duration>(
                        microseconds(500), 4 * (steady_clock::now() - start)));
            }
        })
    { }
    ~PeakSampler() { stop(); }
    PeakSampler(const PeakSampler &) = delete;
    PeakSampler &operator=(const PeakSampler &) = delete;

    void stop()
    {
        if (!m_thread.joinable())
            return;
        m_stop.store(true, std::memory_order_relaxed);
        m_thread.join();
    }
    int threads() const { return m_threads.load() - 1; }
    int descriptors() const { return m_descriptors.load() - 1; }

private:
    static int threadCount()
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray key("Threads:");
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith(key))
                return line.mid(key.size()).trimmed().toInt();
        }
        return 0;
    }
    static int descriptorCount()
    {
        DIR *const dir = opendir("/proc/self/fd");
        if (!dir)
            return 0;
        int count = 0;
        while (const dirent *entry = readdir(dir)) {
            if (entry->d_name[0] != '.')
                ++count;
        }
        closedir(dir);
        return count;
    }
    void sample()
    {
        const int threads = threadCount();
        if (threads > m_threads.load())
            m_threads.store(threads);
        const int descriptors = descriptorCount();
        if (descriptors > m_descriptors.load())
            m_descriptors.store(descriptors);
    }

    std::atomic<bool> m_stop {false};
    std::atomic<int> m_threads {0};
    std::atomic<int> m_descriptors {0};
    std::thread m_thread;
};

// What the calls of one process share.
struct Setup
{
#ifdef BENCHHOST_HAS_OPTIONS
    QNetworkAccessManager *manager = nullptr;

    DownloadOptions options() const
    {
        DownloadOptions options;
        options.setNetworkAccessManager(manager);
        return options;
    }
#endif
};

NetworkDownloads::DOWNLOAD_RESULT downloadFile(NetworkDownloads &downloads, const Setup &setup,
                                               const QString &url, const QString &dir,
                                               const QString &name, QString &error)
{
#ifdef BENCHHOST_HAS_OPTIONS
    if (setup.manager)
        return downloads.downloadFile(name, url, dir, error, setup.options());
#else
    Q_UNUSED(setup)
#endif
    return downloads.downloadFile(name, url, dir, error);
}

int runFile(const QStringList &args, const Setup &setup)
{
    if (args.size() != 3)
        return fail(QStringLiteral("file needs URL DIR NAME"));
    NetworkDownloads downloads;
    QString error;
    if (downloadFile(downloads, setup, args.at(0), args.at(1), args.at(2), error)
        != NetworkDownloads::DOWNLOAD_SUCCESS)
        return fail(error);
    return 0;
}

int runTo(const QStringList &args, const Setup &setup)
{
#ifdef BENCHHOST_HAS_OPTIONS
    if (args.size() != 2)
        return fail(QStringLiteral("to needs URL PATH"));
    QFile file(args.at(1));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(file.errorString());
    NetworkDownloads downloads;
    QString error;
    if (downloads.downloadTo(&file, args.at(0), error, setup.options())
        != NetworkDownloads::DOWNLOAD_SUCCESS)
        return fail(error);
    if (!file.flush())
        return fail(file.errorString());
    return 0;
#else
    Q_UNUSED(args)
    Q_UNUSED(setup)
    return fail(QStringLiteral("this library has no downloadTo()"));
#endif
}

int runText(const QStringList &args, bool sha256)
{
    if (args.size() != 1)
        return fail(QStringLiteral("text needs URL"));
    NetworkDownloads downloads;
    QString text;
    const auto result = downloads.downloadInfo(text, args.at(0));
    // A time-out leaves the text as it was.
    if (result == NetworkDownloads::DOWNLOAD_TIMEOUT)
        return fail(QStringLiteral("Connection time out."));
    if (result != NetworkDownloads::DOWNLOAD_SUCCESS)
        return fail(text);
    QTextStream out(stdout);
    out << text.size();
    if (sha256)
        out << ' ' << utf8Sha256(text);
    out << '\n';
    return 0;
}

int runMany(const QStringList &args)
{
    bool ok = false;
    const int count = args.size() == 2 ? args.at(1).toInt(&ok) : 0;
    if (!ok || count < 1)
        return fail(QStringLiteral("many needs URL|LIST N"));
    const QStringList urls = urlsOf(args.at(0));
    if (urls.isEmpty())
        return fail(QStringLiteral("no URL in %1").arg(args.at(0)));

    NetworkDownloads downloads;
    qint64 total = 0;
    for (int i = 0; i < count; ++i) {
        QString text;
        if (downloads.downloadInfo(text, urls.at(i % urls.size()))
            != NetworkDownloads::DOWNLOAD_SUCCESS)
            return fail(QStringLiteral("call %1: %2").arg(i + 1).arg(text));
        total += text.size();
        // Each call's network objects are released with deleteLater(); a host
        // in a loop returns to its event loop now and then, so do that here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QTextStream(stdout) << count << ' ' << total << '\n';
    return 0;
}

// The calls of "loop": all of them inside the one slot that calls this.
int loopCalls(const QStringList &args, const Setup &setup, bool peaks)
{
    bool ok = false;
    const int count = args.size() >= 3 ? args.at(2).toInt(&ok) : 0;
    const QString kind = args.value(0);
    const bool files = kind == QLatin1String("file");
    if (!ok || count < 1 || args.size() != (files ? 4 : 3)
        || (!files && kind != QLatin1String("text")))
        return fail(QStringLiteral("loop needs text URL|LIST N, or file URL|LIST N DIR"));
    const QStringList urls = urlsOf(args.at(1));
    if (urls.isEmpty())
        return fail(QStringLiteral("no URL in %1").arg(args.at(1)));
    const QString dir = args.value(3);

    // A library that piles descriptors up should show how far it goes, not
    // stop at the default soft limit.
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }

    NetworkDownloads downloads;
    qint64 total = 0;
    std::unique_ptr<PeakSampler> sampler;
    if (peaks)
        sampler = std::make_unique<PeakSampler>();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < count; ++i) {
        const QString &url = urls.at(i % urls.size());
        QString text;
        auto result = NetworkDownloads::DOWNLOAD_NETWORK_ERROR;
        if (files) {
            const QString name = downloads.getNameByUrl(url);
            result = downloadFile(downloads, setup, url, dir, name, text);
            total += QFileInfo(dir + QLatin1Char('/') + name).size();
        } else {
#ifdef BENCHHOST_HAS_OPTIONS
            result = setup.manager ? downloads.downloadInfo(text, url, setup.options())
                                   : downloads.downloadInfo(text, url);
#else
            result = downloads.downloadInfo(text, url);
#endif
            total += text.size();
        }
        if (result != NetworkDownloads::DOWNLOAD_SUCCESS)
            return fail(QStringLiteral("call %1: %2").arg(i + 1).arg(text));
    }
    const qint64 elapsed = clock.elapsed();
    QTextStream out(stdout);
    out << count << ' ' << total;
    if (sampler) {
        sampler->stop();
        out << ' ' << sampler->threads() << ' ' << sampler->descriptors() << ' ' << elapsed;
    }
    out << '\n';
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("benchhost"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Times NetworkOperation's calls."));
    parser.addHelpOption();
    const QCommandLineOption caFile(QStringLiteral("cafile"),
                                    QStringLiteral("Also trust the certificates in <pem>."),
                                    QStringLiteral("pem"));
    const QCommandLineOption sha256(QStringLiteral("sha256"),
                                    QStringLiteral("text: also print the SHA-256 of the text."));
    const QCommandLineOption sharedManager(
            QStringLiteral("shared-manager"),
            QStringLiteral("file, to, loop: lend every call one network access manager."));
    const QCommandLineOption peaks(
            QStringLiteral("peaks"),
            QStringLiteral("loop: also print the most threads and descriptors seen, and the "
                           "calls' milliseconds."));
    parser.addOptions({caFile, sha256, sharedManager, peaks});
    parser.addPositionalArgument(QStringLiteral("mode"),
                                 QStringLiteral("file, to, text, many or loop"));
    parser.process(app);

    if (parser.isSet(caFile) && !trustCaFile(parser.value(caFile)))
        return fail(QStringLiteral("no certificate in %1").arg(parser.value(caFile)));

    Setup setup;
#ifdef BENCHHOST_HAS_OPTIONS
    QNetworkAccessManager manager;
    if (parser.isSet(sharedManager))
        setup.manager = &manager;
#else
    if (parser.isSet(sharedManager))
        return fail(QStringLiteral("this library cannot share a network access manager"));
#endif

    QStringList args = parser.positionalArguments();
    const QString mode = args.isEmpty() ? QString() : args.takeFirst();
    if (mode == QLatin1String("file"))
        return runFile(args, setup);
    if (mode == QLatin1String("to"))
        return runTo(args, setup);
    if (mode == QLatin1String("text"))
        return runText(args, parser.isSet(sha256));
    if (mode == QLatin1String("many"))
        return runMany(args);
    if (mode == QLatin1String("loop")) {
        // From a slot of the running loop, as a GUI host calls: what a call
        // leaves to deleteLater() then waits until the slot returns.
        int status = 1;
        QTimer::singleShot(0, &app, [&] {
            status = loopCalls(args, setup, parser.isSet(peaks));
            // Queued behind the deletions the calls posted, so that they are
            // paid for inside the process's time, as a host would.
            QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
        });
        app.exec();
        return status;
    }
    return fail(QStringLiteral("unknown mode '%1'; see --help").arg(mode));
}
