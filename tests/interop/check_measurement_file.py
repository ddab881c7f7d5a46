#!/usr/bin/python3
"""Reads a measurement file with h5py, independently of the application.

Checks the layout, types and shapes every reader relies on and prints the
content as JSON for the caller to compare with what it wrote. Exits non-zero
with the reason on stderr when the file does not match.
"""
import json
import sys

import h5py
import numpy as np

TEXT_FILE_ATTRIBUTES = ("type", "version", "datetime", "train_type", "train_serial",
                        "working_mode", "technical_condition")


def fail(message):
    sys.exit(f"check_measurement_file: {message}")


def expect(condition, message):
    if not condition:
        fail(message)


def attribute_type(obj, name):
    return obj.attrs.get_id(name).get_type()


def text(obj, name, shape=()):
    where = f"{obj.name}@{name}"
    expect(name in obj.attrs, f"{where} is missing")
    tid = attribute_type(obj, name)
    expect(isinstance(tid, h5py.h5t.TypeStringID), f"{where} is not a string")
    expect(tid.is_variable_str(), f"{where} is not variable-length")
    expect(tid.get_cset() == h5py.h5t.CSET_UTF8, f"{where} is not UTF-8")
    expect(obj.attrs.get_id(name).shape == shape, f"{where} has shape "
           f"{obj.attrs.get_id(name).shape}, expected {shape}")
    value = obj.attrs[name]
    if shape == ():
        expect(isinstance(value, str), f"{where} reads as {type(value)}, not str")
        return value
    values = [v.decode() if isinstance(v, bytes) else v for v in value.tolist()]
    expect(all(isinstance(v, str) for v in values), f"{where} entries are not all str")
    return values


def number(obj, name, dtype):
    where = f"{obj.name}@{name}"
    expect(name in obj.attrs, f"{where} is missing")
    expect(obj.attrs.get_id(name).shape == (), f"{where} is not scalar")
    expect(obj.attrs.get_id(name).dtype == np.dtype(dtype),
           f"{where} is {obj.attrs.get_id(name).dtype}, expected {dtype}")
    return obj.attrs[name].item()


def contiguous_unfiltered(dataset):
    plist = dataset.id.get_create_plist()
    expect(dataset.chunks is None, f"{dataset.name} is chunked")
    expect(dataset.compression is None, f"{dataset.name} is compressed")
    expect(plist.get_layout() == h5py.h5d.CONTIGUOUS, f"{dataset.name} is not contiguous")
    expect(plist.get_nfilters() == 0, f"{dataset.name} has filters")


def sensor_content(sensor, number_of_samples):
    expect(text(sensor, "type") == "sensor", f"{sensor.name} type")
    content = {"name": text(sensor, "name"), "sample_rate": number(sensor, "sample_rate", "<i8")}
    expect(set(sensor.keys()) <= {"vibration", "tachometer"},
           f"{sensor.name} holds {list(sensor.keys())}")

    vibration = sensor["vibration"]
    expect(isinstance(vibration, h5py.Dataset), f"{vibration.name} is not a data set")
    expect(vibration.dtype == np.dtype("<f4"), f"{vibration.name} is {vibration.dtype}")
    expect(vibration.shape == (number_of_samples,), f"{vibration.name} shape {vibration.shape}")
    contiguous_unfiltered(vibration)
    values = vibration[()]
    content["vibration"] = {"head": values[:3].tolist(), "tail": values[-3:].tolist()}

    if "tachometer" in sensor:
        tachometer = sensor["tachometer"]
        expect(tachometer.dtype == np.dtype("<u4"), f"{tachometer.name} is {tachometer.dtype}")
        contiguous_unfiltered(tachometer)
        if tachometer.size == 0:
            expect(tachometer.shape == (0,), f"{tachometer.name} empty with shape "
                   f"{tachometer.shape}, expected (0,)")
        else:
            expect(tachometer.ndim == 2 and tachometer.shape[1] == 2,
                   f"{tachometer.name} shape {tachometer.shape}")
        content["tachometer"] = {
            "name": text(tachometer, "name"),
            "sample_rate": number(tachometer, "sample_rate", "<i8"),
            "rows": tachometer[()].reshape(-1, 2).tolist(),
        }
    return content


def main():
    if len(sys.argv) != 2:
        fail("usage: check_measurement_file.py FILE")
    with h5py.File(sys.argv[1], "r") as f:
        expect(list(f.keys()) == ["units"], f"root holds {list(f.keys())}")
        attributes = {name: text(f, name) for name in TEXT_FILE_ATTRIBUTES}
        expect(attributes["type"] == "vorna_locomotive", "file type")
        expect(attributes["version"] == "1.0", "file version")
        attributes["number_of_samples"] = number(f, "number_of_samples", "<i8")
        attributes["mileage"] = number(f, "mileage", "<f8")
        attributes["load_level"] = number(f, "load_level", "<f8")
        tachometers = text(f, "tachometers", shape=(4,))
        for entry in tachometers:
            if entry:
                expect(entry.startswith("/") and isinstance(f.get(entry), h5py.Dataset),
                       f"tachometers entry {entry!r} names no data set")

        units = {}
        for unit_name, unit in f["units"].items():
            expect(text(unit, "type") == "unit", f"{unit.name} type")
            expect(list(unit.keys()) == ["sensors"], f"{unit.name} holds {list(unit.keys())}")
            sensors = unit["sensors"]
            expect(sorted(sensors.keys()) == [str(i) for i in range(1, 9)],
                   f"{sensors.name} holds {list(sensors.keys())}")
            units[unit_name] = {
                "name": text(unit, "name"),
                "datetime": text(unit, "datetime"),
                "sensors": {name: sensor_content(sensor, attributes["number_of_samples"])
                            for name, sensor in sensors.items()},
            }

    json.dump({"attributes": attributes, "tachometers": tachometers, "units": units},
              sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
