#!/usr/bin/python3
"""Compares an NWB file with the waves the Igor loaders made of the same recording, read as a
pynwb user would read them (h5py, data * conversion + offset, starting_time and rate or
timestamps, unit).

usage: compare_igor.py FILE.nwb INDEX VALUES FAMILY

INDEX has one line per wave (folder, name, x0, dx, data unit as Windows-1252 hex, points,
first value); VALUES the waves' values as little-endian float64, one after the other. FAMILY is
patchmaster, pulse or xchart. Prints "compared N waves" and exits 0, or names every difference
and exits 1.
"""
import re
import sys

import h5py
import numpy as np

UNITS = {"A": "amperes", "V": "volts", "F": "farads", "S": "siemens"}


def text(v):
    return v.decode("utf-8") if isinstance(v, bytes) else str(v)


def nwb_name(family, folder, name):
    """The path of the series the writer made of an Igor wave."""
    if family == "xchart":
        group = re.match(r"grp(\d+)", folder)
        return "acquisition/XC_%s_%s" % (group.group(1) if group else "1", name[len("XC_"):])
    if re.search(r"_(Cm|Gs|Gm)$", name):
        return "processing/lockin/" + name
    m = re.match(r"^(P_\d+_\d+)_(\d+)_(\d+)_(DA\d+|Stim\d|StimDA|DigOut|DigO_\d+)$", name)
    if m:  # a PatchMaster template: its sweep number gets three digits, as the traces have
        return "stimulus/presentation/%s_%03d_%s_%s" % (m.group(1), int(m.group(2)), m.group(3), m.group(4))
    if name.endswith("_stim"):
        return "stimulus/presentation/" + name
    return "acquisition/" + name


def series_times(s, points):
    """The time of each sample of a series in s from the session's start, as pynwb gives it."""
    if "timestamps" in s:
        return s["timestamps"][()]
    start = s["starting_time"]
    return float(start[()]) + np.arange(points) / float(start.attrs["rate"])


def xchart_times(problems, path, s, points, t, starts):
    """An X-Chart series' times are those of its group's time trace t (Igor's wave of it) from
    the group's start, one start for every series of the group; without t, sample numbers."""
    if t is None:
        rate = float(s["starting_time"].attrs["rate"]) if "starting_time" in s else None
        if rate != 1.0:
            problems.append("%s: rate %r for sample numbers" % (path, rate))
        return
    times = series_times(s, points)
    if len(t) != len(times):
        problems.append("%s: %d times, its group's t %d" % (path, len(times), len(t)))
        return
    # t holds float32 numbers, and a series of even ticks a grid within a thousandth of a step.
    step = (t[-1] - t[0]) / max(len(t) - 1, 1) if len(t) else 0.0
    tol = 4 * float(np.spacing(np.float32(np.nanmax(np.abs(t))))) + abs(step) / 1000 if len(t) else 0.0
    start = times - t
    group = path.split("_")[1]
    first = starts.setdefault(group, start[0] if len(start) else 0.0)
    if not np.allclose(start, first, rtol=0, atol=tol, equal_nan=True):
        i = int(np.nonzero(~np.isclose(start, first, rtol=0, atol=tol, equal_nan=True))[0][0])
        problems.append("%s: [%d] at %r s, its group's t %r after %r" % (path, i, times[i], t[i], first))


def main(nwb, index, values, family):
    raw = np.fromfile(values, dtype="<f8")
    problems, compared, at, seen = [], 0, 0, set()
    waves = []
    for line in open(index, encoding="ascii"):
        folder, name, x0, dx, unit_hex, points = line.rstrip("\n").split("\t")
        points = int(points)
        waves.append((folder, name, x0, dx, unit_hex, points, raw[at:at + points]))
        at += points
    # X-Chart: each group's time trace, the wave XC_t of its folder.
    group_times = {folder: igor for folder, name, _, _, _, _, igor in waves if name == "XC_t"}
    group_starts = {}
    with h5py.File(nwb, "r") as f:
        for folder, name, x0, dx, unit_hex, points, igor in waves:
            path = nwb_name(family, folder, name)
            if path not in f:
                problems.append("%s: no series %s" % (name, path))
                continue
            seen.add(path)
            s = f[path]
            kind = text(s.attrs["neurodata_type"])
            d = s["data"]
            conversion = float(d.attrs["conversion"])
            offset = float(d.attrs["offset"])
            unit = bytes.fromhex(unit_hex).decode("cp1252")
            data = d[()].astype(np.float64)
            if family == "xchart":
                # The Igor waves keep the numbers of the prefixed unit ("mV" numbers as "V").
                got = data
                want_unit = UNITS.get(unit, unit)
            else:
                got = data * conversion + offset
                want_unit = UNITS.get(unit, unit)
            if text(d.attrs["unit"]) != want_unit:
                problems.append("%s: unit %r, Igor %r" % (path, text(d.attrs["unit"]), unit))
            if len(got) != points:
                problems.append("%s: %d samples, Igor %d" % (path, len(got), points))
                continue
            if kind != "CurrentClampStimulusSeries":  # the templates keep stored nA numbers
                # Igor analyses its single-precision waves, the writer the stored samples.
                tol = 1e-5 if "lockin" in path else 2e-6
                close = np.isclose(got, igor, rtol=tol, atol=1e-30, equal_nan=True)
                if not close.all():
                    i = int(np.nonzero(~close)[0][0])
                    problems.append("%s: [%d] is %r, Igor %r" % (path, i, got[i], igor[i]))
            if family == "xchart":
                t = group_times.get(folder)
                if t is not None:  # in the unit of t's data, seconds with a prefix
                    t = t * float(f[nwb_name(family, folder, "XC_t")]["data"].attrs["conversion"])
                xchart_times(problems, path, s, points, t, group_starts)
            else:
                rate = float(s["starting_time"].attrs["rate"])
                start = float(s["starting_time"][()])
                if not np.isclose(rate, 1.0 / float(dx), rtol=1e-9):
                    problems.append("%s: rate %r, Igor step %s" % (path, rate, dx))
                if not abs(start - float(x0)) < 1e-9:
                    problems.append("%s: starting_time %r, Igor x0 %s" % (path, start, x0))
            compared += 1
        # Every recorded trace is a wave of the Igor load, and the other way round.
        for name in f["acquisition"]:
            if "acquisition/" + name not in seen:
                problems.append("acquisition/%s: no Igor wave of it" % name)
    for p in problems:
        print(p)
    print("compared %d waves" % compared)
    return 1 if problems or compared == 0 else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:5]))
