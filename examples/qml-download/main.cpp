// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// Downloads one URL into a directory from a QML window:
//   qml-download [--once] URL [DIRECTORY]
// --once starts at once and quits when the download ends, with 0 when it was
// saved: for scripts, and for CI on a machine without a display.

#include <networkdownloads.h>

#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QUrl>
#include <QVariantMap>

#include <cstdio>

namespace {

// Qt's offscreen and minimal platforms have no OpenGL: Qt Quick's default
// renderer aborts there (Qt 5) or shows nothing, the software one draws. A
// choice made in QT_QUICK_BACKEND stays.
void chooseRenderer()
{
    const QString platform = QGuiApplication::platformName();
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND")
        || (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal")))
        return;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
#else
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
#endif
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    const bool once = !arguments.isEmpty() && arguments.first() == QLatin1String("--once");
    if (once)
        arguments.removeFirst();
    if (arguments.isEmpty() || arguments.size() > 2) {
        std::fprintf(stderr, "usage: qml-download [--once] URL [DIRECTORY]\n");
        return 2;
    }
    const QString &url = arguments.at(0);
    chooseRenderer();

    QQmlApplicationEngine engine;
#ifdef QML_DOWNLOAD_IMPORT_PATH
    engine.addImportPath(QStringLiteral(QML_DOWNLOAD_IMPORT_PATH));
#endif
    engine.setInitialProperties({
            {QStringLiteral("url"), url},
            {QStringLiteral("directory"), arguments.value(1, QDir::currentPath())},
            {QStringLiteral("fileName"), NetworkDownloads().getNameByUrl(url)},
            {QStringLiteral("once"), once},
    });
    engine.load(QUrl(QStringLiteral("qrc:/qml-download/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    return app.exec();
}
