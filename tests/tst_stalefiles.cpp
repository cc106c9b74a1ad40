// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// NetworkDownloads::removeStaleTemporaryFiles(): what dead downloads left
// goes, what a live one writes or another user or program owns stays.

#include "filewriter_p.h"
#include "testsupport.h"

#include <networkdownloads.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

using NetworkOperationInternal::FileWriter;

// Puts files of several kinds into a fresh temporary directory, runs the removal of stale
// temporaries over it, and checks both the returned names and what is left on disk. The
// table-driven test fakes each situation with plain system calls and goes through the public
// function. The last test lets a real FileWriter make the file and calls the internal function
// directly.
class StaleFilesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void removed_data();
    void removed();
    void liveWriterKept();
};

void StaleFilesTest::removed_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind"); // file, old, other user, link, locked, two links
    QTest::addColumn<bool>("removed");

    const QString stale = QStringLiteral(".networkoperation-0123456789.part");
    // The one row that expects removal; each row below changes the name or the state of the file.
    QTest::addRow("a dead one's") << stale << QStringLiteral("old") << true;
    QTest::addRow("newer than the time") << stale << QStringLiteral("file") << false;
    QTest::addRow("held by a writer") << stale << QStringLiteral("locked") << false;
    QTest::addRow("another user's") << stale << QStringLiteral("other user") << false;
    QTest::addRow("a symbolic link") << stale << QStringLiteral("link") << false;
    QTest::addRow("two links") << stale << QStringLiteral("two links") << false;
    QTest::addRow("a partial file")
            << QStringLiteral(".data.bin.networkoperation.part") << QStringLiteral("old") << false;
    QTest::addRow("another tag") << QStringLiteral(".netop-get-0123456789.part")
                                 << QStringLiteral("old") << false;
    // Nine digits where the stale name has ten.
    QTest::addRow("not its digits")
            << QStringLiteral(".networkoperation-012345678.part") << QStringLiteral("old") << false;
}

void StaleFilesTest::removed()
{
    REQUIRE_ENGINE(OwnerRules);
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(bool, removed);

    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    const QString target = dir.filePath(QStringLiteral("target"));
    {
        // For a link the data goes into target, so that path is still free for symlink().
        QFile file(kind == QLatin1String("link") ? target : path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("whole");
    }
    const QByteArray encoded = QFile::encodeName(path);
    if (kind == QLatin1String("link"))
        QCOMPARE(::symlink("target", encoded.constData()), 0);
    if (kind == QLatin1String("two links"))
        QCOMPARE(::link(encoded.constData(), QFile::encodeName(target).constData()), 0);
    // Giving a file away needs privileges, and a refused chown() fails the row instead of testing
    // an own file.
    if (kind == QLatin1String("other user"))
        QCOMPARE(::chown(encoded.constData(), 65534, 65534), 0);
    int held = -1;
    // Captures by reference because held is set later; the guard also closes it when a check
    // returns early.
    const auto release = qScopeGuard([&held] {
        if (held >= 0)
            ::close(held);
    });
    if (kind == QLatin1String("locked")) {
        held = ::open(encoded.constData(), O_RDWR);
        QVERIFY(holdAsAWriter(held));
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The time given moves, not the file's own: a file made at 12:00 is old against 13:00 and too
    // new against 11:00.
    const QDateTime before = kind == QLatin1String("file") ? now.addSecs(-3600) : now.addSecs(3600);

    const QStringList gone =
            NetworkDownloads::removeStaleTemporaryFiles(dir.path(), QString(), before);
    QCOMPARE(gone, removed ? QStringList {name} : QStringList());
    // exists() follows links, so isSymLink() is needed to count a link whose target is gone.
    QCOMPARE(QFileInfo::exists(path) || QFileInfo(path).isSymLink(), !removed);
}

// A writer holds its temporary under its lock while it writes: what a live
// download writes is never taken for a dead one's, whatever the time given.
void StaleFilesTest::liveWriterKept()
{
    REQUIRE_ENGINE(OwnerRules);
    // The writer must use a named temporary here, or there would be no directory entry to find.
    // The setting is static, hence the guard that restores it.
    FileWriter::allowUnnamedFiles(false);
    const auto named = qScopeGuard([] { FileWriter::allowUnnamedFiles(true); });
    QTemporaryDir dir;
    FileWriter::Settings settings;
    settings.path = dir.filePath(QStringLiteral("slow.bin"));
    settings.mode = FileWriter::Mode::Replace;
    settings.tag = QStringLiteral("networkoperation");
    FileWriter writer(settings);
    QVERIFY(writer.open());
    QVERIFY(writer.write("half", 4));
    // The temporary's name starts with a dot, so it is listed only with QDir::Hidden.
    const QStringList entries = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(entries.size(), 1);
    QVERIFY2(entries.first().startsWith(QLatin1String(".networkoperation-")),
             qPrintable(entries.first()));
    // With a time a day ahead the file's age cannot protect it.
    const QDateTime tomorrow = QDateTime::currentDateTimeUtc().addDays(1);
    QCOMPARE(FileWriter::removeStaleTemporaries(dir.path(), settings.tag, tomorrow), QStringList());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), entries);
}

QTEST_GUILESS_MAIN(StaleFilesTest)
#include "tst_stalefiles.moc"
