// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETWORKOPERATION_CALL_P_H
#define NETWORKOPERATION_CALL_P_H

#include "bodysink_p.h"
#include "downloadoptions.h"
#include "outcome_p.h"
#include "transfer_p.h"

#include <QString>

#include <memory>

QT_BEGIN_NAMESPACE
class QFile;
class QIODevice;
class QNetworkAccessManager;
QT_END_NAMESPACE

// Internal to the library: neither exported nor installed.
namespace NetworkOperationInternal {

class FileWriter;

// Why a call cannot run on this thread now, or an empty text. Without an
// application no loop runs and the watchdog never fires; on a thread other
// than the object's, the reply's signals are queued to the object's thread,
// which is not listening.
QString misuseText(const QObject *object);

/*
 * One call of an operation, whichever face makes it: the checks before
 * anything is opened, the target or sink, a Transfer configured from the
 * options, and what the transfer's end makes of all of them. The blocking
 * calls run it in a nested loop, the task on the thread's own loop; both get
 * the same results, texts, log lines and files from it.
 */
class Call
{
public:
    Call(Operation operation, const QString &url, const DownloadOptions &options);
    ~Call();
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;

    // Where the body goes, before prepare(): a file download's path, or the
    // host's device for downloadTo().
    void setPath(const QString &path) { m_path = path; }
    void setDevice(QIODevice *device) { m_device = device; }

    // check() and open() in one.
    bool prepare(const QString &refusal = QString()) { return check(refusal) && open(); }
    // What can be known before anything is opened: refusal is why the call
    // cannot run at all, and the options are checked. False when the call is
    // over before any request: finish() then gives its outcome.
    bool check(const QString &refusal = QString());
    // Opens the target or takes the sink, and configures the transfer; may
    // run later than check(), just before the transfer starts. False as for
    // check().
    bool open();

    // A writer that an earlier call of the same owner kept open (a partial
    // file that is not persistent), offered before open(): taken when it is
    // the one this call would open.
    void offerWriter(std::unique_ptr<FileWriter> writer);
    // After finish(): the writer, when it is worth keeping for the owner's
    // next call.
    std::unique_ptr<FileWriter> takeKeptWriter();

    // Configured by prepare(), not started.
    Transfer &transfer() { return m_transfer; }
    // The file being written, if any.
    QFile *file() const;

    // After the transfer has ended: whether a file is to be put in place,
    // in which case runCommit() (in any thread) does it before finish();
    // otherwise finish() does whatever is left. This thread.
    bool prepareCommit();
    void runCommit();

    // The outcome, once the transfer has ended or a step before it failed:
    // the file is checked, put in place unless runCommit() already did,
    // closed (and removed or kept as the outcome says), the line logged, and
    // for a text fetch that succeeded the text is the outcome's. Once.
    Outcome finish();
    // What is known of the reply, and after finish() the kind of the outcome.
    DownloadDetails details() const;

    Operation operation() const { return m_operation; }
    const QString &url() const { return m_url; }
    const DownloadOptions &options() const { return m_options; }
    // The file of a file download, as setPath() gave it; empty for the others.
    const QString &path() const { return m_path; }
    // The manager a queue chose for a call whose options name none, before open().
    void useManager(QNetworkAccessManager *manager) { m_options.setNetworkAccessManager(manager); }

private:
    void refuse(Failure failure, const QString &detail,
                DownloadDetails::Error kind = DownloadDetails::NoError);
    QString checksumProblem() const;

    Operation m_operation;
    QString m_url;
    DownloadOptions m_options;
    QString m_path;
    QIODevice *m_device = nullptr;

    std::unique_ptr<FileWriter> m_target;
    std::unique_ptr<FileWriter> m_offered;
    bool m_keepWriter = false;
    enum class Commit { NotPrepared, Prepared, Ran, Done };
    Commit m_commit = Commit::NotPrepared;
    // What the file side found, for the details.
    QString m_fileError;
    QByteArray m_checksum;
    QString m_partialPath;
    std::unique_ptr<DeviceSink> m_deviceSink;
    TextSink m_textSink;
    bool m_refused = false;
    Failure m_refusal = Failure::None;
    QString m_refusalDetail;
    DownloadDetails::Error m_refusalKind = DownloadDetails::NoError;
    DownloadDetails::Error m_error = DownloadDetails::NoError;
    // Last: it goes first, while the sinks it writes to still exist.
    Transfer m_transfer;
};

} // namespace NetworkOperationInternal

#endif
