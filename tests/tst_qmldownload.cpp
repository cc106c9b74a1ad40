// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// The QML example against the test server, on Qt's offscreen platform: its
// buttons start and cancel a NetworkDownloadTask of the QML module, and the
// outcome is read back from QML. The QML snippets of the docs compile.

#include "testserver.h"

#include <networkdownloadtask.h>

#include <QAbstractItemModel>
#include <QFile>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlExpression>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Most tests here build a fresh QML engine, drive objects through button signals or evaluated QML
// expressions, and compare what lands on disk with the bytes the local server handed out; one runs
// the built example as a process instead. initTestCase() goes first and sets up the server and the
// body that the downloads share: a plain route and a paced one with the same content. A test that
// cannot load for want of a Qt Quick module skips. The reader below returns an empty array for a
// file it cannot open, so a comparison with the nonempty body then fails.
QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Qt Quick's own modules are packages of their own: without them there is
// nothing to test, which is not a failure of the library.
bool missesQtQuickModule(const QString &errors)
{
    // Both conditions search the whole text: 'module "QtQuick.Controls" is not installed' allows a
    // skip, while the same message about NetworkOperation must fail the test. One mention of
    // NetworkOperation anywhere in joined errors, a path included, is enough to rule the skip out.
    return errors.contains(QLatin1String("is not installed"))
            && !errors.contains(QLatin1String("NetworkOperation"));
}

} // namespace

class QmlDownloadTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void download_data();
    void download();
    void optionsAndQueue();
    void exampleOffscreen();
    void docSnippets_data();
    void docSnippets();

private:
    // Searches the window's children at any depth by objectName, so the names used here are a
    // contract with the example's QML. The result is null when no object has the name.
    QObject *button(QObject *window, const char *name) const;

    TestServer m_server;
    // Random bytes, so that a file cut short, joined wrongly or overwritten in part does not
    // compare equal by chance.
    QByteArray m_body;
};

void QmlDownloadTest::initTestCase()
{
    // QSignalSpy stores the arguments of a signal as variants, so the spy on QProcess::finished in
    // exampleOffscreen() needs this type known to the meta-object system.
    qRegisterMetaType<QProcess::ExitStatus>();
    QVERIFY(m_server.start());
    m_body = randomBytes(256 * 1024);
    TestResponse ok;
    ok.body = m_body;
    m_server.route("/data.bin", ok);
    TestResponse slow = ok;
    // The 256 KiB body makes 64 pieces of 4 KiB; at 20 ms apart they take about 1.3 s, which
    // leaves time to cancel or pause in mid-transfer.
    slow.chunkSize = 4 * 1024;
    slow.intervalMs = 20;
    m_server.route("/slow.bin", slow);
}

QObject *QmlDownloadTest::button(QObject *window, const char *name) const
{
    return window->findChild<QObject *>(QLatin1String(name));
}

void QmlDownloadTest::download_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("outcome"); // a pattern
    QTest::addColumn<QString>("resultIs"); // of NetworkDownloadTask's enumerations
    QTest::addColumn<QString>("errorIs");

    QTest::addRow("success") << QStringLiteral("/data.bin") << false
                             << QStringLiteral("^Saved as data\\.bin$")
                             << QStringLiteral("DOWNLOAD_SUCCESS") << QStringLiteral("NoError");
    // No route is set up for this path, so the server's own reply to an unknown path is what gets
    // tested.
    QTest::addRow("404") << QStringLiteral("/missing.bin") << false
                         << QStringLiteral("^Failed: .*Not Found")
                         << QStringLiteral("DOWNLOAD_NETWORK_ERROR")
                         << QStringLiteral("HttpStatusError");
    // A cancel has the same result as the 404 row, DOWNLOAD_NETWORK_ERROR; only the error tells
    // the two apart.
    QTest::addRow("canceled") << QStringLiteral("/slow.bin") << true << QStringLiteral("^Canceled$")
                              << QStringLiteral("DOWNLOAD_NETWORK_ERROR")
                              << QStringLiteral("CanceledError");
}

void QmlDownloadTest::download()
{
    QFETCH(QString, path);
    QFETCH(bool, cancel);
    QFETCH(QString, outcome);
    QFETCH(QString, resultIs);
    QFETCH(QString, errorIs);

    QTemporaryDir dir;
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral(NETWORKOPERATION_QML_DIR));
    // Drops the leading slash: "/data.bin" is saved as "data.bin", the name the success pattern
    // expects.
    const QString fileName = path.mid(1);
    // Initial properties apply only to objects loaded afterwards, so this has to come before
    // load().
    engine.setInitialProperties({
            {QStringLiteral("url"), m_server.urlText(path)},
            {QStringLiteral("directory"), dir.path()},
            {QStringLiteral("fileName"), fileName},
    });
    QStringList errors;
    // Connected before load(), since the errors of a failed load are reported through this signal
    // and would otherwise be lost.
    connect(&engine, &QQmlApplicationEngine::warnings, this, [&](const QList<QQmlError> &list) {
        for (const QQmlError &error : list)
            errors << error.toString();
    });
    engine.load(QUrl::fromLocalFile(QStringLiteral(QML_DOWNLOAD_MAIN)));
    if (engine.rootObjects().isEmpty() && missesQtQuickModule(errors.join(QLatin1Char('\n')))) {
        // qSkip() only records the skip, unlike the QSKIP macro, so the return after it is what
        // ends the test.
        QTest::qSkip(qPrintable(errors.join(QLatin1Char('\n'))), __FILE__, __LINE__);
        return;
    }
    QVERIFY2(engine.rootObjects().size() == 1, qPrintable(errors.join(QLatin1Char('\n'))));
    QObject *const window = engine.rootObjects().constFirst();
    // The conversion gives null if the property is missing or holds another type, and the check
    // that follows stops the test before the pointer is used.
    auto *const task = window->property("task").value<NetworkDownloadTask *>();
    QVERIFY(task);
    QCOMPARE(window->property("outcome").toString(), QString());

    QSignalSpy finished(task, &NetworkDownloadTask::finished);
    QSignalSpy progress(task, &NetworkDownloadTask::progress);
    // Emitting the signal by name runs the button's handler at once, without a mouse event. The
    // next checks run before the event loop turns, so the task must be running and both buttons
    // updated by the time the handler returns.
    QVERIFY(QMetaObject::invokeMethod(button(window, "download"), "clicked"));
    QVERIFY(task->isRunning());
    QCOMPARE(button(window, "download")->property("enabled").toBool(), false);
    QCOMPARE(button(window, "cancel")->property("enabled").toBool(), true);
    if (cancel) {
        // The first progress signal shows that the transfer is under way, so the cancel hits a
        // running download and not one that has yet to connect.
        QVERIFY(progress.wait(10000));
        QVERIFY(QMetaObject::invokeMethod(button(window, "cancel"), "clicked"));
    }
    // wait() counts only signals emitted while it waits. A task that emitted finished() inside the
    // cancel click would time out here.
    QVERIFY(finished.wait(20000));

    const QString shown =
            window->findChild<QObject *>(QStringLiteral("outcome"))->property("text").toString();
    QVERIFY2(QRegularExpression(outcome).match(shown).hasMatch(), qPrintable(shown));
    QCOMPARE(window->property("outcome").toString(), shown);
    // The enumerations as QML sees them.
    const auto isTrue = [&](const QString &expression) {
        // Evaluated with the window as scope object, so that "task" finds the window's property.
        // The strict comparisons below also fail for an enumerator QML does not know, because that
        // reads as undefined.
        QQmlExpression evaluated(qmlContext(window), window, expression);
        return evaluated.evaluate().toBool();
    };
    QVERIFY(isTrue(QStringLiteral("task.result === NetworkDownloadTask.") + resultIs));
    QVERIFY(isTrue(QStringLiteral("task.error === NetworkDownloadTask.") + errorIs));
    QCOMPARE(isTrue(QStringLiteral("task.succeeded")),
             resultIs == QLatin1String("DOWNLOAD_SUCCESS"));
    // Compares two yes-or-no answers: the text must be empty in QML exactly when it is empty in
    // C++.
    QCOMPARE(isTrue(QStringLiteral("task.errorString === \"\"")), task->errorString().isEmpty());
    QCOMPARE(button(window, "download")->property("enabled").toBool(), true);
    if (resultIs == QLatin1String("DOWNLOAD_SUCCESS")) {
        QCOMPARE(contentsOf(dir.filePath(fileName)), m_body);
        QCOMPARE(window->findChild<QObject *>(QStringLiteral("progress"))
                         ->property("value")
                         .toDouble(),
                 1.0);
    }
}

// QML sets options, which a start takes (pause() needs resume), and runs a
// queue whose tasks a model lists.
void QmlDownloadTest::optionsAndQueue()
{
    QTemporaryDir dir;
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral(NETWORKOPERATION_QML_DIR));
    QQmlComponent component(&engine);
    // Both queue settings matter to the checks below: with one download at a time the two entries
    // run in turn, and with autoDelete off the finished tasks are still there for the model to
    // describe. The parentheses around the headers value make it an object literal; bare braces
    // would be read as a block of statements.
    component.setData(R"(
import QtQml 2.15
import NetworkOperation 1.1
QtObject {
    id: root
    property DownloadOptions resumable: DownloadOptions {
        resume: true
        replaceOnSuccess: true
        headers: ({"X-From": "qml"})
        inactivityTimeout: 15000
    }
    property DownloadOptions wrongSum: DownloadOptions {
        expectedChecksum: "sha256=" + "0".repeat(64)
    }
    property NetworkDownloadTask task: NetworkDownloadTask {}
    property NetworkDownloadQueue queue: NetworkDownloadQueue {
        maximumRunning: 1
        autoDelete: false
    }
    property NetworkDownloadQueueModel model: NetworkDownloadQueueModel { queue: root.queue }
}
)",
                      QUrl(QStringLiteral("file:///options.qml")));
    if (component.isError() && missesQtQuickModule(component.errorString())) {
        QTest::qSkip(qPrintable(component.errorString()), __FILE__, __LINE__);
        return;
    }
    // create() hands the object to the caller. Declared after the engine, the pointer is destroyed
    // before it, as objects of an engine should be.
    QScopedPointer<QObject> root(component.create());
    QVERIFY2(root, qPrintable(component.errorString()));
    // A failing expression prints its error and yields an invalid variant, whose toBool() is
    // false, so the surrounding QVERIFY fails with the reason in the log.
    const auto evaluate = [&](const QString &expression) {
        QQmlExpression evaluated(engine.rootContext(), root.data(), expression);
        QVariant value = evaluated.evaluate();
        if (evaluated.hasError())
            qWarning() << evaluated.error().toString();
        return value;
    };
    const QString slow = m_server.urlText(QStringLiteral("/slow.bin"));
    const QString data = m_server.urlText(QStringLiteral("/data.bin"));
    // objectName serves as a carrier for the directory: expressions can name it, and the path
    // needs no quoting inside the JavaScript text.
    root->setProperty("objectName", dir.path());

    // The task, with the options: it resumes, so it pauses.
    auto *const task = root->property("task").value<NetworkDownloadTask *>();
    QVERIFY(task);
    QSignalSpy finished(task, &NetworkDownloadTask::finished);
    QVERIFY(evaluate(QStringLiteral("task.startFile('slow.bin', '%1', objectName, resumable)")
                             .arg(slow))
                    .toBool());
    // Waits for some bytes, so that the later resume() has a started file to go on from.
    QVERIFY(QTest::qWaitFor([task] { return task->bytesReceived() > 0; }, 20000));
    QVERIFY(evaluate(QStringLiteral("task.pause()")).toBool());
    // Read before resume(), so the last recorded request is the first one of this task, and its
    // header can only come from the options.
    QCOMPARE(m_server.requestHeaders("X-From").last(), QByteArray("qml"));
    QVERIFY(evaluate(QStringLiteral("task.resume()")).toBool());
    QVERIFY(finished.wait(20000));
    QVERIFY(evaluate(QStringLiteral("task.succeeded")).toBool());
    // The file is put together across the pause, so equality shows that no byte was lost or
    // written twice at the joint.
    QCOMPARE(contentsOf(dir.filePath(QStringLiteral("slow.bin"))), m_body);

    // The queue, with and without options, and its tasks in the model.
    auto *const model = root->property("model").value<QAbstractItemModel *>();
    QVERIFY(model);
    QVERIFY(evaluate(QStringLiteral("queue.addFile('sum.bin', '%1', objectName, wrongSum) !== null")
                             .arg(data))
                    .toBool());
    // addUrl() gets no name; the model is later expected to show "data.bin", the last part of the
    // URL's path.
    QVERIFY(evaluate(QStringLiteral("queue.addUrl('%1', objectName) !== null").arg(data)).toBool());
    // No event loop runs between the adds and this check, so the rows must appear as the tasks are
    // added, not when they start.
    QCOMPARE(evaluate(QStringLiteral("model.count")).toInt(), 2);
    // The queue is held here as a plain QObject, so its signal is named by string. The spy exists
    // before the event loop turns again, and cannot miss the end.
    QSignalSpy queueDone(root->property("queue").value<QObject *>(), SIGNAL(finished()));
    QVERIFY(queueDone.wait(20000));
    const QHash<int, QByteArray> roles = model->roleNames();
    const auto role = [&](int row, const QByteArray &name) {
        // roleNames() maps numbers to names, and key() looks a number up by its name.
        return model->data(model->index(row, 0), roles.key(name));
    };
    QCOMPARE(role(0, "url").toString(), data);
    // Rows follow the order of the adds: the checksum failure is row 0, and it must not keep row 1
    // from succeeding.
    QCOMPARE(role(0, "succeeded").toBool(), false);
    QCOMPARE(role(0, "error").toInt(), int(NetworkDownloadTask::ChecksumMismatchError));
    QCOMPARE(role(1, "filePath").toString(), dir.path() + QStringLiteral("/data.bin"));
    QCOMPARE(role(1, "succeeded").toBool(), true);
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("sum.bin"))));
    QCOMPARE(contentsOf(dir.filePath(QStringLiteral("data.bin"))), m_body);
}

// The example itself, run as a script or CI runs it, with no display and no
// choice of renderer in the environment: under Qt 5 it aborted there.
void QmlDownloadTest::exampleOffscreen()
{
#ifndef QML_DOWNLOAD_EXAMPLE
    QSKIP("the examples are not built");
#else
    QTemporaryDir dir;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child starts from a copy of this process's environment, where a renderer may have been
    // set for the other tests.
    environment.remove(QStringLiteral("QT_QUICK_BACKEND"));
    environment.remove(QStringLiteral("QSG_RHI_BACKEND"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess example;
    example.setProcessEnvironment(environment);
    // Passes the example's error output through to the test log, where it explains a failure.
    example.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QSignalSpy finished(&example, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    example.start(
            QStringLiteral(QML_DOWNLOAD_EXAMPLE),
            {QStringLiteral("--once"), m_server.urlText(QStringLiteral("/data.bin")), dir.path()});
    // A program that fails to start never emits finished(), so that case also ends here, after the
    // full minute.
    QVERIFY(finished.wait(60000));
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(example.exitStatus(), QProcess::NormalExit);
    QCOMPARE(example.exitCode(), 0);
    QCOMPARE(contentsOf(dir.filePath(QStringLiteral("data.bin"))), m_body);
#endif
}

void QmlDownloadTest::docSnippets_data()
{
    QTest::addColumn<QByteArray>("source");

    QTest::addRow("the API reference's") << contentsOf(
            QStringLiteral(NETWORKOPERATION_SOURCE_DIR "/docs/examples/networkdownloadtask.qml"));
    // Each QML block of the library guide.
    const QString guide = QString::fromUtf8(
            contentsOf(QStringLiteral(NETWORKOPERATION_SOURCE_DIR "/docs/library.md")));
    // The lazy group ends at the first closing fence; a greedy one would swallow the prose up to
    // the last. The option lets the dot match line breaks, which a block of several lines needs.
    const QRegularExpression block(QStringLiteral("```qml\\n(.*?)```"),
                                   QRegularExpression::DotMatchesEverythingOption);
    int count = 0;
    for (auto it = block.globalMatch(guide); it.hasNext();) {
        // Indented as part of a list item.
        QString source = it.next().captured(1);
        // Takes two spaces off each line that has them and keeps the line break: "  Item {\n
        // id: a" becomes "Item {\n    id: a". Blocks outside a list lose some indentation too,
        // which QML does not mind.
        source.replace(QRegularExpression(QStringLiteral("(^|\\n)  ")), QStringLiteral("\\1"));
        QTest::addRow("library.md, block %d", ++count) << source.toUtf8();
    }
    // Guards against a guide that was moved or fenced differently, which would otherwise leave its
    // blocks untested without notice.
    QVERIFY(count > 0);
}

void QmlDownloadTest::docSnippets()
{
    QFETCH(QByteArray, source);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral(NETWORKOPERATION_QML_DIR));
    QQmlComponent component(&engine);
    // Compiles from memory; the URL only gives messages a name and relative imports a base. No
    // object is created, so bindings and handlers in the snippets do not run.
    component.setData(source, QUrl(QStringLiteral("file:///snippet.qml")));
    if (component.isError() && missesQtQuickModule(component.errorString())) {
        QTest::qSkip(qPrintable(component.errorString()), __FILE__, __LINE__);
        return;
    }
    QVERIFY2(component.isReady(), qPrintable(component.errorString()));
}

// Qt Quick needs a GUI application object, which the guiless variant of this macro does not
// create.
QTEST_MAIN(QmlDownloadTest)
#include "tst_qmldownload.moc"
