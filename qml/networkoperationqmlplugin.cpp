// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// The QML module NetworkOperation: `import NetworkOperation 1.1` (or, under
// Qt 6, `import NetworkOperation`) makes NetworkDownloadTask, DownloadOptions,
// NetworkDownloadQueue and NetworkDownloadQueueModel QML types; 1.0 has the
// task alone.

#include "qmldownloadoptions.h"
#include "qmldownloadqueuemodel.h"

#include <networkdownloadqueue.h>
#include <networkdownloadtask.h>

#include <QQmlEngine>
#include <QQmlExtensionPlugin>

Q_DECLARE_METATYPE(DownloadOptions)

class NetworkOperationQmlPlugin : public QQmlExtensionPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QQmlExtensionInterface_iid)

public:
    void registerTypes(const char *uri) override
    {
        Q_ASSERT(qstrcmp(uri, "NetworkOperation") == 0);
        qmlRegisterType<NetworkDownloadTask>(uri, 1, 0, "NetworkDownloadTask");
        qmlRegisterType<QmlDownloadOptions>(uri, 1, 1, "DownloadOptions");
        qmlRegisterType<NetworkDownloadQueue>(uri, 1, 1, "NetworkDownloadQueue");
        qmlRegisterType<QmlDownloadQueueModel>(uri, 1, 1, "NetworkDownloadQueueModel");
        // A DownloadOptions object of QML is what the start functions take
        // as their options.
        qRegisterMetaType<DownloadOptions>("DownloadOptions");
        QMetaType::registerConverter<QObject *, DownloadOptions>([](QObject *object) {
            const auto *options = qobject_cast<const QmlDownloadOptions *>(object);
            return options ? options->options() : DownloadOptions();
        });
    }
};

#include "networkoperationqmlplugin.moc"
