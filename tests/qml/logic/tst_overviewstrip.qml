import QtQuick
import QtTest
import "../../../qml/pages/plot"

// The strip itself: a tap asks for the window under the finger, and the
// marker follows the window on screen.
Item {
    width: 800
    height: 200

    OverviewStrip {
        id: strip
        width: 800
        height: 80
        windowCount: 64
        windowIndex: 0
        sides: [{ min: [-1, -2, -3, -4], max: [1, 2, 3, 4] }, { min: [], max: [] }]
    }

    SignalSpy {
        id: asked
        target: strip
        signalName: "requested"
    }

    TestCase {
        name: "OverviewStrip"
        when: windowShown

        function test_tap_and_marker() {
            // The side names take the first 28 pixels; 64 windows over 772.
            mouseClick(strip, 28 + 579, 20)
            compare(asked.count, 1)
            compare(asked.signalArguments[0][0], 48)
            strip.windowIndex = 48
            const marker = findChild(strip, "overviewMarker")
            compare(marker.mapToItem(strip, 0, 0).x, 28 + 579)
            compare(marker.width, 772 / 64)
        }
    }
}
