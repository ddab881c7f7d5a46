import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

ApplicationWindow {
    width: 1280
    height: 800
    visible: true
    title: applicationName

    Label {
        anchors.centerIn: parent
        text: applicationName + " " + applicationVersion
    }
}
