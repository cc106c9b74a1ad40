// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// The QML snippet of NetworkDownloadTask's page in the API reference; the
// QML test compiles it.

//! [qml]
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import NetworkOperation 1.0

ColumnLayout {
    required property string url
    required property string directory

    NetworkDownloadTask { id: task }

    ProgressBar {
        Layout.fillWidth: true
        indeterminate: task.running && task.bytesTotal <= 0
        value: task.bytesTotal > 0 ? task.bytesReceived / task.bytesTotal : 0
    }
    RowLayout {
        Button {
            text: qsTr("Download")
            enabled: !task.running
            onClicked: task.startFile("data.tar.gz", url, directory)
        }
        Button { text: qsTr("Cancel"); enabled: task.running; onClicked: task.cancel() }
    }
    Label {
        text: task.running ? "" : task.succeeded ? qsTr("Saved")
            : task.error === NetworkDownloadTask.NoError ? ""
            : qsTr("Failed: %1").arg(task.errorString)
    }
}
//! [qml]
