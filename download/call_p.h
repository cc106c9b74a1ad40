// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETWORKOPERATION_CALL_P_H
#define NETWORKOPERATION_CALL_P_H

#include "bodysink_p.h"
#include "callstate_p.h"
#include "directoryhandles_p.h"
#include "downloadoptions.h"
#include "outcome_p.h"
#include "transfer_p.h"

#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

QT_BEGIN_NAMESPACE
class QFile;
class QIODevice;
QT_END_NAMESPACE

// Internal to the library: neither exported nor installed.
namespace NetworkOperationInternal {

class FileCommit;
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
 *
 * The call knows where it is by its phase alone (CallState). The faces and
 * the queue move it through the events below; each event asks the phase
 * first, so that a call that has ended, by a cancel, its owner's
 * destruction or a failure, never opens its target, sends a request or puts
 * a file in place afterwards, whatever event comes late.
 */
class Call
{
public:
    Call(Operation operation, const QString &url, const DownloadOptions &options);
    ~Call();
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;

    // Where the body goes, before start(): a file download's path, or the
    // host's device for downloadTo().
    void setPath(const QString &path) { m_startPath = m_path = path; }
    void setDevice(QIODevice *device) { m_device = device; }
    // The manager a queue chose for a call whose options name none, before prepare().
    void useManager(QNetworkAccessManager *manager) { m_manager = manager; }
    // The queue's further managers, of the same trust and settings, for the
    // other connections of a body split over several (Transfer::setSegmentManagers()).
    void useSegmentManagers(const QList<QNetworkAccessManager *> &managers)
    {
        m_segmentManagers = managers;
    }
    // The directories a queue holds for its calls' files (see DirectoryHandles).
    void useDirectories(std::shared_ptr<DirectoryHandles> directories)
    {
        m_directories = std::move(directories);
    }
    // Whether the options name none, so that a queue may choose one.
    bool choosesManager() const;
    // Whether its requests may speak HTTP/2, and share a connection.
    bool multiplexes() const;
    // The manager the call is to use: the chosen one, else the options'; null
    // when the transfer is to make its own.
    QNetworkAccessManager *manager() const;

    // A writer that an earlier call of the same owner kept open (a partial
    // file that is not persistent), offered before start(): taken when it is
    // the one this call would open.
    void offerWriter(std::unique_ptr<FileWriter> writer);
    // After finish() or pause(): the writer, when it is worth keeping for
    // the owner's next call.
    std::unique_ptr<FileWriter> takeKeptWriter();

    Phase phase() const { return m_state.phase(); }
    const CallState &state() const { return m_state; }

    // The events, in the order a call meets them. Each returns false, and
    // does nothing, where the phase does not allow it.
    //
    // Queued to WaitingForServer: its queue's turn came, or it has none.
    bool leaveQueue() { return m_state.moveFrom(Phase::Queued, Phase::WaitingForServer); }
    // WaitingForServer to Requesting: checks the options (refusal, when not
    // empty, is why the call cannot run at all), opens the target or takes
    // the sink, and configures the transfer. False when the call ended
    // instead: finish() then gives its outcome.
    bool prepare(const QString &refusal = QString());
    // Sends the request of a prepared call; the owner connects to the
    // transfer in between.
    void send();
    // Ends the call before anything is opened: it cannot run at all.
    void refuse(const QString &refusal);
    // Ends a call that waits, or its running transfer, as canceled; nothing
    // once it commits or has ended. A paused call ends as a cancel of its
    // transfer would have.
    void cancel() { endAs(EndReason::Canceled); }
    // Its owner is being destroyed: it ends quietly, keeping what arrived.
    void abandon() { endAs(EndReason::Destroyed); }
    // The loop it ran in ended for good (the application quit).
    void interrupt() { endAs(EndReason::Interrupted); }
    // Requesting or Receiving to Paused: the transfer stops reading and
    // holds its connections for the options' pause hold; then (at once
    // without one) it stops, what arrived is kept and its file closed, until
    // resume() or an end.
    bool pause();
    // Whether the call is paused with its transfer held (see
    // DownloadOptions::pauseHold()): its connections and turns still its own.
    bool isHeld() const { return m_state.is(Phase::Paused) && m_transfer && m_transfer->isHeld(); }
    // Held: back to where it was, the same transfer reading on. Else Paused
    // to Queued: the next transfer waits for its turns and goes on from what
    // was kept.
    bool resume();

    // The transfer, from prepare() until the call pauses or finishes.
    Transfer *transfer() const { return m_transfer.get(); }
    // The file being written, if any.
    QFile *file() const;

    // Committing: checks the file and prepares what puts it in place; true
    // when runCommit() (in any thread) is then to run before finish(),
    // false when the call has ended instead (written in place, or wrong).
    bool prepareCommit();
    void runCommit();
    // Whether runCommit() syncs, and so is worth a thread of its own; without
    // syncs it is a link or a rename, quicker than the way to a thread.
    bool commitSyncs() const;
    // What runCommit() runs, for a thread that runs the steps of several
    // calls together (null when there is nothing to commit), and what it does
    // once the file took its name.
    FileCommit *commitSteps();
    void commitPlaced();

    // The outcome, once the call has ended or its runCommit() has run: the
    // file is checked, closed (and removed or kept as the outcome says), the
    // line logged, and for a text fetch that succeeded the text is the
    // outcome's. The transfer and its network objects go with it. Once.
    Outcome finish();
    bool hasFinished() const { return m_outcome.has_value(); }
    const Outcome &outcome() const { return *m_outcome; }
    // What is known of the reply, and after finish() the kind of the outcome.
    DownloadDetails details() const;
    // After finish(): the body bytes and the expected size as the transfer
    // last knew them (with the part kept from before a resume).
    qint64 bytesSoFar() const { return m_bytesSoFar; }
    qint64 totalSoFar() const { return m_totalSoFar; }

    Operation operation() const { return m_operation; }
    const QString &url() const { return m_url; }
    const DownloadOptions &options() const { return m_options; }
    // The file of a file download, as setPath() gave it, or as the options'
    // chooser named it since; empty for the others.
    const QString &path() const { return m_path; }
    // The file as setPath() gave it, which the call opens and holds.
    const QString &startPath() const { return m_startPath; }

private:
    // The transfer's end while paused: its bytes counted and its file closed.
    // later: it is still emitting.
    void letGoOfTransfer(bool later);
    void endAs(EndReason reason);
    void onTransferEnded();
    void refuse(Failure failure, const QString &detail,
                DownloadDetails::Error kind = DownloadDetails::NoError);
    bool check(const QString &refusal);
    bool open();
    bool openTarget();
    bool openDevice();
    void configureTransfer(BodySink *sink);
    void chooseName();
    DownloadOptions effectiveOptions() const;
    // Keeps or removes the file as the outcome says; keeps the writer worth keeping.
    void closeTarget(const Outcome &outcome, Failure failure, qint64 unsatisfiedTotal);
    QString checksumProblem() const;

    Operation m_operation;
    QString m_url;
    DownloadOptions m_options;
    QString m_path;
    QString m_startPath;
    QIODevice *m_device = nullptr;
    QPointer<QNetworkAccessManager> m_manager;
    QList<QNetworkAccessManager *> m_segmentManagers;
    std::shared_ptr<DirectoryHandles> m_directories;
    Phase m_heldIn = Phase::Receiving; // where a held transfer goes on
    CallState m_state;

    std::unique_ptr<FileWriter> m_target;
    std::unique_ptr<FileWriter> m_offered;
    bool m_keepWriter = false;
    // What the options' chooser named the file, asked once per call.
    std::optional<QString> m_chosenName;
    // What the file side found, for the details.
    QString m_fileError;
    QByteArray m_checksum;
    QString m_partialPath;
    std::unique_ptr<DeviceSink> m_deviceSink;
    TextSink m_textSink;
    Failure m_refusal = Failure::None;
    QString m_refusalDetail;
    DownloadDetails::Error m_refusalKind = DownloadDetails::NoError;
    DownloadDetails::Error m_error = DownloadDetails::NoError;
    // What the transfer knew when it went, for details() and the last report.
    DownloadDetails m_details;
    std::optional<Outcome> m_outcome;
    qint64 m_bytesSoFar = 0;
    qint64 m_totalSoFar = -1;
    // Last: it goes first, while the sinks it writes to still exist.
    std::unique_ptr<Transfer> m_transfer;
};

} // namespace NetworkOperationInternal

#endif
