import QtQuick
import QtTest
import "../../../qml/logic/drives.js" as Drives
import "../../../qml/logic/settingsform.js" as SettingsForm

Item {
    TestCase {
        name: "DriveRows"

        readonly property var drives: ["/", "/media/usb", "/media/old"]

        function test_rows() {
            compare(Drives.rows(drives), ["Нет", "/", "/media/usb", "/media/old"])
            compare(Drives.rows([]), ["Нет"])
        }

        // driveIndex as the settings report it (from 0, -1 none) -> row.
        function test_row_for_index_data() {
            return [
                { tag: "none set", index: -1, row: 0 },
                { tag: "first drive", index: 0, row: 1 },
                { tag: "last drive", index: 2, row: 3 },
                { tag: "beyond the list", index: 3, row: 0 },
            ]
        }

        function test_row_for_index(data) {
            compare(Drives.rowForIndex(data.index, drives), data.row)
        }

        // Row -> path -> driveIndex to save (from 1, 0 none), also after the
        // drive list changed between filling the form and saving.
        function test_index_for_saved_row_data() {
            return [
                { tag: "no drive", row: 0, now: drives, index: 0 },
                { tag: "same list", row: 2, now: drives, index: 2 },
                { tag: "drive plugged in before it", row: 2, now: ["/", "/media/new", "/media/usb"], index: 3 },
                { tag: "drive gone", row: 3, now: ["/", "/media/usb"], index: -1 },
            ]
        }

        function test_index_for_saved_row(data) {
            compare(Drives.indexForPath(Drives.pathForRow(data.row, drives), data.now), data.index)
        }

        function test_round_trip() {
            for (let index = -1; index < drives.length; ++index) {
                const row = Drives.rowForIndex(index, drives)
                compare(Drives.indexForPath(Drives.pathForRow(row, drives), drives), index + 1)
            }
        }
    }

    TestCase {
        name: "SettingsForm"

        function test_ip_data() {
            return [
                { tag: "board A", text: "192.168.101.1", ok: true },
                { tag: "spaces around", text: " 10.0.0.255 ", ok: true },
                { tag: "zero octet", text: "10.0.0.0", ok: true },
                { tag: "octet above 255", text: "192.168.101.256", ok: false },
                { tag: "three octets", text: "192.168.101", ok: false },
                { tag: "five octets", text: "1.2.3.4.5", ok: false },
                { tag: "leading zero", text: "192.168.101.01", ok: false },
                { tag: "empty octet", text: "192..101.1", ok: false },
                { tag: "host name", text: "board-a", ok: false },
                { tag: "sign", text: "192.168.-1.1", ok: false },
                { tag: "empty", text: "", ok: false },
            ]
        }

        function test_ip(data) {
            compare(SettingsForm.isIpv4(data.text), data.ok)
            compare(SettingsForm.ipError(data.text) === "", data.ok)
        }

        function test_coefficient_data() {
            return [
                { tag: "default", text: "707.0", ok: true },
                { tag: "small", text: "0.001", ok: true },
                { tag: "zero", text: "0", ok: false },
                { tag: "negative", text: "-707", ok: false },
                { tag: "comma", text: "707,5", ok: false },
                { tag: "empty", text: "", ok: false },
            ]
        }

        function test_coefficient(data) {
            compare(SettingsForm.coefficientError(data.text) === "", data.ok)
        }

        // The stored settings use other key names and count drives from 0.
        function test_change_map_from_stored() {
            const all = {
                savePath: "/data", driveIndex: 1, sampleSize: 16, masterId: 1,
                enabledSides: [true, false], ips: ["10.0.0.1", "10.0.0.2"], ports: [2125, 2126],
                coefficients: [[1, 2, 3, 4, 5, 6, 7, 8], [8, 7, 6, 5, 4, 3, 2, 1]],
            }
            const map = SettingsForm.changeMapFromStored(all, 3, ["/", "/media/usb"])
            compare(map, {
                savePath: "/data", driveIndex: 2, sampleSize: 16, masterID: 1, tachometerPreset: 3,
                enabledList: [true, false], ipList: ["10.0.0.1", "10.0.0.2"], portList: [2125, 2126],
                coefficientsList: [[1, 2, 3, 4, 5, 6, 7, 8], [8, 7, 6, 5, 4, 3, 2, 1]],
            })
            all.driveIndex = -1
            compare(SettingsForm.changeMapFromStored(all, 0, ["/"]).driveIndex, 0)
        }
    }
}
