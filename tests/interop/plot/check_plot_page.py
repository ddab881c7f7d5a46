#!/usr/bin/python3
"""Draws one plot page of vorna-cli in headless Chromium and checks what the
charting library drew: no console error, the sixteen channel traces, and the
tachometer marks only inside the window. Keeps a screenshot of the page.

A two-side file with two tachometers is written with h5py, as another tool
would; window 1 is the samples [1024, 2048).
"""
import argparse
import html
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

import h5py
import numpy as np

RATE = 26367
SAMPLES = 4096
WINDOW = 1
A, B = WINDOW * 1024, WINDOW * 1024 + 1024
# tachometer index -> (unit, sensor, name, starts, starts marked in window 1)
TACHOMETERS = {
    0: ("A", "1", "Коленвал 1", [1019, 1024, 1025, 1500, 2047, 2048, 3000], [1025, 1500, 2047]),
    2: ("B", "3", "Распредвал 1", [900, 1536], [1536]),
}

# Runs before the page's own scripts: records every error the page meets and,
# once it has loaded, what the library holds and drew.
PROBE = """<script>
window.__errors = [];
const __error = console.error.bind(console);
console.error = function (...args) { window.__errors.push(args.map(String).join(' ')); __error(...args); };
window.addEventListener('error', function (e) {
  window.__errors.push(e.message || ('cannot load ' + (e.target && (e.target.src || e.target.href))));
}, true);
window.addEventListener('unhandledrejection', function (e) { window.__errors.push(String(e.reason)); });
window.addEventListener('load', function () { setTimeout(function () {
  const gd = document.querySelector('.plotly-graph-div');
  const report = {errors: window.__errors, plotly: typeof Plotly !== 'undefined'};
  if (gd && gd.data) {
    report.traces = gd.data.map(t => ({name: t.name, x: Array.from(t.x), xaxis: t.xaxis || 'x',
                                       dash: t.line ? t.line.dash : null,
                                       showlegend: t.showlegend !== false}));
    report.drawn = gd.querySelectorAll('g.trace.scatter').length;
    report.legend = Array.from(gd.querySelectorAll('.legend .traces .legendtext')).map(e => e.textContent);
    report.titles = Array.from(gd.querySelectorAll('.annotation-text')).map(e => e.textContent);
    report.modebar = !!gd.querySelector('.modebar');
    report.buttons = Array.from(gd.querySelectorAll('.modebar-btn')).map(e => e.getAttribute('data-title'));
    report.logo = !!gd.querySelector('.modebar-btn--logo');
    report.size = [window.innerWidth, window.innerHeight, gd._fullLayout.width, gd._fullLayout.height];
  }
  const pre = document.createElement('pre');
  pre.id = 'vorna-probe';
  pre.textContent = JSON.stringify(report);
  document.body.appendChild(pre);
}, 0); });
</script>"""


def write_file(path):
    with h5py.File(path, "w") as f:
        f.attrs["type"] = "vorna_locomotive"
        f.attrs["version"] = "1.0"
        f.attrs["datetime"] = "2024-03-05T14:07:33"
        f.attrs["number_of_samples"] = np.int64(SAMPLES)
        paths = ["", "", "", ""]
        t = np.arange(SAMPLES) / RATE
        for side, unit in enumerate("AB"):
            group = f.create_group(f"units/{unit}")
            group.attrs["name"] = unit
            group.attrs["type"] = "unit"
            for channel in range(8):
                sensor = group.create_group(f"sensors/{channel + 1}")
                sensor.attrs["name"] = str(channel + 1)
                sensor.attrs["type"] = "sensor"
                sensor.attrs["sample_rate"] = np.int64(RATE)
                n = side * 8 + channel + 1
                values = (n * 0.1 * np.sin(2 * math.pi * (40 + 10 * n) * t)).astype("<f4")
                sensor.create_dataset("vibration", data=values)
        for index, (unit, sensor, name, starts, _) in TACHOMETERS.items():
            rows = np.array([[s, 3] for s in starts], dtype="<u4")
            dataset = f.create_dataset(f"units/{unit}/sensors/{sensor}/tachometer", data=rows)
            dataset.attrs["name"] = name
            dataset.attrs["sample_rate"] = np.int64(RATE)
            paths[index] = dataset.name
        f.attrs.create("tachometers", paths, dtype=h5py.string_dtype())


def chromium(binary, profile, *args):
    command = [binary, "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
               "--no-first-run", f"--user-data-dir={profile}", *args]
    return subprocess.run(command, capture_output=True, text=True, timeout=120)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--chromium", required=True)
    parser.add_argument("--page", choices=["grid", "pair"], required=True)
    parser.add_argument("--artefacts", required=True)
    options = parser.parse_args()
    options.cli = os.path.abspath(options.cli)

    failures = []

    def check(condition, message):
        if not condition:
            failures.append(message)

    work = tempfile.mkdtemp(prefix="vorna-plot-")
    try:
        measurement = os.path.join(work, "two sides.h5")
        write_file(measurement)
        out = os.path.join(work, "pages")
        env = dict(os.environ)
        env.pop("VORNA_ROOT", None)  # the pages come from the built application root
        cli = subprocess.run([options.cli, "plot", measurement, "--window", str(WINDOW),
                              "--out", out], cwd=work, env=env, capture_output=True,
                             text=True, timeout=120)
        if cli.returncode != 0:
            print(f"vorna-cli plot failed ({cli.returncode}):\n{cli.stderr}", file=sys.stderr)
            return 1
        page = os.path.join(out, f"{options.page}.html")
        text = open(page, encoding="utf-8").read()
        probe = os.path.join(out, f"{options.page}.probe.html")
        with open(probe, "w", encoding="utf-8") as f:
            f.write(text.replace("<head>", "<head>" + PROBE, 1))

        profile = os.path.join(work, "profile")
        dump = chromium(options.chromium, profile, "--virtual-time-budget=20000",
                        "--window-size=1280,1600", "--dump-dom", "file://" + probe)
        found = re.search(r'<pre id="vorna-probe">(.*?)</pre>', dump.stdout, re.S)
        if not found:
            print(f"no probe result; chromium said:\n{dump.stderr[-3000:]}", file=sys.stderr)
            return 1
        report = json.loads(html.unescape(found.group(1)))
        print(json.dumps({k: v for k, v in report.items() if k != "traces"}, ensure_ascii=False))

        check(report["plotly"], "the charting library did not load")
        check(report["errors"] == [], f"console errors: {report['errors']}")
        traces = report.get("traces", [])
        channels = [t for t in traces if t["dash"] is None]
        marks = [t for t in traces if t["dash"] == "dash"]
        names = [f"A {n}" for n in range(1, 9)] + [f"B {n}" for n in range(9, 17)]
        check([t["name"] for t in channels] == names,
              f"channel traces: {[t['name'] for t in channels]}")
        check(len(channels) + len(marks) == len(traces), "traces that are neither channels nor marks")
        check(report.get("drawn") == len(traces),
              f"{report.get('drawn')} traces drawn of {len(traces)}")

        # Each cell of a side: the marks of both tachometers at the expected places.
        cells = sorted({t["xaxis"] for t in channels})
        check(len(cells) == (16 if options.page == "grid" else 2), f"cells: {cells}")
        for index, (_, _, name, _, marked) in TACHOMETERS.items():
            expected = sorted(s / RATE for s in marked)
            for cell in cells:
                xs = sorted(t["x"][0] for t in marks if t["name"] == name and t["xaxis"] == cell)
                check(len(xs) == len(expected) and all(abs(x - e) < 1e-12 for x, e in zip(xs, expected)),
                      f"{name} in {cell}: {xs}, expected {expected}")
        check(all(A / RATE < t["x"][0] < B / RATE for t in marks), "a mark outside the window")
        check(report.get("legend") == names + ["Коленвал 1", "Распредвал 1"],
              f"legend: {report.get('legend')}")
        check(report.get("titles") == ["A", "B"], f"titles: {report.get('titles')}")
        buttons = report.get("buttons") or []
        check(report.get("modebar") and buttons and not report.get("logo")
              and not any("png" in (b or "").lower() for b in buttons),
              f"tool bar: shown, without the image button and the logo: {buttons}")

        os.makedirs(options.artefacts, exist_ok=True)
        screenshot = os.path.join(options.artefacts, f"{options.page}.png")
        if os.path.exists(screenshot):
            os.remove(screenshot)
        size = "1280,1600" if options.page == "grid" else "1280,800"
        shot = chromium(options.chromium, profile, "--virtual-time-budget=20000",
                        f"--window-size={size}", f"--screenshot={screenshot}", "file://" + page)
        check(shot.returncode == 0 and os.path.getsize(screenshot) > 20000,
              f"no screenshot: {shot.stderr[-2000:]}")
        shutil.copy(page, os.path.join(options.artefacts, f"{options.page}.html"))
        print(f"screenshot: {screenshot}")
    finally:
        shutil.rmtree(work, ignore_errors=True)

    for failure in failures:
        print("FAILED: " + failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
