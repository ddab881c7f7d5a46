#!/usr/bin/python3
"""Writes a measurement file with h5py's own choices of types, as another
tool would: numbers as Python floats and ints, texts as h5py strings."""
import sys

import h5py
import numpy as np

with h5py.File(sys.argv[1], "w") as f:
    f.attrs["type"] = "vorna_locomotive"
    f.attrs["version"] = "1.0"
    f.attrs["datetime"] = "2024-06-01T09:30:00"
    f.attrs["number_of_samples"] = 8
    f.attrs["train_type"] = "ТЭМ18ДМ"
    f.attrs["train_serial"] = "1021"
    f.attrs["mileage"] = 5000
    f.attrs["working_mode"] = "Номинал"
    f.attrs["load_level"] = 2.5
    f.attrs["technical_condition"] = "Неисправен"
    f.attrs.create("tachometers", ["", "/units/B/sensors/2/tachometer", "", ""],
                   dtype=h5py.string_dtype())
    sensor = f.create_group("units/B/sensors/2")
    f["units/B"].attrs["name"] = "Правая"
    f["units/B"].attrs["datetime"] = "2024-06-01T09:30:00.250000"
    sensor.attrs["sample_rate"] = 26367.0
    sensor.create_dataset("vibration", data=np.arange(8, dtype="<f8") / 4, chunks=(4,),
                          compression="gzip")
    tachometer = sensor.create_dataset("tachometer", data=np.array([[2, 1], [6, 2]], dtype="<i8"))
    tachometer.attrs["name"] = "Коленвал второй"
    tachometer.attrs["sample_rate"] = 26367
