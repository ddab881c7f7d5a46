#!/usr/bin/python3
"""Runs `vorna-cli analyze --spectrum` on measurement files written with h5py,
as another tool would, and recomputes every figure from the same file with
numpy and scipy: the levels (a_rms, a_peak, crest, kurtosis, v_rms), the Welch
amplitude spectrum and the shaft speed. Figures must agree within 0.5 %.

Cases: a two-board record of 2^16 samples (sines and noise, default
settings), a record of 2^10 samples (shorter than one block, so zero-padded),
and a record in g with the unit, band and block set in the root's
analysis.toml.
"""
import argparse
import json
import math
import os
import subprocess
import sys
import tempfile

import h5py
import numpy as np
from scipy import signal

RATE = 26367.0
STANDARD_GRAVITY = 9.80665
TOLERANCE = 0.005
FAILURES = []


def check(condition, message):
    if not condition:
        FAILURES.append(message)


def close(actual, expected, what, scale=None):
    """Relative agreement; `scale` replaces |expected| as the reference."""
    reference = abs(expected) if scale is None else scale
    check(abs(actual - expected) <= TOLERANCE * reference,
          f"{what}: vorna {actual!r}, scipy {expected!r}")


def write_file(path, samples, sides, seed):
    """Sines of several frequencies and amplitudes plus noise on every channel,
    and a crankshaft tachometer on A 1 with a slightly varying period."""
    rng = np.random.default_rng(seed)
    t = np.arange(samples) / RATE
    with h5py.File(path, "w") as f:
        f.attrs["type"] = "vorna_locomotive"
        f.attrs["version"] = "1.0"
        f.attrs["datetime"] = "2024-06-01T09:30:00"
        f.attrs["number_of_samples"] = samples
        for side_index, side in enumerate(sides):
            f.create_group(f"units/{side}")
            for channel in range(8):
                sensor = f.create_group(f"units/{side}/sensors/{channel + 1}")
                sensor.attrs["sample_rate"] = RATE
                n = side_index * 8 + channel
                x = 0.3 + 0.01 * n  # an offset the levels must remove
                x = x + (1.0 + 0.5 * n) * np.sin(2 * np.pi * (47.3 + 13.1 * n) * t + 0.1 * n)
                x = x + 0.4 * np.sin(2 * np.pi * (611.0 + 7.7 * n) * t)
                x = x + (0.05 + 0.02 * n) * rng.standard_normal(samples)
                if n % 5 == 4:
                    # A few impacts, so the kurtosis is not that of sines.
                    x[rng.integers(0, samples, 6)] += 8.0
                sensor.create_dataset("vibration", data=x.astype("<f4"))
        period = 900 + 40 * np.sin(np.arange(samples // 900 + 2))
        starts = np.concatenate([[0], np.cumsum(np.round(period))]).astype(np.int64) + 37
        starts = starts[starts < samples - 3]
        rows = np.stack([starts, np.full_like(starts, 3)], axis=1)
        tachometer = f["units/A/sensors/1"].create_dataset("tachometer", data=rows)
        tachometer.attrs["name"] = "Коленвал 1"
        tachometer.attrs["sample_rate"] = RATE
        f.attrs.create("tachometers", ["/units/A/sensors/1/tachometer", "", "", ""],
                       dtype=h5py.string_dtype())


def analyze(cli, root, path, channel):
    result = subprocess.run([cli, "--root", root, "analyze", path, "--spectrum", channel],
                            capture_output=True, cwd=root, timeout=300)
    if result.returncode != 0:
        sys.exit(f"vorna-cli analyze {path} failed ({result.returncode}):\n"
                 f"{result.stderr.decode(errors='replace')}")
    return json.loads(result.stdout)


def expected_levels(x, unit, band, block):
    m = x.mean()
    d = x - m
    variance = np.mean(d * d)
    rms = math.sqrt(variance)
    peak = float(np.max(np.abs(d)))
    length = min(block, len(x))
    f, density = signal.welch(x, RATE, window="hann", nperseg=length, noverlap=length // 2,
                              nfft=block, detrend="constant", scaling="density",
                              average="mean")
    df = f[1] - f[0]
    inside = (f >= band[0]) & (f <= band[1])
    if unit == "mm/s":
        velocity = math.sqrt(np.sum(density[inside]) * df)
    else:
        to_si = STANDARD_GRAVITY if unit == "g" else 1.0
        velocity = 1000.0 * to_si * math.sqrt(
            np.sum(density[inside] * df / (2 * np.pi * f[inside]) ** 2))
    return {
        "a_rms": rms,
        "a_peak": peak,
        "crest": peak / rms,
        "kurtosis": float(np.mean(d ** 4) / variance ** 2),
        "v_rms": velocity,
    }


def expected_spectrum(x, block):
    length = min(block, len(x))
    f, power = signal.welch(x, RATE, window="hann", nperseg=length, noverlap=length // 2,
                            nfft=block, detrend="constant", scaling="spectrum",
                            average="mean")
    return f, np.sqrt(2 * power)


def zone(velocity, limits):
    for letter, limit in zip("ABC", limits):
        if velocity <= limit:
            return letter
    return "D"


def check_case(cli, work, name, samples, sides, channel, limits, settings_text=None):
    root = os.path.join(work, name)
    os.makedirs(root)
    if settings_text is not None:
        with open(os.path.join(root, "analysis.toml"), "w", encoding="utf-8") as f:
            f.write(settings_text)
    path = os.path.join(root, f"{name}.h5")
    write_file(path, samples, sides, seed=samples)
    result = analyze(cli, root, path, channel)

    unit = result["unit"]
    band = result["band"]
    block = {"short": 16384, "g": 4096}.get(name, 16384)
    check(unit == ("g" if name == "g" else "m/s²"), f"{name}: unit {unit}")
    check(result["number_of_samples"] == samples, f"{name}: number_of_samples")
    check(result["sample_rate"] == RATE, f"{name}: sample_rate")
    check(len(result["channels"]) == 8 * len(sides), f"{name}: channel count")

    with h5py.File(path, "r") as f:
        for entry in result["channels"]:
            x = f[f"units/{entry['side']}/sensors/{entry['channel']}/vibration"][:]
            expected = expected_levels(x.astype(np.float64), unit, band, block)
            for key, value in expected.items():
                close(entry[key], value, f"{name} {entry['name']} {key}")
            check(entry["zone"] == zone(entry["v_rms"], limits),
                  f"{name} {entry['name']}: zone {entry['zone']} for {entry['v_rms']} mm/s")

        starts = f["units/A/sensors/1/tachometer"][:, 0].astype(np.float64)
        speed = result["tachometers"][0]
        rpm = 60.0 * RATE / np.diff(starts)
        close(speed["rpm_mean"], 60.0 * (len(starts) - 1) * RATE / (starts[-1] - starts[0]),
              f"{name} rpm_mean")
        close(speed["rpm_min"], rpm.min(), f"{name} rpm_min")
        close(speed["rpm_max"], rpm.max(), f"{name} rpm_max")
        check(speed["revolutions"] == len(starts) - 1, f"{name} revolutions")

        side, number = channel.split()
        within = int(number) - (8 if side == "B" else 0)
        x = f[f"units/{side}/sensors/{within}/vibration"][:].astype(np.float64)
    frequencies, amplitudes = expected_spectrum(x, block)
    spectrum = result["spectrum"]
    ours = np.array(spectrum["amplitudes"])
    check(len(ours) == block // 2 + 1, f"{name}: {len(ours)} spectrum bins")
    close(spectrum["df"], frequencies[1], f"{name} df")
    check(np.allclose(spectrum["frequencies"], frequencies, rtol=1e-12, atol=1e-9),
          f"{name}: spectrum frequencies")
    # Bin 0 and the last bin are not doubled in a one-sided amplitude spectrum.
    inner = slice(1, block // 2)
    peak = amplitudes[inner].max()
    difference = np.abs(ours[inner] - amplitudes[inner])
    check(difference.max() <= TOLERANCE * peak,
          f"{name}: spectrum differs by {difference.max() / peak:.2e} of the peak")
    strong = amplitudes[inner] > 0.01 * peak
    relative = difference[strong] / amplitudes[inner][strong]
    check(relative.max() <= TOLERANCE,
          f"{name}: spectrum bins above 1 % of the peak differ by up to {relative.max():.2e}")
    print(f"{name}: {len(result['channels'])} channels, spectrum of {channel}: "
          f"{strong.sum()} strong bins, largest difference {relative.max():.1e}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="vorna-analysis-") as work:
        check_case(args.cli, work, "two-boards", 1 << 16, "AB", "B 12", [3.5, 7.1, 11.0])
        check_case(args.cli, work, "short", 1 << 10, "AB", "A 3", [3.5, 7.1, 11.0])
        check_case(args.cli, work, "g", 1 << 15, "A", "A 5", [0.5, 1.0, 2.0],
                   'unit = "g"\nband = [5.0, 2000.0]\nblock = 4096\n[zones]\n'
                   'limits = [0.5, 1.0, 2.0]\n')
    for failure in FAILURES:
        print("FAIL", failure)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
