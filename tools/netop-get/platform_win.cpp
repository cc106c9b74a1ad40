// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>

#include <atomic>
#include <cstring>
#include <io.h>
#include <mutex>
#include <windows.h>

// Answers the tool's questions about the Windows file system and console, and turns console events
// into the signals the rest of the tool reasons in. The file helpers look at a path before it is
// read, created or replaced and report trouble as a status or a text, an empty text meaning none.
// A console event arrives in a thread of its own: without a SignalWatch it ends the process at
// once, with one it is recorded and posted to the thread that built the watch. That handover rests
// on the file-level variables below, of which the callback and receiver change only under
// watchLock. Functions with nothing to do here are empty or return a constant.
void Platform::protectSecrets() { }

void Platform::blankArguments(int, char **) { }

bool Platform::isTerminal(FILE *stream)
{
    if (::_isatty(::_fileno(stream)) == 0)
        return false;
    // What the tool writes is UTF-8; a console shows its own code page else.
    ::SetConsoleOutputCP(CP_UTF8);
    return true;
}

bool Platform::stdoutIsBroken()
{
    return false;
}

int Platform::stdoutDescriptor()
{
    return ::_fileno(stdout);
}

// The status tells the outcomes apart; when open() fails it keeps its default and error carries
// the reason. bytes is filled only for Read.
Platform::RegularFile Platform::readRegularFile(const QString &path, qint64 limit)
{
    RegularFile result;
    const QFileInfo info(path);
    if (!info.exists()) {
        result.status = RegularFile::Missing;
        result.error = QStringLiteral("No such file or directory");
        return result;
    }
    // Devices (NUL, CON) and pipes are no files in the file system's sense.
    if (!info.isFile()) {
        result.status = RegularFile::NotRegular;
        return result;
    }
    if (info.size() > limit) {
        result.status = RegularFile::TooLarge;
        return result;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = file.errorString();
        return result;
    }
    // The file may have grown since size() was asked, so one byte more than allowed is requested.
    // With a limit of 100 and a file now 150 bytes long, 101 bytes arrive, 101 > 100 gives
    // TooLarge, and the partial content is dropped.
    result.bytes = file.read(limit + 1);
    result.status = result.bytes.size() <= limit ? RegularFile::Read : RegularFile::TooLarge;
    if (result.status != RegularFile::Read)
        result.bytes.clear();
    return result;
}

// Returns an empty string on success, also when the directory is already there, as mkpath() counts
// that as done.
QString Platform::makeDirectories(const QString &path)
{
    const QFileInfo info(path);
    if (info.exists() && !info.isDir())
        return QStringLiteral("%1 is not a directory").arg(path);
    if (!QDir().mkpath(path))
        return QStringLiteral("the directory cannot be made");
    return QString();
}

long Platform::maximumNameLength(const QString &)
{
    // NTFS and ReFS count UTF-16 units, not bytes: the creation decides.
    return -1;
}

// Asks for the attributes of the entry itself, not of a link's target, so a symbolic link that
// points nowhere still counts as existing; QFileInfo::exists() would say no.
bool Platform::entryExists(const QString &path)
{
    return ::GetFileAttributesW(
                   reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()))
            != INVALID_FILE_ATTRIBUTES;
}

// Empty when nothing is wrong, which includes a path whose attributes cannot be read, such as one
// that does not exist yet.
QString Platform::foreignFileProblem(const QString &path)
{
    const DWORD attributes = ::GetFileAttributesW(
            reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()));
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return QString();
    // Tested before the directory bit, because a link to a directory carries both and is to be
    // reported as a link.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return QStringLiteral("Is a symbolic link");
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return QStringLiteral("Not a regular file");
    return QString();
}

namespace {

// At file level because a console handler is given nothing but the event. Both are valid only
// while askHidden() runs, so only one prompt may be open at a time.
HANDLE consoleInput = INVALID_HANDLE_VALUE;
DWORD savedInputMode = 0;

// Called before the tool's own handler (the last one added comes first): the
// console gets its echo back, then the tool's handler ends the process.
BOOL WINAPI restoreConsole(DWORD)
{
    ::SetConsoleMode(consoleInput, savedInputMode);
    return FALSE;
}

} // namespace

// Talks to the console itself, so the prompt works even when stdin and stdout are redirected.
// False means that no console could be used and leaves answer untouched; a failed read returns
// true with an empty answer.
bool Platform::askHidden(const QString &prompt, QString *answer)
{
    consoleInput =
            ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    const HANDLE output =
            ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    // The mode is saved here, before restoreConsole() is registered and before echo goes off, so
    // the handler has a valid mode to put back whenever it runs.
    if (consoleInput == INVALID_HANDLE_VALUE || output == INVALID_HANDLE_VALUE
        || !::GetConsoleMode(consoleInput, &savedInputMode)) {
        if (consoleInput != INVALID_HANDLE_VALUE)
            ::CloseHandle(consoleInput);
        if (output != INVALID_HANDLE_VALUE)
            ::CloseHandle(output);
        consoleInput = INVALID_HANDLE_VALUE;
        return false;
    }
    ::SetConsoleCtrlHandler(restoreConsole, TRUE);
    ::SetConsoleMode(consoleInput,
                     (savedInputMode & ~DWORD(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT
                             | ENABLE_PROCESSED_INPUT);
    DWORD count = 0;
    ::WriteConsoleW(output, prompt.utf16(), DWORD(prompt.size()), &count, nullptr);
    // Room for 4097 UTF-16 units: 4095 of text plus the CR and LF that end the line. The last
    // element stays zero.
    wchar_t buffer[4098] = {};
    DWORD read = 0;
    const bool ok = ::ReadConsoleW(consoleInput, buffer, 4097, &read, nullptr) != 0;
    ::SetConsoleMode(consoleInput, savedInputMode);
    ::SetConsoleCtrlHandler(restoreConsole, FALSE);
    ::WriteConsoleW(output, L"\r\n", 2, &count, nullptr);
    ::CloseHandle(consoleInput);
    ::CloseHandle(output);
    consoleInput = INVALID_HANDLE_VALUE;
    // Copied by the count that was read, before the buffer is wiped. SecureZeroMemory() is used
    // since a plain memset() of a buffer no longer read may be optimized away.
    QString line = ok ? QString::fromWCharArray(buffer, int(read)) : QString();
    ::SecureZeroMemory(buffer, sizeof buffer);
    // The line arrives with its ending: "abc\r\n" becomes "abc\r", then "abc".
    while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    *answer = line;
    return true;
}

namespace {

// Holds the first signal caught, 0 for none. Nothing resets it, so caughtSignal() still answers
// after the watch is gone.
std::atomic<int> firstSignal {0};
// Set while a watch turns console events into calls; before that, nothing
// has been created that an event would have to clean up.
std::atomic<bool> deferred {false};
// Guards the callback and receiver as a pair, so that the handler never posts to a receiver being
// deleted.
std::mutex watchLock;
const std::function<void(int)> *activeCallback = nullptr;
QObject *activeReceiver = nullptr;
HANDLE watchEnded = nullptr;
bool installed = false;

// 0 stands for an event the tool does not handle; handleConsoleEvent() then returns FALSE and
// Windows asks the next handler.
int signalOf(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        return Platform::SignalInterrupt;
    case CTRL_CLOSE_EVENT:
        return Platform::SignalHangUp;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        return Platform::SignalTerminate;
    default:
        return 0;
    }
}

} // namespace

// In a thread that Windows starts for the event.
static BOOL WINAPI handleConsoleEvent(DWORD event)
{
    const int signal = signalOf(event);
    if (signal == 0)
        return FALSE;
    if (!deferred)
        SignalWatch::exitForSignal(signal);
    // Stores the signal only while firstSignal is still 0: after Ctrl+C and then a closed window,
    // the interrupt stays recorded, though the callback is posted for both.
    int none = 0;
    firstSignal.compare_exchange_strong(none, signal);
    {
        const std::lock_guard<std::mutex> lock(watchLock);
        if (activeReceiver) {
            // Dropped with the receiver if the watch ends first.
            const std::function<void(int)> *const callback = activeCallback;
            QMetaObject::invokeMethod(
                    activeReceiver, [callback, signal] { (*callback)(signal); },
                    Qt::QueuedConnection);
        }
    }
    // Windows ends the process when the handler of a close, log-off or
    // shut-down returns: the watch's thread gets the time to clean up.
    if (signal != Platform::SignalInterrupt && watchEnded)
        ::WaitForSingleObject(watchEnded, 4000);
    return TRUE;
}

// Can be called before any watch exists, so that an early Ctrl+C gets the tool's own message and
// exit code. The flag keeps the handler from being registered twice when the constructor calls
// this again.
void SignalWatch::installEarly()
{
    if (installed)
        return;
    installed = true;
    ::SetConsoleCtrlHandler(handleConsoleEvent, TRUE);
}

void SignalWatch::exitForSignal(int signal)
{
    const char *line = nullptr;
    switch (signal) {
    case Platform::SignalInterrupt:
        line = NETOPGET_NAME ": interrupted by SIGINT; nothing was saved\n";
        break;
    case Platform::SignalTerminate:
        line = NETOPGET_NAME ": interrupted by SIGTERM; nothing was saved\n";
        break;
    case Platform::SignalHangUp:
        line = NETOPGET_NAME ": interrupted by SIGHUP; nothing was saved\n";
        break;
    default:
        break;
    }
    // Written straight to descriptor 2, as _exit() flushes no stdio buffers. It also skips static
    // destructors, which must not run in the event's thread while the main thread is still
    // working.
    if (line)
        (void)!::_write(2, line, unsigned(std::strlen(line)));
    ::_exit(128 + signal);
}

SignalWatch::SignalWatch(std::function<void(int)> onSignal)
    : m_onSignal(std::move(onSignal))
{
    installEarly();
    // Belongs to the thread that builds the watch, so queued calls run in that thread's event loop
    // and need it to be running.
    m_receiver = new QObject;
    // A manual-reset event: once set it stays set and releases every waiting handler.
    watchEnded = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const std::lock_guard<std::mutex> lock(watchLock);
    activeCallback = &m_onSignal;
    activeReceiver = m_receiver;
    // Set last, when receiver, callback and event are in place, since from here on the handler
    // relies on them instead of ending the process.
    deferred = true;
}

SignalWatch::~SignalWatch()
{
    {
        // The handler posts under the same lock, so after this block no new call can reach the
        // receiver and it can be deleted.
        const std::lock_guard<std::mutex> lock(watchLock);
        activeCallback = nullptr;
        activeReceiver = nullptr;
        deferred = false;
    }
    ::SetConsoleCtrlHandler(handleConsoleEvent, FALSE);
    // Lets a later watch register the handler again.
    installed = false;
    // Calls still posted go with the receiver.
    delete m_receiver;
    if (watchEnded) {
        ::SetEvent(watchEnded);
        // Left open: a handler may still wait on it until the process ends.
        watchEnded = nullptr;
    }
}

int SignalWatch::caughtSignal()
{
    return firstSignal;
}

const char *SignalWatch::signalName(int signal)
{
    switch (signal) {
    case Platform::SignalInterrupt:
        return "SIGINT";
    case Platform::SignalTerminate:
        return "SIGTERM";
    case Platform::SignalHangUp:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

// Windows has no SIGXFSZ or SIGPIPE to ignore.
void SignalWatch::ignoreFileSizeAndPipeSignals() { }
