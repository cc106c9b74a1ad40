// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETWORKOPERATION_OUTCOME_P_H
#define NETWORKOPERATION_OUTCOME_P_H

#include "networkdownloads.h"

#include <QString>

// Internal to the library: neither exported nor installed.
namespace NetworkOperationInternal {

enum class Operation {
    File, // downloadFile()
    Text, // downloadInfo()
    Device, // downloadTo()
};

// How a call ended. A transfer ends with one of the last six; NotStarted is
// a call refused before any transfer existed.
enum class EndReason {
    NotStarted,
    Finished, // the reply finished, or a check or the sink stopped it early
    TimedOut,
    Interrupted, // the nested loop was ended for the transfer: the application quit
    Canceled,
    Destroyed, // the object was destroyed during its own call
    Paused, // a task's pause(): what arrived is kept for its resume()
};

// What went wrong, if anything; the text that comes with it says more.
enum class Failure {
    None,
    Refused, // the call cannot run here or now; nothing was opened or logged
    FileOpen, // the target could not be opened; no request was made
    Usage, // options that do not go together; nothing was opened
    Network, // Qt's error, a reply that is not the whole resource, a limit
    Write, // the body could not be written, synced or put in place
    FileBusy, // another call is writing the file; nothing was opened or changed
    FileExists, // a file at the target, which the options keep
    Checksum, // the body is whole but not the one expected
    NotModified, // no failure: a 304 to a conditional request, so nothing to write
};

// What a call returns, writes into its text argument and logs.
struct Outcome
{
    NetworkDownloads::DOWNLOAD_RESULT result = NetworkDownloads::DOWNLOAD_NETWORK_ERROR;
    bool setsText = false;
    QString text;
    int logLevel = 0; // a VelmoraLog::LOG_LEVEL
    QString logLine; // empty: nothing is logged
    bool removesFile = false;
    DownloadDetails::Error error = DownloadDetails::NoError;
};

// The one table from the end of a call to what the caller sees. detail is the
// failure's text, or on a successful text fetch the text; kind, when not
// NoError, is what the place that found the failure knows more precisely than
// the table (a TLS failure rather than any network error).
Outcome outcomeOf(Operation operation, EndReason end, Failure failure, const QString &detail,
                  DownloadDetails::Error kind = DownloadDetails::NoError);

// The kind of a reply's error as Qt names it.
DownloadDetails::Error errorOf(QNetworkReply::NetworkError error);
// The same, with the HTTP status that came with it (0 for none): any status of
// 400 or more is an HttpStatusError, whatever Qt calls it (a 400 or a 418 a
// protocol error, for one), except a 407 from a proxy in the way.
DownloadDetails::Error errorOf(QNetworkReply::NetworkError error, int httpStatus,
                               bool throughProxy);

// Writes the outcome's log line through VelmoraLog, if it has one.
void logOutcome(const Outcome &outcome);

} // namespace NetworkOperationInternal

#endif
