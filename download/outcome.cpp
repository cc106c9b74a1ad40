// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "outcome_p.h"

#include "velmoralog.h"

#include <iterator>

namespace NetworkOperationInternal {

namespace {

// The levels the library writes at, by number: a host's own VelmoraLog may
// name its LOG_LEVEL values as it likes.
constexpr int logInfo = 1;
constexpr int logWarning = 2;

using Result = NetworkDownloads::DOWNLOAD_RESULT;

// Whether a row is for its failure only or for any.
enum class Failures { Only, Any };
// Whether the failure's text follows the row's.
enum class Detail { Without, Appended };
// What becomes of the target of a file download.
enum class Target { Kept, Removed };

struct Row
{
    Operation operation;
    EndReason end;
    Failures failures;
    Failure failure;
    Result result;
    // The text: left as the caller passed it when null, else this followed by
    // the detail when it is appended.
    const char *text;
    Detail detail;
    const char *event; // null: no log line
    int level;
    Target target;
    // The kind, unless the end of the call named a more precise one.
    DownloadDetails::Error error;
};

constexpr Failures any = Failures::Any;
constexpr Failures only = Failures::Only;
constexpr Detail alone = Detail::Without;
constexpr Detail withDetail = Detail::Appended;
constexpr Target kept = Target::Kept;
constexpr Target removed = Target::Removed;
constexpr const char *keep = nullptr;
constexpr const char *noLine = nullptr;
// Qt's text for an aborted reply, given for every transfer ended from outside.
constexpr const char *canceled = "Operation canceled";

constexpr Operation file = Operation::File;
constexpr Operation text = Operation::Text;
constexpr Operation device = Operation::Device;

// The first row that matches decides.
constexpr Row table[] = {
        // clang-format off
        {file, EndReason::NotStarted, only, Failure::FileOpen, NetworkDownloads::DOWNLOAD_FILE_OPEN_ERROR, "File Open Error!", alone, "File Open Error!", logWarning, kept, DownloadDetails::FileOpenError},
        {file, EndReason::NotStarted, only, Failure::Usage, NetworkDownloads::DOWNLOAD_FILE_OPEN_ERROR, "", withDetail, "File Open Error!", logWarning, kept, DownloadDetails::MisuseError},
        {file, EndReason::NotStarted, only, Failure::FileBusy, NetworkDownloads::DOWNLOAD_FILE_OPEN_ERROR, "File Open Error! ", withDetail, "File Open Error!", logWarning, kept, DownloadDetails::FileBusyError},
        {file, EndReason::NotStarted, only, Failure::FileExists, NetworkDownloads::DOWNLOAD_FILE_OPEN_ERROR, "File Open Error! ", withDetail, "File Open Error!", logWarning, kept, DownloadDetails::FileExistsError},
        {file, EndReason::NotStarted, any, Failure::Refused, NetworkDownloads::DOWNLOAD_NETWORK_ERROR, "", withDetail, noLine, 0, kept, DownloadDetails::MisuseError},
        {file, EndReason::Finished, only, Failure::None, NetworkDownloads::DOWNLOAD_SUCCESS, keep, alone, "success!", logInfo, kept, DownloadDetails::NoError},
        // What the host has is current: a success, with the line of one.
        {file, EndReason::Finished, only, Failure::NotModified, NetworkDownloads::DOWNLOAD_SUCCESS, keep, alone, "success!", logInfo, kept, DownloadDetails::NoError},
        // The file that appeared is kept; what arrived is not put in its place.
        {file, EndReason::Finished, only, Failure::FileExists, NetworkDownloads::DOWNLOAD_FILE_OPEN_ERROR, "File Open Error! ", withDetail, "File Open Error!", logWarning, kept, DownloadDetails::FileExistsError},
        // Whole and wrong: no more the resource than an incomplete file.
        {file, EndReason::Finished, only, Failure::Checksum, NetworkDownloads::DOWNLOAD_NETWORK_ERROR, "", withDetail, "network error!", logInfo, removed, DownloadDetails::ChecksumMismatchError},
        // An incomplete file must not pass for the resource.
        {file, EndReason::Finished, only, Failure::Write, NetworkDownloads::DOWNLOAD_FILE_OPEN_ERROR, "File Write Error! ", withDetail, "File Write Error!", logWarning, removed, DownloadDetails::FileWriteError},
        // What had arrived stays, the error page of an HTTP error included.
        {file, EndReason::Finished, any, Failure::Network, NetworkDownloads::DOWNLOAD_NETWORK_ERROR, "", withDetail, "network error!", logInfo, kept, DownloadDetails::OtherNetworkError},
        {file, EndReason::TimedOut, any, Failure::None, NetworkDownloads::DOWNLOAD_TIMEOUT, "Connection time out.", alone, "timeout!", logInfo, removed, DownloadDetails::InactivityTimeoutError},
        {file, EndReason::Interrupted, any, Failure::None, NetworkDownloads::DOWNLOAD_NETWORK_ERROR, canceled, alone, "network error!", logInfo, kept, DownloadDetails::CanceledError},
        {file, EndReason::Canceled, any, Failure::None, NetworkDownloads::DOWNLOAD_NETWORK_ERROR, canceled, alone, "network error!", logInfo, kept, DownloadDetails::CanceledError},
        {file, EndReason::Destroyed, any, Failure::None, NetworkDownloads::DOWNLOAD_NETWORK_ERROR, canceled, alone, noLine, 0, kept, DownloadDetails::CanceledError},
        // A pause ends the transfer, not the task's call: nothing is logged, the file stays.
        {file, EndReason::Paused, any, Failure::None, NetworkDownloads::DOWNLOAD_NETWORK_ERROR, canceled, alone, noLine, 0, kept, DownloadDetails::CanceledError},

        // The host's device is never closed, and nothing of it is removed.
        {device, EndReason::NotStarted, only, Failure::FileOpen, NetworkDownloads::DOWNLOAD_FILE_OPEN_ERROR, "File Open Error!", alone, "File Open Error!", logWarning, kept, DownloadDetails::FileOpenError},
        {device, EndReason::NotStarted, any, Failure::Refused, NetworkDownloads::DOWNLOAD_NETWORK_ERROR, "", withDetail, noLine, 0, kept, DownloadDetails::MisuseError},
        {device, EndReason::Finished, only, Failure::None, NetworkDownloads::DOWNLOAD_SUCCESS, keep, alone, "success!", logInfo, kept, DownloadDetails::NoError},
        {device, EndReason::Finished, only, Failure::NotModified, NetworkDownloads::DOWNLOAD_SUCCESS, keep, alone, "success!", logInfo, kept, DownloadDetails::NoError},
        {device, EndReason::Finished, only, Failure::Write, NetworkDownloads::DOWNLOAD_FILE_OPEN_ERROR, "File Write Error! ", withDetail, "File Write Error!", logWarning, kept, DownloadDetails::FileWriteError},
        {device, EndReason::Finished, any, Failure::Network, NetworkDownloads::DOWNLOAD_NETWORK_ERROR, "", withDetail, "network error!", logInfo, kept, DownloadDetails::OtherNetworkError},
        {device, EndReason::TimedOut, any, Failure::None, NetworkDownloads::DOWNLOAD_TIMEOUT, "Connection time out.", alone, "timeout!", logInfo, kept, DownloadDetails::InactivityTimeoutError},
        {device, EndReason::Interrupted, any, Failure::None, NetworkDownloads::DOWNLOAD_NETWORK_ERROR, canceled, alone, "network error!", logInfo, kept, DownloadDetails::CanceledError},
        {device, EndReason::Canceled, any, Failure::None, NetworkDownloads::DOWNLOAD_NETWORK_ERROR, canceled, alone, "network error!", logInfo, kept, DownloadDetails::CanceledError},
        {device, EndReason::Destroyed, any, Failure::None, NetworkDownloads::DOWNLOAD_NETWORK_ERROR, canceled, alone, noLine, 0, kept, DownloadDetails::CanceledError},
        {device, EndReason::Paused, any, Failure::None, NetworkDownloads::DOWNLOAD_NETWORK_ERROR, canceled, alone, noLine, 0, kept, DownloadDetails::CanceledError},

        {text, EndReason::NotStarted, any, Failure::Refused, NetworkDownloads::DOWNLOAD_NETWORK_ERROR, "", withDetail, noLine, 0, kept, DownloadDetails::MisuseError},
        {text, EndReason::Finished, only, Failure::None, NetworkDownloads::DOWNLOAD_SUCCESS, "", withDetail, "success!", logInfo, kept, DownloadDetails::NoError},
        // The host's text is the current one.
        {text, EndReason::Finished, only, Failure::NotModified, NetworkDownloads::DOWNLOAD_SUCCESS, keep, alone, "success!", logInfo, kept, DownloadDetails::NoError},
        {text, EndReason::Finished, any, Failure::Network, NetworkDownloads::DOWNLOAD_NETWORK_ERROR, "", withDetail, noLine, 0, kept, DownloadDetails::OtherNetworkError},
        {text, EndReason::TimedOut, any, Failure::None, NetworkDownloads::DOWNLOAD_TIMEOUT, keep, alone, "timeout!", logInfo, kept, DownloadDetails::InactivityTimeoutError},
        {text, EndReason::Interrupted, any, Failure::None, NetworkDownloads::DOWNLOAD_NETWORK_ERROR, canceled, alone, noLine, 0, kept, DownloadDetails::CanceledError},
        {text, EndReason::Canceled, any, Failure::None, NetworkDownloads::DOWNLOAD_NETWORK_ERROR, canceled, alone, noLine, 0, kept, DownloadDetails::CanceledError},
        {text, EndReason::Destroyed, any, Failure::None, NetworkDownloads::DOWNLOAD_NETWORK_ERROR, canceled, alone, noLine, 0, kept, DownloadDetails::CanceledError},
        {text, EndReason::Paused, any, Failure::None, NetworkDownloads::DOWNLOAD_NETWORK_ERROR, canceled, alone, noLine, 0, kept, DownloadDetails::CanceledError},
        // clang-format on
};

} // namespace

Outcome outcomeOf(Operation operation, EndReason end, Failure failure, const QString &detail,
                  DownloadDetails::Error kind)
{
    const Row *row = std::begin(table);
    while (row != std::end(table)
           && (row->operation != operation || row->end != end
               || (row->failures == only && row->failure != failure)))
        ++row;
    // Every pair of operation and end has a row that takes any failure.
    Q_ASSERT(row != std::end(table));

    Outcome outcome;
    outcome.result = row->result;
    outcome.setsText = row->text != nullptr;
    // A fetched text is passed on as it is: appending it to nothing would copy
    // all of it.
    const bool appended = row->detail == withDetail;
    if (outcome.setsText && appended && *row->text == '\0')
        outcome.text = detail;
    else if (outcome.setsText)
        outcome.text = QString::fromUtf8(row->text) + (appended ? detail : QString());
    if (row->event) {
        outcome.logLevel = row->level;
        outcome.logLine = QStringLiteral("【NetworkDownloads】")
                + (operation == Operation::File           ? QLatin1String("downloadFile")
                           : operation == Operation::Text ? QLatin1String("downloadInfo")
                                                          : QLatin1String("downloadTo"))
                + QLatin1String("--->") + QLatin1String(row->event);
    }
    outcome.removesFile = row->target == removed;
    outcome.error = row->error == DownloadDetails::NoError || kind == DownloadDetails::NoError
            ? row->error
            : kind;
    return outcome;
}

DownloadDetails::Error errorOf(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::NoError:
        return DownloadDetails::NoError;
    case QNetworkReply::OperationCanceledError:
        return DownloadDetails::CanceledError;
    case QNetworkReply::HostNotFoundError:
        return DownloadDetails::HostNotFoundError;
    case QNetworkReply::ConnectionRefusedError:
        return DownloadDetails::ConnectionRefusedError;
    case QNetworkReply::RemoteHostClosedError:
        return DownloadDetails::ConnectionClosedError;
    case QNetworkReply::SslHandshakeFailedError:
        return DownloadDetails::TlsError;
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
        return DownloadDetails::ProxyError;
    case QNetworkReply::InsecureRedirectError:
        return DownloadDetails::InsecureRedirectError;
    case QNetworkReply::TooManyRedirectsError:
        return DownloadDetails::RedirectLimitError;
    // Qt's codes for an HTTP status of 400 or more.
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentOperationNotPermittedError:
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::AuthenticationRequiredError:
    case QNetworkReply::ContentConflictError:
    case QNetworkReply::ContentGoneError:
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::InternalServerError:
    case QNetworkReply::OperationNotImplementedError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError:
        return DownloadDetails::HttpStatusError;
    case QNetworkReply::ProtocolFailure:
        return DownloadDetails::BadReplyError;
    default:
        return DownloadDetails::OtherNetworkError;
    }
}

DownloadDetails::Error errorOf(QNetworkReply::NetworkError error, int httpStatus, bool throughProxy)
{
    if (httpStatus >= 400 && !(httpStatus == 407 && throughProxy))
        return DownloadDetails::HttpStatusError;
    return errorOf(error);
}

void logOutcome(const Outcome &outcome)
{
    if (!outcome.logLine.isEmpty())
        VelmoraLog::writeLog(static_cast<VelmoraLog::LOG_LEVEL>(outcome.logLevel), outcome.logLine);
}

} // namespace NetworkOperationInternal
