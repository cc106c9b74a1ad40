// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// Downloads one URL with downloadTo() under DownloadOptions::setMaximumRate()
// into a device that keeps nothing but the time of each write, so that
// bench/run.sh can see how the bytes followed the rate:
//   ratehost URL BYTES_PER_SECOND      (0: no limit)
// Prints one line: rate, bytes, seconds from the first byte to the last,
// the mean rate, the most and the least that any two seconds from the first
// byte held as shares of twice the rate, and the peak RSS in KiB.
// Exit status 0 only when the download succeeded.

#include <downloadoptions.h>
#include <networkdownloads.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QIODevice>
#include <QVector>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace {

// Counts what is written into it, and when.
class TimingDevice : public QIODevice
{
public:
    struct Write
    {
        qint64 atNs;
        qint64 total;
    };

    TimingDevice() { m_clock.start(); }
    const QVector<Write> &writes() const { return m_writes; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 size) override
    {
        m_total += size;
        m_writes.append({m_clock.nsecsElapsed(), m_total});
        return size;
    }

private:
    QElapsedTimer m_clock;
    qint64 m_total = 0;
    QVector<Write> m_writes;
};

constexpr qint64 window = 2000LL * 1000 * 1000;

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    bool ok = arguments.size() == 3;
    const qint64 rate = ok ? arguments.at(2).toLongLong(&ok) : 0;
    if (!ok) {
        std::fprintf(stderr, "usage: ratehost URL BYTES_PER_SECOND\n");
        return 2;
    }

    TimingDevice device;
    device.open(QIODevice::WriteOnly);
    DownloadOptions options;
    options.setMaximumRate(rate);
    NetworkDownloads downloads;
    QString error;
    if (downloads.downloadTo(&device, arguments.at(1), error, options)
        != NetworkDownloads::DOWNLOAD_SUCCESS) {
        std::fprintf(stderr, "ratehost: %s\n", qPrintable(error));
        return 1;
    }

    const QVector<TimingDevice::Write> &writes = device.writes();
    if (writes.isEmpty())
        return 1;
    const qint64 first = writes.constFirst().atNs;
    const qint64 last = writes.constLast().atNs;
    const qint64 total = writes.constLast().total;
    // Windows of two seconds that start at a write: the bytes from that write
    // on, up to two seconds later; the least only over windows that end
    // before the last write, since the body may end inside one.
    double most = 0;
    double least = -1;
    int end = 0;
    for (int start = 0; start < writes.size(); ++start) {
        const qint64 before = start > 0 ? writes.at(start - 1).total : 0;
        end = std::max(end, start);
        while (end + 1 < writes.size() && writes.at(end + 1).atNs < writes.at(start).atNs + window)
            ++end;
        if (rate <= 0)
            break;
        const double share = double(writes.at(end).total - before) / (2.0 * double(rate));
        most = std::max(most, share);
        if (writes.at(start).atNs + window <= last)
            least = least < 0 ? share : std::min(least, share);
    }
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const double seconds = double(last - first) / 1e9;
    std::printf("%lld %lld %.3f %.0f %.4f %.4f %ld\n", static_cast<long long>(rate),
                static_cast<long long>(total), seconds, seconds > 0 ? double(total) / seconds : 0.0,
                most, std::max(least, 0.0), usage.ru_maxrss);
    return 0;
}
