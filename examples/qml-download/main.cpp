// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// Downloads one URL into a directory from a QML window:
//   qml-download URL [DIRECTORY]

#include <networkdownloads.h>

#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QUrl>
#include <QVariantMap>

#include <cstdio>

// Checks the argument count, hands the QML scene its URL, its directory and a file name derived
// from the URL, and runs it; the exit code is 2 for wrong usage and 1 if the scene does not load.
int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2 || arguments.size() > 3) {
        std::fprintf(stderr, "usage: qml-download URL [DIRECTORY]\n");
        return 2;
    }
    const QString &url = arguments.at(1);

    QQmlApplicationEngine engine;
#ifdef QML_DOWNLOAD_IMPORT_PATH
    engine.addImportPath(QStringLiteral(QML_DOWNLOAD_IMPORT_PATH));
#endif
    // Initial properties apply to root objects created afterwards, so this has to come before
    // load().
    engine.setInitialProperties({
            {QStringLiteral("url"), url},
            {QStringLiteral("directory"), arguments.value(2, QDir::currentPath())},
            {QStringLiteral("fileName"), NetworkDownloads().getNameByUrl(url)},
    });
    engine.load(QUrl(QStringLiteral("qrc:/qml-download/Main.qml")));
    // load() returns nothing; a missing root object is the sign of failure.
    if (engine.rootObjects().isEmpty())
        return 1;
    return app.exec();
}
