import QtQuick

// What the last connection sequence told about each side: the four steps,
// busy, sensors, component faults, clock sync, temperature and battery.
// Filled from the connection manager's signals; `ready` says whether the
// enabled boards can collect (connected, configuration and self-test read).
QtObject {
    id: results

    // One entry per side; replaced whole so that bindings see the change.
    property var sides: [blankSide(), blankSide()]
    property int battery: 0
    property int batteryStatus: 0
    // True after a sequence in which every enabled board passed.
    property bool ready: false
    property bool checked: false
    // Time of the last finished sequence, shown on the check page.
    property date checkedAt

    signal completed(bool ready)

    function blankSide() {
        return {
            connection: 0, sync: 0, config: 0, test: 0, busy: false,
            sensors: [0, 0, 0, 0, 0, 0, 0, 0],
            errors: [0, 0, 0, 0, 0, 0, 0, 0, 0, 0],
            timeSync: 0, temperature: 0.0, temperatureStatus: 0
        }
    }

    function setSide(side, changes) {
        const copy = sides.slice()
        copy[side] = Object.assign({}, copy[side], changes)
        sides = copy
    }

    // Called before a connection sequence starts.
    function reset() {
        sides = [blankSide(), blankSide()]
        battery = 0
        batteryStatus = 0
        ready = false
    }

    function sidePassed(side) {
        const s = sides[side]
        return s.connection === 1 && s.config === 1 && s.test === 1
    }

    function evaluate(enabled) {
        let ok = enabled.some(e => e)
        for (let side = 0; side < 2; ++side) {
            if (enabled[side] && !sidePassed(side))
                ok = false
        }
        return ok
    }

    property Connections managerSignals: Connections {
        target: connectionManager
        function onConnectionResult(side, code) { results.setSide(side, { connection: code }) }
        function onSyncResult(side, code) { results.setSide(side, { sync: code }) }
        function onConfigResult(side, code) { results.setSide(side, { config: code }) }
        function onTestResult(side, code) { results.setSide(side, { test: code }) }
        function onBusySet(side, busy) { results.setSide(side, { busy: busy }) }
        function onSensorListSet(side, sensors) { results.setSide(side, { sensors: sensors }) }
        function onErrorListSet(side, errors, timeSync) { results.setSide(side, { errors: errors, timeSync: timeSync }) }
        function onTemperatureSet(side, temperature, status) {
            results.setSide(side, { temperature: temperature, temperatureStatus: status })
        }
        function onBatterySet(percent, status) {
            results.battery = percent
            results.batteryStatus = status
        }
        function onConnectionComplete() {
            results.ready = results.evaluate(connectionManager.enabledSides)
            results.checked = true
            results.checkedAt = new Date()
            results.completed(results.ready)
        }
    }
}
