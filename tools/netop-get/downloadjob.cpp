// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "downloadjob.h"

#include "cleantext.h"
#include "exitstatus.h"
#include "platform.h"
#include "progressformat.h"
#include "progressreporter.h"
#include "proxychoice.h"
#include "retryafter.h"
#include "retrypolicy.h"
#include "urls.h"

#include <networkdownloads.h>

#include <QBuffer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QUrl>

namespace {

// Carries out downloads to stdout or into memory, with retries, and turns each failure into a
// message and an exit status. downloadToStdout and fetchText loop over run, which makes one
// attempt; failureText words its failure, retryAfter decides on and waits out another try, and
// failureStatus picks the status when there is none. cancel() reaches into this from outside
// through m_cancelled and m_wait, so the loops read the flag before and after each step that can
// take time.
QString seconds(int msecs)
{
    // 30000 gives "30", 1500 gives "1.500".
    return msecs % 1000 == 0 ? QString::number(msecs / 1000)
                             : QString::number(double(msecs) / 1000.0, 'f', 3);
}

} // namespace

DownloadJob::DownloadJob(NetworkDownloads &downloads)
    : m_downloads(downloads)
{ }

QString DownloadJob::randomName() const
{
    return m_downloads.getRandomName();
}

void DownloadJob::cancel()
{
    // The flag comes first, so that whatever the next two calls wake up already finds it set.
    // m_wait is null except during the pause in retryAfter.
    m_cancelled = true;
    m_downloads.cancel();
    if (m_wait)
        m_wait->quit();
}

DownloadJob::Outcome DownloadJob::cancelled(const QString &kept) const
{
    Outcome outcome;
    outcome.cancelled = true;
    const int signal = SignalWatch::caughtSignal();
    // The status tells which signal ended the run, so this is meant for use after one was caught.
    outcome.status = ExitSignalBase + signal;
    outcome.kept = kept;
    outcome.message = QStringLiteral("interrupted by %1; %2")
                              .arg(QLatin1String(SignalWatch::signalName(signal)),
                                   kept.isEmpty() ? QStringLiteral("nothing was saved") : kept);
    return outcome;
}

DownloadOptions DownloadJob::optionsFor(const QString &url) const
{
    // A copy for each URL: the login added below must not stay in m_options and go out with the
    // next URL.
    DownloadOptions options = m_options;
    // A field of -H wins, as it names exactly what is to be sent.
    if (options.rawHeader("Authorization").isEmpty()) {
        const QByteArray authorization = m_credentials.authorization(QUrl(url));
        if (!authorization.isEmpty())
            options.setRawHeader("Authorization", authorization);
    }
    return options;
}

DownloadJob::Attempt DownloadJob::run(const QString &url, QIODevice *device,
                                      const DownloadOptions &options)
{
    Attempt attempt;
    if (m_progress)
        m_progress->restart();
    QElapsedTimer clock;
    clock.start();
    // Both the error text and the details are filled in by this call; the failure methods read
    // them later from the Attempt.
    attempt.result = m_downloads.downloadTo(device, requestUrl(url), attempt.error, options,
                                            &attempt.details);
    attempt.elapsedMs = clock.elapsed();
    // A cancelled attempt is not shown as finished, even if its last byte had arrived.
    if (m_progress)
        m_progress->finish(attempt.result == NetworkDownloads::DOWNLOAD_SUCCESS && !m_cancelled);
    return attempt;
}

QString DownloadJob::failureText(const Attempt &attempt, const QString &url, bool text) const
{
    // The order matters: timeouts first, then the proxy, since the later branches would blame the
    // server for what the proxy did.
    if (attempt.result == NetworkDownloads::DOWNLOAD_TIMEOUT) {
        const int maxTime = m_options.transferTimeout();
        // The 50 ms allow for a timer that fires a little early. With a limit of 30000, an attempt
        // of 29950 ms counts as the total time running out, one of 29949 ms does not.
        if (maxTime > 0 && attempt.elapsedMs + 50 >= maxTime)
            return QStringLiteral("timed out: the transfer took longer than %1 s (--max-time)")
                    .arg(seconds(maxTime));
        // fetchText puts its default limit into its own copy of the options, so m_options is still
        // negative here when the user gave none.
        if (text && maxTime < 0)
            return QStringLiteral("timed out: the text did not arrive within 10 s (--max-time)");
        return QStringLiteral("timed out: no data for %1 s (--timeout)")
                .arg(seconds(m_options.inactivityTimeout()));
    }
    const DownloadDetails &details = attempt.details;
    if (const QNetworkProxy proxy = failedProxy(attempt, url);
        proxy.type() != QNetworkProxy::NoProxy)
        return QStringLiteral("proxy %1: %2").arg(proxyAddress(proxy), proxyProblem(attempt));
    if (details.error() == DownloadDetails::InsecureRedirectError) {
        // Where the server pointed: that is what the user must judge.
        const QUrl target = details.finalUrl().resolved(
                QUrl::fromEncoded(details.rawHeader("Location"), QUrl::TolerantMode));
        return QStringLiteral("Insecure redirect to %1")
                .arg(displayUrl(target.toString(QUrl::FullyEncoded)));
    }
    if (details.error() == DownloadDetails::HttpStatusError) {
        QString message = QStringLiteral("HTTP %1").arg(details.httpStatus());
        if (!details.reasonPhrase().isEmpty())
            message += QLatin1Char(' ') + details.reasonPhrase();
        // Without this, a URL with a user and password in it could look redirected merely because
        // finalUrl lacks them.
        const QUrl asked = QUrl(url).adjusted(QUrl::RemoveUserInfo);
        if (details.finalUrl().isValid() && details.finalUrl() != asked)
            message += QStringLiteral(" (redirected to %1)")
                               .arg(displayUrl(details.finalUrl().toString()));
        return message;
    }
    return capped(textAboutUrl(attempt.error, url), outsideTextLimit);
}

QString DownloadJob::proxyProblem(const Attempt &attempt)
{
    // These two get fixed words because Qt's text would name the server, while the message is
    // about the proxy.
    switch (attempt.details.error()) {
    case DownloadDetails::ConnectionRefusedError:
        return QStringLiteral("Connection refused");
    case DownloadDetails::HostNotFoundError:
        return QStringLiteral("Host not found");
    default:
        // Qt's own words, without the server they may name.
        return capped(attempt.error, outsideTextLimit);
    }
}

QNetworkProxy DownloadJob::failedProxy(const Attempt &attempt, const QString &url) const
{
    const QNetworkProxy none(QNetworkProxy::NoProxy);
    // NoProxy is the answer for "not the proxy's fault", here and below. failureText and
    // failureStatus both ask this method, so message and status agree on who failed.
    if (!m_proxyFor)
        return none;
    const QNetworkProxy proxy = m_proxyFor(QUrl(requestUrl(url)));
    // DefaultProxy only refers to a setting elsewhere and has no address to show.
    if (proxy.type() == QNetworkProxy::NoProxy || proxy.type() == QNetworkProxy::DefaultProxy)
        return none;
    // A server behind the proxy that failed answers with a status of the
    // proxy's (502, 504); a failure with none is the proxy's own. Qt names
    // the server in its text either way.
    switch (attempt.details.error()) {
    case DownloadDetails::ProxyError:
        return proxy;
    case DownloadDetails::ConnectionRefusedError:
    case DownloadDetails::HostNotFoundError:
        return attempt.details.httpStatus() == 0 ? proxy : none;
    case DownloadDetails::OtherNetworkError: {
        // Qt reports a tunnel or a SOCKS proxy that refused so.
        const int code = attempt.details.networkError();
        // Qt numbers its proxy errors in one block between these two, so a range covers them,
        // ProxyAuthenticationRequiredError among them. UnknownNetworkError lies outside it and is
        // tested apart.
        const bool proxyCode = code == QNetworkReply::UnknownNetworkError
                || (code >= QNetworkReply::ProxyConnectionRefusedError
                    && code <= QNetworkReply::UnknownProxyError);
        return attempt.details.httpStatus() == 0 && proxyCode ? proxy : none;
    }
    default:
        return none;
    }
}

int DownloadJob::failureStatus(const Attempt &attempt, const QString &url) const
{
    // Asked first, since a proxy whose name is not found also reports HostNotFoundError, which
    // would otherwise give the status for an unknown server.
    if (failedProxy(attempt, url).type() != QNetworkProxy::NoProxy)
        return ExitConnectFailed;
    // There is no default, so a compiler that checks switches over enums can point out a value
    // added later. Such a value ends as ExitNetworkError until it gets a case.
    switch (attempt.details.error()) {
    case DownloadDetails::InactivityTimeoutError:
    case DownloadDetails::TransferTimeoutError:
        return ExitTimeout;
    case DownloadDetails::FileOpenError:
    case DownloadDetails::FileWriteError:
    case DownloadDetails::FileBusyError:
    case DownloadDetails::FileExistsError:
        return ExitFileError;
    case DownloadDetails::ChecksumMismatchError:
        return ExitChecksumMismatch;
    case DownloadDetails::HostNotFoundError:
        return ExitHostNotFound;
    case DownloadDetails::ConnectionRefusedError:
    case DownloadDetails::ProxyError:
        return ExitConnectFailed;
    case DownloadDetails::TlsError:
        return ExitTlsError;
    case DownloadDetails::HttpStatusError:
        return ExitHttpError;
    case DownloadDetails::SizeLimitError:
    case DownloadDetails::TextTooLargeError:
        return ExitSizeLimit;
    case DownloadDetails::MisuseError:
        return ExitUsage;
    case DownloadDetails::NoError:
        // No call made it to an end of its own: the result code says what.
        return attempt.result;
    case DownloadDetails::CanceledError:
    case DownloadDetails::ConnectionClosedError:
    case DownloadDetails::BadReplyError:
    case DownloadDetails::InsecureRedirectError:
    case DownloadDetails::RedirectLimitError:
    case DownloadDetails::OtherNetworkError:
        break;
    }
    return ExitNetworkError;
}

DownloadJob::Outcome DownloadJob::downloadToStdout(const QString &url)
{
    QFile out;
    // Unbuffered: each piece goes on as it arrives, as through a pipe.
    if (!out.open(Platform::stdoutDescriptor(), QIODevice::WriteOnly | QIODevice::Unbuffered,
                  QFileDevice::DontCloseHandle)) {
        Outcome outcome;
        outcome.status = ExitFileError;
        outcome.message = QStringLiteral("cannot write to stdout: %1").arg(out.errorString());
        return outcome;
    }
    const DownloadOptions options = optionsFor(url);
    qint64 written = 0;
    for (int number = 0;; ++number) {
        // Catches a cancel that came before this attempt started.
        if (m_cancelled)
            return cancelled();
        const Attempt attempt = run(url, &out, options);
        // Looked at before the result, as a cancelled transfer also comes back as a failure and
        // would be reported or retried as one.
        if (m_cancelled)
            return cancelled();
        if (attempt.result == NetworkDownloads::DOWNLOAD_SUCCESS)
            return Outcome();
        Outcome outcome;
        // The library gives this result for a failed write as well as a failed open, so a reader
        // that went away ends up here.
        if (attempt.result == NetworkDownloads::DOWNLOAD_FILE_OPEN_ERROR) {
            // The reader has what it wanted, as after `| head`: no message.
            if (Platform::stdoutIsBroken()) {
                outcome.status = ExitSignalBase + Platform::SignalBrokenPipe;
                return outcome;
            }
            outcome.status = ExitFileError;
            outcome.message = QStringLiteral("cannot write to stdout: %1").arg(attempt.error);
            return outcome;
        }
        // Only a 2xx body counts as output. A 503 that came with an error page leaves written at 0
        // and can still be retried.
        const int status = attempt.details.httpStatus();
        if (status >= 200 && status <= 299)
            written += attempt.details.bytesReceived();
        QString error = failureText(attempt, url, false);
        // What went to stdout cannot be taken back, nor continued in a pipe.
        if (written > 0 && number < m_retries
            && RetryPolicy::isRetryable(attempt.details.error(), status)) {
            error += QStringLiteral(" (not retried: %1 already went to stdout)")
                             .arg(ProgressFormat::size(written));
        } else if (retryAfter(number, attempt, url, error)) {
            continue;
        }
        // retryAfter also returns false when the pause was cut short; the flag tells that from
        // having no tries left.
        if (m_cancelled)
            return cancelled();
        outcome.status = failureStatus(attempt, url);
        outcome.message = error;
        return outcome;
    }
}

DownloadJob::Outcome DownloadJob::fetchText(const QString &url, QByteArray &body)
{
    DownloadOptions options = optionsFor(url);
    // The bytes as they came, a NUL and what follows included, which the
    // library's text calls would cut: a device, with the limits of a text.
    if (options.transferTimeout() < 0)
        options.setTransferTimeout(textTransferMs);
    if (options.maximumSize() < 0)
        options.setMaximumSize(textMaximumSize);
    for (int number = 0;; ++number) {
        if (m_cancelled)
            return cancelled();
        // A new buffer for each attempt, so the part that a failed one left is not joined to the
        // next. body is touched only on success.
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        const Attempt attempt = run(url, &buffer, options);
        if (m_cancelled)
            return cancelled();
        if (attempt.result == NetworkDownloads::DOWNLOAD_SUCCESS) {
            body = buffer.data();
            return Outcome();
        }
        const QString error = failureText(attempt, url, true);
        if (!retryAfter(number, attempt, url, error)) {
            if (m_cancelled)
                return cancelled();
            Outcome outcome;
            outcome.status = failureStatus(attempt, url);
            outcome.message = error;
            return outcome;
        }
    }
}

int DownloadJob::retryDelay(int attempt, const Attempt &failed, const QString &url,
                            const QString &error, bool resumable) const
{
    // Without --retry, only a file download that broke off where the server
    // can go on with it is tried again.
    const bool given = m_retries >= 0;
    // attempt counts from 0. With a limit of 3, attempts 0, 1 and 2 are each followed by another
    // and attempt 3 gives -1, so at most 4 requests are made.
    const int limit = given ? m_retries : resumable ? RetryPolicy::defaultRetries : 0;
    if (attempt >= limit)
        return -1;
    // With --retry the kind of error decides; without it, only a break that can be resumed does.
    if (given ? !RetryPolicy::isRetryable(failed.details.error(), failed.details.httpStatus())
              : !RetryPolicy::isResumableCut(failed.details))
        return -1;
    // What the server asks for wins, a 0 included. A negative result means it gave nothing usable,
    // and the tool's own delay for retry 1, 2 and so on is taken.
    const int asked = RetryAfter::seconds(failed.details.rawHeader("Retry-After"),
                                          QDateTime::currentDateTimeUtc());
    const int seconds = asked >= 0 ? asked : RetryPolicy::delaySeconds(attempt + 1);
    // One arg() call: the error text is never read for placeholders.
    if (m_notice)
        m_notice(displayUrl(url),
                 QStringLiteral("%1 (retry %2 of %3 in %4 s)")
                         .arg(error, QString::number(attempt + 1), QString::number(limit),
                              QString::number(seconds)));
    return seconds;
}

// Waits out the pause before the next attempt; false when there is to be none.
bool DownloadJob::retryAfter(int attempt, const Attempt &failed, const QString &url,
                             const QString &error)
{
    const int seconds = retryDelay(attempt, failed, url, error);
    if (seconds < 0)
        return false;
    // An event loop rather than a sleep, so that events still arrive during the pause and cancel()
    // can end it.
    QEventLoop wait;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &wait, &QEventLoop::quit);
    timer.start(seconds * 1000);
    m_wait = &wait;
    // The notice sent by retryDelay may already have led to a cancel. quit() does nothing for a
    // loop that is not running yet, so the whole pause would be waited out without this test.
    if (!m_cancelled)
        wait.exec();
    // The loop ends with this method; a later cancel() must not find a pointer to it.
    m_wait = nullptr;
    return !m_cancelled;
}
