// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import NetworkOperation 1.1

ApplicationWindow {
    id: window

    required property string url
    required property string directory
    required property string fileName
    // Starts at once and quits with the outcome (qml-download --once).
    property bool once: false
    // What the window shows of the last download; read by its test too.
    readonly property NetworkDownloadTask task: download
    readonly property string outcome: download.running ? qsTr("Downloading…")
        : !finishedOnce ? ""
        : download.succeeded ? qsTr("Saved as %1").arg(fileName)
        : download.error === NetworkDownloadTask.CanceledError ? qsTr("Canceled")
        : qsTr("Failed: %1").arg(download.errorString)
    property bool finishedOnce: false

    width: 480
    height: 180
    visible: true
    title: qsTr("Download %1").arg(fileName)

    // Complete files only: an older file of the name stays until the new one
    // is whole, and a failed or canceled download leaves nothing.
    DownloadOptions {
        id: wholeFilesOnly
        replaceOnSuccess: true
    }

    NetworkDownloadTask {
        id: download
        onFinished: {
            window.finishedOnce = true
            if (window.once)
                Qt.exit(download.succeeded ? 0 : 1)
        }
    }

    function start() {
        download.startFile(window.fileName, window.url, window.directory, wholeFilesOnly)
    }

    Component.onCompleted: if (once) start()

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12

        Label {
            Layout.fillWidth: true
            text: window.url
            elide: Text.ElideMiddle
        }
        ProgressBar {
            objectName: "progress"
            Layout.fillWidth: true
            // A busy bar while the size is unknown.
            indeterminate: download.running && download.bytesTotal <= 0
            value: download.bytesTotal > 0 ? download.bytesReceived / download.bytesTotal : 0
        }
        RowLayout {
            Button {
                objectName: "download"
                text: qsTr("Download")
                enabled: !download.running
                onClicked: window.start()
            }
            Button {
                objectName: "cancel"
                text: qsTr("Cancel")
                enabled: download.running
                onClicked: download.cancel()
            }
        }
        Label {
            objectName: "outcome"
            Layout.fillWidth: true
            text: window.outcome
            wrapMode: Text.Wrap
        }
    }
}
