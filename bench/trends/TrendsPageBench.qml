import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import "components"
import "pages"

// The real Тренды page in a window laid out as Main.qml lays it out (the
// navigation column beside it, the same Material colours and font), without
// the other pages. Copied into the benchmark's application root beside the
// real qml/ folders, so the imports resolve as they do for Main.qml.
ApplicationWindow {
    id: window
    objectName: "benchWindow"
    visible: true
    width: benchWidth
    height: benchHeight

    Material.theme: Material.Light
    Material.primary: Material.BlueGrey
    Material.accent: Material.Blue
    font.pixelSize: Theme.fontSize

    Session {
        id: session
        currentPage: 6
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillHeight: true
            Layout.preferredWidth: Theme.navWidth
            color: Theme.navBackground
        }
        TrendsPage {
            session: session
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
    }

    // As the page does when it is opened.
    Component.onCompleted: trendsManager.refreshLocomotives()
}
