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
//   benchhost [options] tasks URL|LIST N DIR
//                                           N file downloads as NetworkDownloadTasks on one
//                                           network access manager, --jobs at once (0: all
//                                           at once), or with --queue through a
//                                           NetworkDownloadQueue of that many (spread
//                                           over --managers of its own); prints what
//                                           loop prints
//   benchhost [options] pause URL DIR NAME EVERY PAUSE
//                                           one resuming file download as a
//                                           NetworkDownloadTask, paused for PAUSE ms after
//                                           each EVERY ms of running (--hold ms: how long a
//                                           pause keeps the connection, default the
//                                           library's); prints the milliseconds and the
//                                           pauses
//   benchhost serve DIR MS                  an HTTP/1.1 server of the files in DIR on
//                                           127.0.0.1 that waits MS ms before each reply;
//                                           prints its port, then serves until killed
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
#if __has_include(<networkdownloadtask.h>)
#define BENCHHOST_HAS_TASK 1
#include <networkdownloadtask.h>
#endif
#if __has_include(<networkdownloadqueue.h>)
#define BENCHHOST_HAS_QUEUE 1
#include <networkdownloadqueue.h>
#endif
// DownloadOptions::setConnectionsPerFile() and setPauseHold() came with 1.3:
// BENCHHOST_HAS_SEGMENTS comes from this tree's bench/CMakeLists.txt.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStringList>
#include <QStringView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <functional>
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

// A library that piles descriptors up should show how far it goes, not stop
// at the default soft limit.
void raiseDescriptorLimit()
{
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// What the calls of one process share.
struct Setup
{
#ifdef BENCHHOST_HAS_OPTIONS
    QNetworkAccessManager *manager = nullptr;
#ifdef BENCHHOST_HAS_QUEUE
    DownloadOptions::Http2 http2 = DownloadOptions::Http2::Off;
#endif
    int split = 1; // --split
    int hold = -1; // --hold; -1 for the library's

    DownloadOptions options() const
    {
        DownloadOptions options;
        options.setNetworkAccessManager(manager);
#ifdef BENCHHOST_HAS_QUEUE
        options.setHttp2(http2);
#endif
#ifdef BENCHHOST_HAS_SEGMENTS
        options.setConnectionsPerFile(split);
        options.setPauseHold(hold);
#endif
        return options;
    }
#endif
};

NetworkDownloads::DOWNLOAD_RESULT downloadFile(NetworkDownloads &downloads, const Setup &setup,
                                               const QString &url, const QString &dir,
                                               const QString &name, QString &error)
{
#ifdef BENCHHOST_HAS_OPTIONS
    if (setup.manager || setup.split > 1)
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

    raiseDescriptorLimit();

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

#ifdef BENCHHOST_HAS_TASK
// The downloads of "tasks": started from the running event loop, at most jobs
// at once, each file named after its URL (with --index-names, after its
// number too, for a list that names one file many times).
#ifdef BENCHHOST_HAS_QUEUE
// A queue that spreads its tasks over several managers; false for a library
// whose queue cannot.
template<typename Queue>
auto spreadOver(Queue &queue, const QList<QNetworkAccessManager *> &managers, int)
        -> decltype(queue.setNetworkAccessManagers(managers), bool())
{
    queue.setNetworkAccessManagers(managers);
    return true;
}
template<typename Queue>
bool spreadOver(Queue &, const QList<QNetworkAccessManager *> &, long)
{
    return false;
}
#endif

// The process's resident memory in KiB, from /proc (0 where there is none).
qint64 residentKiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * 4 : 0;
}

int runTasks(const QStringList &args, const Setup &setup, int jobs, bool indexNames, bool peaks,
             bool queued, int managerCount, int busyMs)
{
    bool ok = false;
    const int count = args.size() == 3 ? args.at(1).toInt(&ok) : 0;
    if (!ok || count < 1)
        return fail(QStringLiteral("tasks needs URL|LIST N DIR"));
    const QStringList urls = urlsOf(args.at(0));
    if (urls.isEmpty())
        return fail(QStringLiteral("no URL in %1").arg(args.at(0)));
    const QString &dir = args.at(2);
    raiseDescriptorLimit();

    QNetworkAccessManager ownManager;
    DownloadOptions options = setup.options();
    if (!setup.manager && managerCount <= 1)
        options.setNetworkAccessManager(&ownManager);
    const NetworkDownloads names;
    std::unique_ptr<PeakSampler> sampler;
    if (peaks)
        sampler = std::make_unique<PeakSampler>();
    QElapsedTimer clock;
    clock.start();

    QEventLoop loop;
    int next = 0;
    int running = 0;
    int done = 0;
    int failed = 0;
    qint64 total = 0;
    QString firstError;
    const auto ended = [&](NetworkDownloadTask *task, const QString &name) {
        // A host whose thread has other work: nothing is read meanwhile.
        if (busyMs > 0)
            QThread::msleep(static_cast<unsigned long>(busyMs));
        ++done;
        if (task->result() == NetworkDownloads::DOWNLOAD_SUCCESS) {
            total += QFileInfo(dir + QLatin1Char('/') + name).size();
        } else if (failed++ == 0) {
            firstError = task->errorString();
        }
    };
    const auto nameOf = [&](int index) {
        const QString &url = urls.at(index % urls.size());
        return indexNames ? QString::number(index) + QLatin1Char('-') + names.getNameByUrl(url)
                          : names.getNameByUrl(url);
    };
#ifdef BENCHHOST_HAS_QUEUE
    std::unique_ptr<NetworkDownloadQueue> queue;
    if (queued) {
        queue = std::make_unique<NetworkDownloadQueue>();
        queue->setMaximumRunning(jobs <= 0 ? count : jobs);
        queue->setMaximumPerServer(jobs <= 0 ? count : jobs);
        if (managerCount > 1) {
            QList<QNetworkAccessManager *> list;
            for (int i = 0; i < managerCount; ++i)
                list << new QNetworkAccessManager(queue.get());
            if (!spreadOver(*queue, list, 0))
                return fail(QStringLiteral("this library's queue uses one manager"));
        }
        QObject::connect(queue.get(), &NetworkDownloadQueue::finished, &loop, &QEventLoop::quit);
        // What each waiting entry costs, before any has run.
        const qint64 residentBefore = residentKiB();
        QElapsedTimer adding;
        adding.start();
        for (int index = 0; index < count; ++index) {
            const QString name = nameOf(index);
            NetworkDownloadTask *const task =
                    queue->addFile(name, urls.at(index % urls.size()), dir, options);
            QObject::connect(task, &NetworkDownloadTask::finished, task,
                             [&, task, name] { ended(task, name); });
        }
        QTextStream(stderr) << "queued " << count << " in " << adding.elapsed() << " ms, "
                            << (residentKiB() - residentBefore) * 1024 / count << " bytes each\n";
    }
#else
    if (queued)
        return fail(QStringLiteral("this library has no NetworkDownloadQueue"));
#endif
    std::function<void()> startMore = [&] {
        while (!queued && next < count && (jobs <= 0 || running < jobs)) {
            const int index = next++;
            const QString &url = urls.at(index % urls.size());
            const QString name = nameOf(index);
            auto *const task = new NetworkDownloadTask;
            QObject::connect(task, &NetworkDownloadTask::finished, task, [&, task, name] {
                --running;
                ended(task, name);
                task->deleteLater();
                if (done == count)
                    loop.quit();
                else
                    startMore();
            });
            ++running;
            task->startFile(name, url, dir, options);
        }
    };
    if (!queued)
        QTimer::singleShot(0, &loop, startMore);
    loop.exec();
    const qint64 elapsed = clock.elapsed();
    if (failed > 0)
        return fail(QStringLiteral("%1 of %2 failed, the first: %3")
                            .arg(failed)
                            .arg(count)
                            .arg(firstError));
    QTextStream out(stdout);
    out << count << ' ' << total;
    if (sampler) {
        sampler->stop();
        out << ' ' << sampler->threads() << ' ' << sampler->descriptors() << ' ' << elapsed;
    }
    out << '\n';
    return 0;
}
#endif

// A server that takes its time before each reply, as one far away would: the
// same delay for every client, whatever protocol it speaks to the nginx in
// front. One request at a time per connection, kept alive.
class DelayingServer : public QTcpServer
{
public:
    DelayingServer(const QString &root, int delayMs)
        : m_root(root)
        , m_delayMs(delayMs)
    { }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *const socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket,
                         [this, socket] { serveNext(socket); });
    }

private:
    void serveNext(QTcpSocket *socket)
    {
        if (socket->property("waiting").toBool())
            return;
        const auto end = socket->peek(socket->bytesAvailable()).indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = socket->read(end + 4);
        const QList<QByteArray> words = head.left(head.indexOf("\r\n")).split(' ');
        QString path = words.size() >= 2 ? QString::fromUtf8(words.at(1)) : QString();
        path = QDir::cleanPath(QLatin1Char('/') + path.section(QLatin1Char('?'), 0, 0));
        socket->setProperty("waiting", true);
        const QPointer<QTcpSocket> alive(socket);
        QTimer::singleShot(m_delayMs, this, [this, alive, path] {
            if (!alive)
                return;
            QFile file(m_root + path);
            QByteArray reply;
            if (file.open(QIODevice::ReadOnly)) {
                const QByteArray body = file.readAll();
                reply = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                        "Content-Length: "
                        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
            } else {
                reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
            }
            alive->write(reply);
            alive->setProperty("waiting", false);
            serveNext(alive);
        });
    }

    QString m_root;
    int m_delayMs;
};

int runServer(const QStringList &args)
{
    bool ok = false;
    const int delay = args.size() == 2 ? args.at(1).toInt(&ok) : 0;
    if (!ok || delay < 0)
        return fail(QStringLiteral("serve needs DIR MS"));
    DelayingServer server(QDir(args.at(0)).absolutePath(), delay);
    if (!server.listen(QHostAddress::LocalHost))
        return fail(server.errorString());
    QTextStream(stdout) << server.serverPort() << Qt::endl;
    return QCoreApplication::exec();
}

#if defined(BENCHHOST_HAS_TASK) && defined(BENCHHOST_HAS_SEGMENTS)
// A user who pauses now and then: pauseMs after each everyMs of running.
int runPause(const QStringList &args, const Setup &setup)
{
    if (args.size() != 5)
        return fail(QStringLiteral("pause needs URL DIR NAME EVERY PAUSE"));
    const int everyMs = args.at(3).toInt();
    const int pauseMs = args.at(4).toInt();
    if (everyMs <= 0 || pauseMs < 0)
        return fail(QStringLiteral("pause needs EVERY > 0 and PAUSE >= 0 milliseconds"));
    DownloadOptions options = setup.options();
    options.setResume(true);
    options.setReplaceOnSuccess(true);
    NetworkDownloadTask task;
    QEventLoop loop;
    QObject::connect(&task, &NetworkDownloadTask::finished, &loop, &QEventLoop::quit);
    QTimer toggle;
    toggle.setSingleShot(true);
    int pauses = 0;
    QObject::connect(&toggle, &QTimer::timeout, &task, [&] {
        if (task.isPaused()) {
            task.resume();
            toggle.start(everyMs);
        } else if (task.pause()) {
            ++pauses;
            toggle.start(pauseMs);
        }
    });
    QElapsedTimer clock;
    clock.start();
    if (!task.startFile(args.at(2), args.at(0), args.at(1), options))
        return fail(QStringLiteral("the task did not start"));
    toggle.start(everyMs);
    loop.exec();
    QTextStream(stdout) << clock.elapsed() << " ms, " << pauses << " pauses\n";
    return task.succeeded() ? 0 : fail(task.errorString());
}
#endif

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
    const QCommandLineOption jobs(
            QStringLiteral("jobs"),
            QStringLiteral("tasks: at most <n> at once, 0 for all (default 8)."),
            QStringLiteral("n"), QStringLiteral("8"));
    const QCommandLineOption http2(
            QStringLiteral("http2"),
            QStringLiteral("tasks: off, tls or prior-knowledge (DownloadOptions::setHttp2())."),
            QStringLiteral("mode"));
    const QCommandLineOption queued(
            QStringLiteral("queue"),
            QStringLiteral("tasks: through a NetworkDownloadQueue of --jobs at once."));
    const QCommandLineOption managers(
            QStringLiteral("managers"),
            QStringLiteral("tasks --queue: spread over <n> network access managers (default 1)."),
            QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption busy(
            QStringLiteral("busy"),
            QStringLiteral("tasks: the host's thread spends <ms> in each task's finished()."),
            QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption indexNames(
            QStringLiteral("index-names"),
            QStringLiteral("tasks: name each file after its number and its URL."));
    const QCommandLineOption split(QStringLiteral("split"),
                                   QStringLiteral("file, pause: up to <n> connections per file "
                                                  "(DownloadOptions::setConnectionsPerFile())."),
                                   QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption hold(
            QStringLiteral("hold"),
            QStringLiteral("pause: how long a pause keeps the connection, in ms "
                           "(DownloadOptions::setPauseHold())."),
            QStringLiteral("ms"), QStringLiteral("-1"));
    parser.addOptions({caFile, sha256, sharedManager, peaks, jobs, indexNames, http2, queued,
                       managers, busy, split, hold});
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
    if (parser.isSet(http2)) {
#ifdef BENCHHOST_HAS_QUEUE
        const QString mode = parser.value(http2);
        if (mode == QLatin1String("tls"))
            setup.http2 = DownloadOptions::Http2::AllowedOverTls;
        else if (mode == QLatin1String("prior-knowledge"))
            setup.http2 = DownloadOptions::Http2::PriorKnowledge;
        else if (mode != QLatin1String("off"))
            return fail(QStringLiteral("--http2 takes off, tls or prior-knowledge"));
#else
        return fail(QStringLiteral("this library speaks no HTTP/2"));
#endif
    }

#ifdef BENCHHOST_HAS_SEGMENTS
    setup.split = parser.value(split).toInt();
    setup.hold = parser.value(hold).toInt();
#else
    if (parser.value(split) != QLatin1String("1") || parser.isSet(hold))
        return fail(QStringLiteral("this library fetches a file over one connection only"));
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
    if (mode == QLatin1String("serve"))
        return runServer(args);
#if defined(BENCHHOST_HAS_TASK) && defined(BENCHHOST_HAS_SEGMENTS)
    if (mode == QLatin1String("pause")) {
        int status = 1;
        QTimer::singleShot(0, &app, [&] {
            status = runPause(args, setup);
            QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
        });
        app.exec();
        return status;
    }
#endif
#ifdef BENCHHOST_HAS_TASK
    if (mode == QLatin1String("tasks")) {
        int status = 1;
        QTimer::singleShot(0, &app, [&] {
            status = runTasks(args, setup, parser.value(jobs).toInt(), parser.isSet(indexNames),
                              parser.isSet(peaks), parser.isSet(queued),
                              parser.value(managers).toInt(), parser.value(busy).toInt());
            QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
        });
        app.exec();
        return status;
    }
#endif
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
