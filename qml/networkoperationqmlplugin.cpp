// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// The QML module NetworkOperation: `import NetworkOperation 1.0` (or, under
// Qt 6, `import NetworkOperation`) makes NetworkDownloadTask a QML type.

#include <networkdownloadtask.h>

#include <QQmlEngine>
#include <QQmlExtensionPlugin>

class NetworkOperationQmlPlugin : public QQmlExtensionPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QQmlExtensionInterface_iid)

public:
    void registerTypes(const char *uri) override
    {
        Q_ASSERT(qstrcmp(uri, "NetworkOperation") == 0);
        qmlRegisterType<NetworkDownloadTask>(uri, 1, 0, "NetworkDownloadTask");
    }
};

#include "networkoperationqmlplugin.moc"
