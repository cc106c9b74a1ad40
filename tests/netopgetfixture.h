// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETWORKOPERATION_NETOPGETFIXTURE_H
#define NETWORKOPERATION_NETOPGETFIXTURE_H

#include "testserver.h"

#include <QByteArray>
#include <QObject>
#include <QProcessEnvironment>
#include <QScopedPointer>
#include <QStringList>
#include <QTemporaryDir>

QT_BEGIN_NAMESPACE
class QProcess;
QT_END_NAMESPACE

// What a run of the tool gave: -1 when it did not end by itself.
struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

constexpr int bodySize = 2 * 1024 * 1024;

// What writeOld() puts in a file.
extern const QByteArray oldContent;

// Runs the built netop-get against the in-process server, each test function
// in a temporary directory of its own. The tool is waited for with a signal
// spy, never waitForFinished(): the server answers only while this process's
// event loop runs. The server's routes: /data.bin (bodySize random bytes),
// /slow.bin (the same over more than a second), /chunked.bin, /missing.bin (a
// 404), /silent.bin (never answers), /stream.bin (64 chunks 100 ms apart),
// /reset.bin (closed a quarter in) and /big.txt (4 MiB of text).
class NetopGetFixture : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

protected:
    // NETOPGET_UNDER_TEST names another build of the tool to run instead, an
    // older one to see which cases it fails.
    Run run(const QStringList &arguments, const QProcessEnvironment &environment)
    {
        return runProgram(
                qEnvironmentVariable("NETOPGET_UNDER_TEST", QStringLiteral(NETOPGET_PATH)),
                arguments, environment, QString());
    }
    Run run(const QStringList &arguments) { return run(arguments, environment()); }
    // Runs program (a shell, say) instead of the tool, with stdin from a file.
    Run runProgram(const QString &program, const QStringList &arguments,
                   const QProcessEnvironment &environment, const QString &standardInput);
    // The run with the progress lines that a pipe gets taken out of its
    // stderr: its messages, notes included, as -q would not show them.
    static Run withoutProgress(Run run);
    // The directory's entries, hidden ones included.
    QStringList entries() const;
    // As run() starts the tool: the plain environment, the test's directory, no input.
    void prepare(QProcess &process) const;
    // Reads the process's stderr into err until it holds text.
    static bool waitForError(QProcess &process, const QByteArray &text, QByteArray &err);
    // The files without a name that process pid holds open in the directory,
    // as /proc/PID/fd/N, once they have bytes.
    QStringList unnamedFiles(qint64 pid) const;
    QString unnamedFile(qint64 pid) const { return unnamedFiles(pid).value(0); }
    void writeOld(const QString &name) const;
    // Whether process pid has a handler for signal (SigCgt of /proc/PID/status).
    static bool catches(qint64 pid, int signal);
    // Whether process pid waits in a read of its stdin.
    static bool readsStdin(qint64 pid);
    static QProcessEnvironment environment();
    // "127.0.0.1:PORT" of the server, as a message about a single URL starts.
    QByteArray hostAndPort() const
    {
        return "127.0.0.1:" + QByteArray::number(m_server.serverPort());
    }

    TestServer m_server;
    QByteArray m_body;
    QScopedPointer<QTemporaryDir> m_dir;
};

#endif // NETWORKOPERATION_NETOPGETFIXTURE_H
