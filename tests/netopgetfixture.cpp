// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "netopgetfixture.h"

#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

const QByteArray oldContent = "old content, kept unless replaced whole\n";

void NetopGetFixture::initTestCase()
{
    qRegisterMetaType<QProcess::ExitStatus>();
    QVERIFY(m_server.start());
    m_body = randomBytes(bodySize);

    TestResponse whole;
    whole.body = m_body;
    m_server.route("/data.bin", whole);

    // Spread over more than a second, since Qt reports progress at most every
    // 100 ms and the tool then writes a line for each tenth.
    TestResponse slow = whole;
    slow.chunkSize = bodySize / 16;
    slow.intervalMs = 80;
    m_server.route("/slow.bin", slow);

    TestResponse chunked = whole;
    chunked.chunked = true;
    chunked.chunkSize = 64 * 1024;
    m_server.route("/chunked.bin", chunked);

    TestResponse missing;
    missing.status = 404;
    missing.body = "<html>not here</html>";
    m_server.route("/missing.bin", missing);

    TestResponse silent;
    silent.answer = false;
    m_server.route("/silent.bin", silent);

    // Slow enough to be signalled mid-body: 64 chunks, 100 ms apart.
    TestResponse stream = whole;
    stream.chunkSize = bodySize / 64;
    stream.intervalMs = 100;
    m_server.route("/stream.bin", stream);

    TestResponse reset = whole;
    reset.stopAfter = bodySize / 4;
    reset.closeAtStop = true;
    m_server.route("/reset.bin", reset);

    // Far more than a pipe holds, so that the tool is still writing when the
    // reader goes away.
    TestResponse bigText;
    bigText.body = QByteArray(4 * 1024 * 1024, 'a');
    m_server.route("/big.txt", bigText);
}

void NetopGetFixture::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

// The user's environment without logging rules of their own, as on a plain shell.
QProcessEnvironment NetopGetFixture::environment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_LOGGING_RULES"));
    environment.remove(QStringLiteral("QT_LOGGING_CONF"));
    environment.remove(QStringLiteral("SSL_CERT_FILE"));
    environment.remove(QStringLiteral("SSL_CERT_DIR"));
    return environment;
}

Run NetopGetFixture::runProgram(const QString &program, const QStringList &arguments,
                                const QProcessEnvironment &environment,
                                const QString &standardInput)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(m_dir->path());
    process.setStandardInputFile(standardInput.isEmpty() ? QProcess::nullDevice() : standardInput);
    QSignalSpy finished(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    process.start(program, arguments);
    Run result;
    if (!process.waitForStarted(5000)) {
        qWarning() << "netop-get did not start:" << process.errorString();
        return result;
    }
    // Generous: with a CA option the tool loads the system's certificates,
    // which takes 20 s of CPU in the sanitizer build.
    if (!finished.wait(100000)) {
        qWarning() << "netop-get did not finish";
        process.kill();
        if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 5000))
            qWarning() << "netop-get did not stop";
        return result;
    }
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // A sanitizer's report changes only the exit status, which a test's
    // comparison shows without the reason.
    if (result.err.contains("==ERROR: ") || result.err.contains(": runtime error: "))
        qWarning("netop-get's sanitizer report:\n%s", result.err.constData());
    return result;
}

Run NetopGetFixture::withoutProgress(Run run)
{
    // "12% of 2.0 MiB, 256.0 KiB at 1.0 MiB/s, 2s left", "256.0 KiB at 1.0 MiB/s"
    // and, with several at once, "3 of 8 files: ./a.bin, 2.0 MiB at 5.0 MiB/s".
    static const QRegularExpression progress(QStringLiteral(
            "^(\\d+% of .* at .*|[0-9.]+ [KMGT]?i?B at [^,]*|\\d+ of \\d+ files: .* at .*)$"));
    QByteArray messages;
    const QList<QByteArray> lines = run.err.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        if (i + 1 == lines.size()) {
            messages += lines.at(i);
        } else if (!progress.match(QString::fromUtf8(lines.at(i))).hasMatch()) {
            messages += lines.at(i) + '\n';
        }
    }
    run.err = messages;
    return run;
}

QStringList NetopGetFixture::entries() const
{
    return withoutEngineFiles(
            QDir(m_dir->path())
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name));
}

void NetopGetFixture::prepare(QProcess &process) const
{
    process.setProcessEnvironment(environment());
    process.setWorkingDirectory(m_dir->path());
    process.setStandardInputFile(QProcess::nullDevice());
}

bool NetopGetFixture::waitForError(QProcess &process, const QByteArray &text, QByteArray &err)
{
    return QTest::qWaitFor(
            [&] {
                err += process.readAllStandardError();
                return err.contains(text);
            },
            10000);
}

QStringList NetopGetFixture::unnamedFiles(qint64 pid) const
{
    QStringList files;
    const QString descriptors = QStringLiteral("/proc/%1/fd").arg(pid);
    const QByteArray prefix = QFile::encodeName(QDir(m_dir->path()).canonicalPath()) + "/#";
    const QStringList names = QDir(descriptors).entryList(QDir::AllEntries | QDir::System);
    for (const QString &name : names) {
        QString path = descriptors + QLatin1Char('/') + name;
        char target[4096];
        const ssize_t length =
                ::readlink(QFile::encodeName(path).constData(), target, sizeof target - 1);
        struct stat info = {};
        if (length > 0 && QByteArray(target, int(length)).startsWith(prefix)
            && QByteArray(target, int(length)).endsWith(" (deleted)")
            && ::stat(QFile::encodeName(path).constData(), &info) == 0 && info.st_size > 0)
            files << path;
    }
    return files;
}

void NetopGetFixture::writeOld(const QString &name) const
{
    QFile file(m_dir->filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(oldContent), qint64(oldContent.size()));
}

bool NetopGetFixture::catches(qint64 pid, int signal)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    }
    return false;
}

bool NetopGetFixture::readsStdin(qint64 pid)
{
    // "NR ARG0 ...": the call it is blocked in, with its first argument.
    QFile syscall(QStringLiteral("/proc/%1/syscall").arg(pid));
    if (!syscall.open(QIODevice::ReadOnly))
        return false;
    const QByteArrayList fields = syscall.readAll().split(' ');
    return fields.size() > 2 && fields.at(0) == QByteArray::number(SYS_read)
            && fields.at(1) == "0x0";
}
