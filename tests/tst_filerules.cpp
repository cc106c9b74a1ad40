// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// The decisions of the file side that depend on their arguments alone: which
// validator may go into If-Range, the hidden names beside a target, what may
// be continued in place, and who owns a replacement.

#include "filerules_p.h"
#include "filerules_unix_p.h"

#include <QRegularExpression>
#include <QTest>

#include <sys/stat.h>

using namespace NetworkOperationInternal;

// Qt Test runs the private slots in the order declared here. A slot with a partner of the same
// name plus _data runs once for each row that the partner adds, so a failing row does not stop the
// rows after it, and a new case needs only a new row. The slots without such a partner run once.
// There are no fields and no init or cleanup slots, so no test depends on what another left
// behind.
class FileRulesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void validators_data();
    void validators();
    void validatorOfReply_data();
    void validatorOfReply();
    void httpDates();
    void names();
    void tags_data();
    void tags();
    void resumeProblem_data();
    void resumeProblem();
    void replacement_data();
    void replacement();
};

// Each row gives one header value and the answers of three separate checks. In these rows a date
// is also a validator, and so is a strong tag; the weak tag is the one value that is well formed
// yet may not go into If-Range, which needs a strong comparison.
void FileRulesTest::validators_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("entityTag");
    QTest::addColumn<bool>("date");
    QTest::addColumn<bool>("validator"); // may go into If-Range

    QTest::addRow("strong tag") << QByteArray("\"v1\"") << true << false << true;
    QTest::addRow("empty strong tag") << QByteArray("\"\"") << true << false << true;
    QTest::addRow("obs-text in a tag") << QByteArray("\"caf\xc3\xa9\"") << true << false << true;
    QTest::addRow("weak tag") << QByteArray("W/\"v1\"") << true << false << false;
    QTest::addRow("unquoted") << QByteArray("v1") << false << false << false;
    QTest::addRow("one quote") << QByteArray("\"") << false << false << false;
    QTest::addRow("quote inside") << QByteArray("\"a\"b\"") << false << false << false;
    QTest::addRow("blank inside") << QByteArray("\"a b\"") << false << false << false;
    // The length is given because the constructor would otherwise stop at the NUL and keep only
    // the opening quote and the a. That value is refused for its missing end quote, so the row
    // would pass without testing the NUL. The five bytes are quote, a, NUL, b, quote.
    QTest::addRow("NUL inside") << QByteArray("\"a\0b\"", 5) << false << false << false;
    QTest::addRow("line break inside") << QByteArray("\"a\r\nb\"") << false << false << false;
    QTest::addRow("lower-case weak") << QByteArray("w/\"v1\"") << false << false << false;
    // The value starts and ends with a quote, so looking at both ends alone would take it for one
    // tag. The quotes in between are what rule it out.
    QTest::addRow("two tags, as Qt joins them")
            << QByteArray("\"a\", \"b\"") << false << false << false;

    QTest::addRow("IMF date") << QByteArray("Sun, 06 Nov 1994 08:49:37 GMT") << false << true
                              << true;
    QTest::addRow("RFC 850 date") << QByteArray("Sunday, 06-Nov-94 08:49:37 GMT") << false << true
                                  << true;
    // This form pads a one-digit day with a blank, hence the two blanks before the 6. It names no
    // zone and is read as UTC, as httpDates() checks.
    QTest::addRow("asctime date") << QByteArray("Sun Nov  6 08:49:37 1994") << false << true
                                  << true;
    QTest::addRow("asctime, two-digit day")
            << QByteArray("Thu Nov 16 08:49:37 1994") << false << true << true;
    QTest::addRow("29 February of a leap year")
            << QByteArray("Thu, 29 Feb 2024 00:00:00 GMT") << false << true << true;
    // The form is right and 29 is a possible day number, so this fails only if the day is checked
    // against the month and the year.
    QTest::addRow("29 February of another year")
            << QByteArray("Fri, 29 Feb 2023 00:00:00 GMT") << false << false << false;
    QTest::addRow("hour 24") << QByteArray("Sun, 06 Nov 1994 24:00:00 GMT") << false << false
                             << false;
    QTest::addRow("another zone") << QByteArray("Sun, 06 Nov 1994 08:49:37 UTC") << false << false
                                  << false;
    QTest::addRow("lower-case month")
            << QByteArray("Sun, 06 nov 1994 08:49:37 GMT") << false << false << false;
    QTest::addRow("one-digit day")
            << QByteArray("Sun, 6 Nov 1994 08:49:37 GMT") << false << false << false;
    // The whole value has to match, and blanks are not trimmed at this level. validatorOf() does
    // accept blanks around a tag, see its own rows.
    QTest::addRow("trailing blank")
            << QByteArray("Sun, 06 Nov 1994 08:49:37 GMT ") << false << false << false;
    QTest::addRow("asctime, day 0")
            << QByteArray("Sun Nov  0 08:49:37 1994") << false << false << false;
    QTest::addRow("empty") << QByteArray() << false << false << false;
}

void FileRulesTest::validators()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, entityTag);
    QFETCH(bool, date);
    QFETCH(bool, validator);

    QCOMPARE(isEntityTag(value), entityTag);
    QCOMPARE(isHttpDate(value), date);
    QCOMPARE(isValidator(value), validator);
}

// The three forms name the same time, and the preferred one is written back.
void FileRulesTest::httpDates()
{
    // The seconds and the zone matter: each parsed form has to give this very instant. Text that
    // is not a date gives an invalid QDateTime, equal to a default-constructed one, so callers can
    // tell it from a real time.
    const QDateTime time(QDate(1994, 11, 6), QTime(8, 49, 37), Qt::UTC);
    QCOMPARE(httpDateTime("Sun, 06 Nov 1994 08:49:37 GMT"), time);
    QCOMPARE(httpDateTime("Sunday, 06-Nov-94 08:49:37 GMT"), time);
    QCOMPARE(httpDateTime("Sun Nov  6 08:49:37 1994"), time);
    QCOMPARE(httpDateTime("Fri, 29 Feb 2023 00:00:00 GMT"), QDateTime());
    QCOMPARE(httpDateOf(time), QByteArray("Sun, 06 Nov 1994 08:49:37 GMT"));
    // What If-None-Match takes.
    QVERIFY(isEntityTagList("\"a\", W/\"b\",\"c\""));
    QVERIFY(isEntityTagList("*"));
    // An empty element between two commas spoils the whole list, although the tags around it are
    // good.
    QVERIFY(!isEntityTagList("\"a\",,\"b\""));
    QVERIFY(!isEntityTagList("\"a\"\r\nX: y"));
    QVERIFY(!isEntityTagList("a"));
    // Written in UTC whatever the zone it came in.
    QCOMPARE(httpDateOf(time.toOffsetFromUtc(3600)), QByteArray("Sun, 06 Nov 1994 08:49:37 GMT"));
    // QTime has no second 60, so a leap second is taken as second 59 instead of being refused as
    // an invalid time.
    const QDateTime leap = httpDateTime("Sat, 31 Dec 2016 23:59:60 GMT");
    QCOMPARE(leap.time(), QTime(23, 59, 59));
}

// A strong tag wins over the date, the date stands in when the tag is weak or absent, and an empty
// result means that the reply offers nothing fit for If-Range.
void FileRulesTest::validatorOfReply_data()
{
    QTest::addColumn<QByteArray>("etag");
    QTest::addColumn<QByteArray>("lastModified");
    QTest::addColumn<QByteArray>("validator");

    const QByteArray date = "Sun, 06 Nov 1994 08:49:37 GMT";
    QTest::addRow("strong tag first") << QByteArray("\"v1\"") << date << QByteArray("\"v1\"");
    QTest::addRow("weak tag: the date") << QByteArray("W/\"v1\"") << date << date;
    QTest::addRow("date only") << QByteArray() << date << date;
    QTest::addRow("blanks around")
            << QByteArray(" \"v1\" ") << QByteArray() << QByteArray("\"v1\"");
    QTest::addRow("weak tag alone") << QByteArray("W/\"v1\"") << QByteArray() << QByteArray();
    QTest::addRow("unquoted tag, bad date")
            << QByteArray("v1") << QByteArray("yesterday") << QByteArray();
    QTest::addRow("neither") << QByteArray() << QByteArray() << QByteArray();
}

void FileRulesTest::validatorOfReply()
{
    QFETCH(QByteArray, etag);
    QFETCH(QByteArray, lastModified);
    QFETCH(QByteArray, validator);

    QCOMPARE(validatorOf(etag, lastModified), validator);
}

void FileRulesTest::names()
{
    const QString tag = QStringLiteral("networkoperation");
    QCOMPARE(partialFileName(QStringLiteral("f.tar.gz"), tag, 255),
             QStringLiteral(".f.tar.gz.networkoperation.part"));
    QCOMPARE(validatorFileName(QStringLiteral("f.tar.gz"), tag, 255),
             QStringLiteral(".f.tar.gz.networkoperation.validator"));
    // A limit of 0 does not force the hashed form: the name is still built in full.
    QCOMPARE(partialFileName(QStringLiteral("f"), QStringLiteral("netop-get"), 0),
             QStringLiteral(".f.netop-get.part"));
    QCOMPARE(temporaryFileName(tag, QStringLiteral("0123456789")),
             QStringLiteral(".networkoperation-0123456789.part"));

    // Too long with the additions: a fixed-length name that is the same each
    // time, counted in the bytes of the file system, and another for another name.
    const QString longName(240, QLatin1Char('n'));
    // The plain name would take 1 + 240 + 1 + 16 + 5 = 263 bytes for the dot, the name, the second
    // dot, the tag and ".part", which is over 255.
    const QString hashed = partialFileName(longName, tag, 255);
    QVERIFY2(QRegularExpression(QStringLiteral("^\\.networkoperation-[0-9a-f]{40}\\.part$"))
                     .match(hashed)
                     .hasMatch(),
             qPrintable(hashed));
    QCOMPARE(partialFileName(longName, tag, 255), hashed);
    QVERIFY(partialFileName(longName + QLatin1Char('x'), tag, 255) != hashed);
    // Both files of one target share the hashed stem and differ in the suffix. Dot, tag, hyphen
    // and digits take 1 + 16 + 1 + 40 = 58 characters, so the 57 compared here lie before the
    // suffix.
    QCOMPARE(validatorFileName(longName, tag, 255).left(57), hashed.left(57));
    const QString wide(120, QChar(0x00e9)); // 240 bytes in UTF-8, 120 characters
    QVERIFY(partialFileName(wide, tag, 255).endsWith(QLatin1String(".part")));
    // Tells the two forms apart: the hashed name has 63 characters, the plain one would have 143.
    // Counted in characters, 143 would fit into 255 and the plain name would be kept, though it
    // needs 263 bytes.
    QVERIFY(partialFileName(wide, tag, 255).size() < 70);
}

// A tag becomes part of a file name, so a slash would lead out of the target's directory. The
// length limit is tested on both sides, 32 and 33, and a dot is accepted inside a tag but not at
// its start.
void FileRulesTest::tags_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<bool>("valid");

    QTest::addRow("default") << QStringLiteral("networkoperation") << true;
    QTest::addRow("with - and _ and .") << QStringLiteral("my-app_2.1") << true;
    QTest::addRow("32 characters") << QString(32, QLatin1Char('a')) << true;
    QTest::addRow("33 characters") << QString(33, QLatin1Char('a')) << false;
    QTest::addRow("empty") << QString() << false;
    QTest::addRow("leading dot") << QStringLiteral(".hidden") << false;
    QTest::addRow("slash") << QStringLiteral("../x") << false;
    QTest::addRow("blank") << QStringLiteral("my app") << false;
    QTest::addRow("non-ASCII") << QStringLiteral("caf\u00e9") << false;
}

void FileRulesTest::tags()
{
    QFETCH(QString, tag);
    QFETCH(bool, valid);

    QCOMPARE(isValidTag(tag), valid);
}

// An empty problem means that the file may be continued. Each later row changes one field of the
// first, so its message can come only from that field. Writing in place to a file with a second
// link would also change what the other name shows.
void FileRulesTest::resumeProblem_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("links");
    QTest::addColumn<int>("owner");
    QTest::addColumn<QString>("problem");

    QTest::addRow("own file") << int(S_IFREG | 0644) << 1 << 1000 << QString();
    QTest::addRow("second link") << int(S_IFREG | 0644) << 2 << 1000
                                 << QStringLiteral("Has more than one link");
    QTest::addRow("another user's")
            << int(S_IFREG | 0644) << 1 << 1001 << QStringLiteral("Belongs to another user");
    QTest::addRow("FIFO") << int(S_IFIFO | 0644) << 1 << 1000
                          << QStringLiteral("Not a regular file");
}

void FileRulesTest::resumeProblem()
{
    QFETCH(int, mode);
    QFETCH(int, links);
    QFETCH(int, owner);
    QFETCH(QString, problem);

    // The structure is filled by hand, so the rows need neither real files nor the rights to
    // create one for another user.
    struct stat file = {};
    file.st_mode = mode_t(mode);
    file.st_nlink = nlink_t(links);
    file.st_uid = uid_t(owner);
    // The qualification is needed: inside the class the plain name finds this test slot first,
    // which hides the function of the namespace.
    QCOMPARE(NetworkOperationInternal::resumeProblem(file, 1000), problem);
}

// Two outcomes are expected. A replacement that inherits takes the old file's owner, group and
// permission bits, without the umask. Otherwise the mode is 0666 less the umask, so 022 gives 0644
// and 027 gives 0640.
void FileRulesTest::replacement_data()
{
    QTest::addColumn<int>("oldMode"); // st_mode, type bits included; 0: no old file
    QTest::addColumn<int>("oldOwner");
    QTest::addColumn<int>("directoryMode");
    QTest::addColumn<int>("directoryOwner");
    QTest::addColumn<int>("caller");
    QTest::addColumn<int>("umask");
    QTest::addColumn<bool>("inherits");
    QTest::addColumn<int>("mode");

    const int root = 0;
    const int alice = 1000;
    const int mallory = 1001;
    const int file = S_IFREG;
    QTest::addRow("none, umask 022") << 0 << 0 << 0755 << alice << alice << 022 << false << 0644;
    QTest::addRow("none, umask 077") << 0 << 0 << 0755 << alice << alice << 077 << false << 0600;
    QTest::addRow("none, umask 0") << 0 << 0 << 0755 << alice << alice << 0 << false << 0666;
    QTest::addRow("own private file")
            << (file | 0600) << alice << 0755 << alice << alice << 022 << true << 0600;
    // Under umask 077 the bits 0750 would shrink to 0700 if the umask were applied to inherited
    // permissions as well.
    QTest::addRow("own executable, umask 077")
            << (file | 0750) << alice << 0755 << alice << alice << 077 << true << 0750;
    QTest::addRow("set-id bits dropped") << (file | S_ISUID | S_ISGID | 0755) << alice << 0755
                                         << alice << alice << 022 << true << 0755;
    QTest::addRow("sticky bit dropped")
            << (file | S_ISVTX | 0644) << alice << 0755 << alice << alice << 022 << true << 0644;
    // The mode of a link says nothing about the file it points to, so 0777 is not taken over even
    // though the caller owns the link.
    QTest::addRow("symbolic link: the umask's")
            << int(S_IFLNK | 0777) << alice << 0755 << alice << alice << 027 << false << 0640;
    QTest::addRow("device: the umask's")
            << int(S_IFCHR | 0666) << alice << 0755 << alice << alice << 077 << false << 0600;
    // Planted to lend the new file its bits: the caller's own rules instead.
    QTest::addRow("another user's in a sticky shared directory")
            << (file | 0666) << mallory << 01777 << root << alice << 022 << false << 0644;
    QTest::addRow("another user's, as root, in a sticky shared directory, umask 077")
            << (file | 0666) << mallory << 01777 << root << root << 077 << false << 0600;
    // A directory that only root can write is not enough for root to inherit: the old file's owner
    // has to own the directory too.
    QTest::addRow("another user's, as root, in a root-only directory")
            << (file | 0640) << mallory << 0700 << root << root << 022 << false << 0644;
    // Root updating a user's file in the user's own directory keeps it theirs.
    QTest::addRow("the directory owner's, as root")
            << (file | 0640) << alice << 0755 << alice << root << 022 << true << 0640;
    // With 0775 the group can also create and rename files there, so the old file need not be the
    // directory owner's doing. One bit more than the row before turns the answer round.
    QTest::addRow("the directory owner's, as root, group may write the directory")
            << (file | 0640) << alice << 0775 << alice << root << 022 << false << 0644;
    QTest::addRow("the directory owner's, not as root")
            << (file | 0640) << alice << 0755 << alice << mallory << 022 << false << 0644;
}

void FileRulesTest::replacement()
{
    QFETCH(int, oldMode);
    QFETCH(int, oldOwner);
    QFETCH(int, directoryMode);
    QFETCH(int, directoryOwner);
    QFETCH(int, caller);
    QFETCH(int, umask);
    QFETCH(bool, inherits);
    QFETCH(int, mode);

    struct stat old = {};
    old.st_mode = mode_t(oldMode);
    old.st_uid = uid_t(oldOwner);
    // The group differs from the owner, 1005 for 1000, so mixing up the two fields would show.
    old.st_gid = gid_t(oldOwner + 5);
    struct stat directory = {};
    directory.st_mode = mode_t(S_IFDIR | directoryMode);
    directory.st_uid = uid_t(directoryOwner);
    // An old mode of 0 becomes a null pointer, which is how a missing target is passed. The old
    // modes carry their type bits from the table, while the directory gets S_IFDIR above.
    const Replacement replacement =
            replacementFor(oldMode ? &old : nullptr, directory, uid_t(caller), mode_t(umask));
    QCOMPARE(replacement.inherits, inherits);
    QCOMPARE(int(replacement.mode), mode);
    // Owner and group are compared only for an inheriting replacement; for the others the test
    // asks nothing of these two fields.
    if (inherits) {
        QCOMPARE(int(replacement.owner), oldOwner);
        QCOMPARE(int(replacement.group), oldOwner + 5);
    }
}

// Creates a QCoreApplication without a GUI, so the test runs without a display. The moc output is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(FileRulesTest)
#include "tst_filerules.moc"
