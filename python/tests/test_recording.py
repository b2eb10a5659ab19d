"""velmora.open: the tree, the samples and the metadata, against what the module loads."""

import datetime
import gc
import os
import threading

import numpy as np
import pytest

import velmora

from conftest import on_threads


def note_fields(note):
    """The (key, text) pairs of a wave note's "key: value;" lines."""
    fields = []
    for line in note.split("\r"):
        key, sep, rest = line.partition(": ")
        if sep and rest.endswith(";"):
            fields.append((key, rest[:-1]))
    return fields


def igor_waves(path, family, rec):
    """The module's double-precision waves of every trace, in tree order."""
    if family == "X-Chart":
        waves = []
        for group in rec.groups:
            waves += list(velmora.load_igor(path, f"/A/G={group.number}").values())
        return waves
    flags = "/X/L/S/F" if family == "PULSE" else "/X"
    return list(velmora.load_igor(path, flags).values())


def expected_name(trace, family):
    g, s, w, t = trace._where
    if family == "PatchMaster":
        return f"P_{g}_{s}_{w:03}_{t}_"
    if family == "X-Chart":
        return "XC_"
    suffix = {"data": "", "leak": "_leak", "second": "_2nd", "fura": f"_F{trace.fura_index}"}
    return f"P_{g}_{s}_{w:03}{suffix[trace.role]}"


def test_every_trace_as_the_module_loads_it(recording_case):
    path, family, order = recording_case
    with velmora.open(path) as rec:
        assert (rec.family, rec.byte_order) == (family, order)
        traces = list(rec.traces())
        waves = igor_waves(path, family, rec)
        assert len(traces) == len(waves) > 0
        # X-Chart: the module's wave of each group's time trace t.
        clocks = {trace.sweep: wave for trace, wave in zip(traces, waves) if trace.label == "t"}
        for trace, wave in zip(traces, waves):
            assert wave.name.startswith(expected_name(trace, family)), (trace, wave)
            assert len(trace) == len(wave)
            assert trace.unit == wave.data_units
            values = trace.data()
            assert values.dtype == np.float64
            if family == "X-Chart":
                # X-Chart's waves have no X scaling (point numbers) and keep the stored numbers
                # of a prefixed unit ("pA": the wave's unit is "A"); data() is in SI.
                np.testing.assert_allclose(values, wave.astype(np.float64) * trace.unit_prefix, rtol=1e-12)
                # The times of the group's samples are those of its t, ticking evenly or not.
                clock = clocks.get(trace.sweep)
                assert (trace.sweep.time_trace is None) == (clock is None)
                if clock is None:
                    assert trace.dt == 0
                else:
                    step = trace.dt or 1e-2  # the writer's 10 ms, where t does not pause
                    np.testing.assert_allclose(trace.times, clock, rtol=0, atol=step * 1e-3)
            else:
                np.testing.assert_allclose(values, wave, rtol=1e-12, atol=0)
                assert trace.dt == pytest.approx(wave.dx, rel=1e-12)
                assert trace.t0 == pytest.approx(wave.x0, abs=1e-12)
            if trace.role == "data" and family != "X-Chart":
                assert [(f.key, f.text) for f in trace.meta_fields] == note_fields(wave.note)


def test_typed_metadata(recordings):
    with velmora.open(recordings / "demo.dat") as rec:
        trace = rec.groups[0].series[0].sweeps[1].traces[0]
        meta = trace.meta
        assert meta["Data points"] == len(trace)
        assert isinstance(meta["Data points"], int)
        fields = {f.key: f for f in trace.meta_fields}
        holding = fields["Holding"]
        assert holding.unit == "V" and holding.value == pytest.approx(-0.07)
        assert holding.text == "-70 mV"
        assert isinstance(meta["Comment"], str)
        for f in trace.meta_fields:
            assert isinstance(f.value, (int, float, str, type(None)))
            assert f.unit == "" or isinstance(f.value, float)


def test_tree_and_times(recordings):
    with velmora.open(recordings / "demo.dat") as rec:
        assert [len(g.series) for g in rec.groups] == [3, 2]
        series = rec.groups[0].series[0]
        assert (series.number, series.label, series.protocol) == (1, "IV", "IV")
        assert series.comment == "steps from -80 mV by 10 mV"
        assert len(series.sweeps) == 10 and len(series) == 10
        assert isinstance(rec.start_time, datetime.datetime)
        first, second = series.sweeps[0], series.sweeps[1]
        assert series.start_time == first.time
        assert second.time - first.time == datetime.timedelta(seconds=2)
        assert second.seconds - first.seconds == pytest.approx(2.0)
        assert [t.label for t in first.traces] == ["Imon-1", "Vmon-1"]
        assert [t.clamp for t in first.traces] == ["voltage clamp"] * 2
        meta = series.meta
        assert meta["label"] == "IV" and meta["sweeps"] == 10
        assert meta["amplifier_holding"] == pytest.approx(-0.07)  # V, voltage clamp
        assert first.traces[0].amplifier["clamp"] == "voltage clamp"
        assert [g.number for g in rec] == [1, 2]
        assert sum(1 for _ in rec.traces()) == sum(len(w.traces) for w in rec.sweeps())


def test_reprs_say_what_a_thing_is(recordings):
    with velmora.open(recordings / "demo.dat") as rec:
        assert repr(rec).startswith("<velmora.Recording 'demo.dat': PatchMaster")
        assert "2 groups" in repr(rec) and "little-endian" in repr(rec)
        group = rec.groups[0]
        assert repr(group) == "<velmora.Group 1 'Cell 1': 3 series>"
        assert repr(group.series[0]) == "<velmora.Series 1/1 'IV': 10 sweeps, protocol 'IV'>"
        assert repr(group.series[0].sweeps[2]) == "<velmora.Sweep 1/1/3: 2 traces>"
        trace = group.series[0].sweeps[2].traces[0]
        assert repr(trace).startswith("<velmora.Trace 1/1/3/1 'Imon-1': ")
        assert f"{len(trace)} points, A" in repr(trace)
    assert repr(rec) == "<velmora.Recording (closed)>"


@pytest.mark.parametrize("start, stop", [(None, None), (10, 20), (-5, None), (0, 0), (700, 5000),
                                         (None, -1)])
def test_data_slices_like_a_sequence(recordings, start, stop):
    with velmora.open(recordings / "demo.dat") as rec:
        trace = rec.groups[0].series[0].sweeps[0].traces[0]
        whole = trace.data()
        np.testing.assert_array_equal(trace.data(start=start, stop=stop), whole[start:stop])
        raw, scale, offset = trace.raw(start, stop)
        assert raw.dtype == trace.format
        np.testing.assert_allclose(raw.astype(np.float64) * scale + offset, whole[start:stop],
                                   rtol=1e-12)


def test_raw_is_the_stored_format_in_machine_order(recordings):
    formats = set()
    for name in ("demo.dat", "demo_big.dat"):
        with velmora.open(recordings / name) as rec:
            for trace in rec.traces():
                raw, scale, offset = trace.raw()
                assert raw.dtype == trace.format and raw.dtype.isnative
                np.testing.assert_allclose(raw.astype(np.float64) * scale + offset, trace.data(),
                                           rtol=1e-12)
                formats.add(raw.dtype.name)
    # The demo stores all four sample formats.
    assert formats == {"int16", "int32", "float32", "float64"}


def test_raw_views_the_mapped_file_where_it_can(recordings):
    """A trace stored as one run in the machine's byte order comes as a read-only view of the
    data file that keeps the mapping alive after the recording is closed; others as copies."""
    kept, kinds = [], set()
    for name in ("demo.dat", "interleaved.dat", "demo_pulse.dat", "demo_pulse_le.dat",
                 "xchart_demo.tree"):
        rec = velmora.open(recordings / name)
        for trace in rec.traces():
            raw, scale, offset = trace.raw()
            view = not raw.flags.writeable
            kinds.add((rec.family, trace.sample_byte_order, view))
            if trace.sample_byte_order == "big":
                assert not view, trace
            if view:
                assert not raw.flags.owndata and raw.base is not None
                part = trace.raw(2, 7)[0]
                assert not part.flags.writeable and np.shares_memory(part, raw)
                with pytest.raises(ValueError, match="read-only"):
                    raw[0] = 0
            values = trace.data()
            stored = np.isfinite(values)  # X-Chart's gaps are NaN only after conversion
            np.testing.assert_allclose(raw[stored].astype(np.float64) * scale + offset,
                                       values[stored], rtol=1e-12)
            kept.append((raw, raw.copy()))
        rec.close()
        del rec
    # PatchMaster's interleaved traces are copied; every family has views.
    assert ("PatchMaster", "little", False) in kinds
    assert {f for f, _, view in kinds if view} == {"PatchMaster", "PULSE", "X-Chart"}
    gc.collect()
    for raw, copy in kept:
        np.testing.assert_array_equal(raw.view(np.uint8), copy.view(np.uint8))


def test_raw_views_taken_on_several_threads_at_once(recordings):
    with velmora.open(recordings / "demo.dat") as rec:
        traces = list(rec.traces())
        expected = [t.raw()[0].copy() for t in traces]
    with velmora.open(recordings / "demo.dat") as rec:
        traces = list(rec.traces())
        results, errors = on_threads(lambda: [t.raw()[0] for t in traces])
    assert not errors and len(results) == 4
    for arrays in results:
        for got, want in zip(arrays, expected):
            np.testing.assert_array_equal(got, want)


def test_single_precision(recordings):
    with velmora.open(recordings / "demo_pulse.dat") as rec:
        for trace in rec.traces():
            y32 = trace.data(np.float32)
            assert y32.dtype == np.float32
            np.testing.assert_allclose(y32, trace.data().astype(np.float32), rtol=1e-6)
            np.testing.assert_allclose(np.asarray(trace), trace.data())
        with pytest.raises(TypeError, match="float64 or float32"):
            trace.data(np.int16)


def test_x_chart_gaps_are_nan_and_prefixes_si(recordings):
    with velmora.open(recordings / "xchart_demo.tree") as rec:
        imon, vmon, t = rec.groups[0].series[0].sweeps[0].traces
        assert vmon.gaps_are_nan
        values = vmon.data()
        assert np.isnan(values[10]) and np.isfinite(np.delete(values, 10)).all()
        # The writer's traces: I-mon in pA from -20, V-mon in mV from -70, t in s.
        assert [(x.unit, x.unit_prefix) for x in (imon, vmon, t)] == [("A", 1e-12), ("V", 1e-3), ("s", 1)]
        assert values[0] == pytest.approx(-0.070) and imon.data()[0] == pytest.approx(-20e-12)
        raw, scale, offset = imon.raw()
        np.testing.assert_allclose(raw.astype(np.float64) * scale + offset, imon.data(), rtol=1e-12)


def test_x_chart_times_from_the_groups_time_trace(recordings):
    with velmora.open(recordings / "xchart_demo.tree") as rec:
        for group in rec.groups:
            sweep = group.series[0].sweeps[0]
            assert sweep.time_trace is sweep.traces[2] and sweep.time_trace.label == "t"
            for trace in sweep.traces:
                assert trace.dt == pytest.approx(0.01, rel=1e-6) and trace.t0 == 0
    with velmora.open(recordings / "xchart_uneven.tree") as rec:
        paused, timeless = (g.series[0].sweeps[0] for g in rec.groups)
        t = paused.time_trace
        assert t is paused.traces[2]
        for trace in paused.traces:
            assert trace.dt == 0
            np.testing.assert_array_equal(trace.times, t.data())
        assert np.diff(t.times)[31] == pytest.approx(2.51, rel=1e-5)
        assert timeless.time_trace is None and [x.dt for x in timeless.traces] == [0, 0]
        # Without a clock the samples are counted, never all at one time.
        for trace in timeless.traces:
            np.testing.assert_array_equal(trace.times, trace.t0 + np.arange(trace.points))
    with velmora.open(recordings / "demo.dat") as rec:
        assert rec.groups[0].series[0].sweeps[0].time_trace is None


def test_stimulus_in_si_as_the_templates(recordings):
    with velmora.open(recordings / "demo.dat") as rec:
        series = rec.groups[0].series[0]
        sweep = series.sweeps[2]
        stimuli = series.stimulus(sweep)
        by_number = series.stimulus(3)
        assert len(stimuli) == len(by_number) >= 1
        for a, b in zip(stimuli, by_number):
            np.testing.assert_array_equal(a.values, b.values)
        da0 = stimuli[0]
        assert (da0.dac, da0.unit, da0.clamp) == (0, "V", "voltage clamp")
        template = velmora.load_igor(recordings / "demo.dat", "/I/A=1/B=1/C=3/D=1")["P_1_1_3_1_DA0"]
        np.testing.assert_allclose(da0.values, template, rtol=1e-6, atol=1e-9)
        assert da0.dt == pytest.approx(template.dx)
        np.testing.assert_allclose(np.asarray(da0), da0.values)
        with pytest.raises(ValueError, match="not a sweep of"):
            rec.groups[0].series[1].stimulus(sweep)
        with pytest.raises(IndexError):
            series.stimulus(11)


def test_a_closed_recording_refuses_reads(recordings):
    rec = velmora.open(recordings / "demo.dat")
    trace = rec.groups[0].series[0].sweeps[0].traces[0]
    with rec:
        assert not rec.closed
    assert rec.closed
    with pytest.raises(ValueError, match="closed"):
        trace.data()
    with pytest.raises(ValueError, match="closed"):
        rec.family
    rec.close()  # twice is harmless


def bad_files(folder):
    """(path, what its ReadError says) of recordings that cannot be read."""
    cases = [(folder / "missing.dat", "no such file"),
             (folder / "folder.dat", "is a directory"),
             (folder / "empty.dat", "is empty"),
             (folder / "fifo.dat", "not a regular file (FIFO)"),
             (folder / "cut.dat", "cut short")]
    (folder / "folder.dat").mkdir()
    (folder / "empty.dat").write_bytes(b"")
    os.mkfifo(folder / "fifo.dat")
    return cases


def test_bad_files_raise_read_error(recordings, tmp_path):
    cases = bad_files(tmp_path)
    (tmp_path / "cut.dat").write_bytes((recordings / "demo.dat").read_bytes()[:100])
    for path, reason in cases:
        with pytest.raises(velmora.ReadError) as caught:
            velmora.open(path)
        error = caught.value
        assert isinstance(error, OSError) and error.code > 0
        assert str(error).startswith(f"{path}:") and reason in str(error), str(error)


def test_open_takes_paths_bytes_and_path_likes(recordings):
    for path in (recordings / "demo.dat", str(recordings / "demo.dat"),
                 os.fsencode(recordings / "demo.dat")):
        with velmora.open(path) as rec:
            assert rec.path.endswith("demo.dat")
    with pytest.raises(TypeError):
        velmora.open(42)


def read_all(rec):
    return [trace.data() for trace in rec.traces()]


def test_one_recording_read_from_several_threads(recordings):
    with velmora.open(recordings / "demo.dat") as pm, velmora.open(recordings / "demo_pulse.dat") as pulse:
        expected = [read_all(pm), read_all(pulse)]
        results, errors = [], []

        def work(k):
            try:
                for _ in range(5):
                    results.append((k % 2, read_all((pm, pulse)[k % 2])))
            except Exception as e:  # reported below
                errors.append(e)

        threads = [threading.Thread(target=work, args=(k,)) for k in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        assert not errors and len(results) == 40
        for which, arrays in results:
            for got, want in zip(arrays, expected[which]):
                np.testing.assert_array_equal(got, want)


def test_close_while_threads_read(recordings):
    rec = velmora.open(recordings / "demo.dat")
    traces = list(rec.traces())
    outcomes = []
    started = threading.Barrier(5)

    def work():
        started.wait()
        try:
            while True:
                for trace in traces:
                    trace.data()
        except ValueError as e:
            outcomes.append(str(e))

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    started.wait()
    rec.close()
    for t in threads:
        t.join(timeout=30)
    assert outcomes == ["I/O operation on a closed recording"] * 4


def test_help_and_docstrings():
    for thing in (velmora, velmora.open, velmora.Recording, velmora.Trace, velmora.Trace.data,
                  velmora.Trace.raw, velmora.Series.stimulus, velmora.load_igor, velmora.ReadError):
        assert thing.__doc__ and len(thing.__doc__) > 20, thing
    assert issubclass(velmora.ReadError, OSError)


# /X: the module analyses double-precision waves as the library analyses its samples.
@pytest.mark.parametrize("name, where, flags", [
    ("demo.dat", (1, 3, 1, 1), "/X/G/A=1/B=3/C=1/D=1"),
    ("demo_pulse_le.dat", (2, 1, 1, 1), "/X/G/A=2/B=1/C=1"),
])
def test_lock_in_as_the_module_computes_it(recordings, name, where, flags):
    waves = velmora.load_igor(recordings / name, flags)
    cm, gs, gm = (next(w for k, w in waves.items() if k.endswith(suffix)) for suffix in ("_Cm", "_Gs", "_Gm"))
    g, s, w, t = where
    with velmora.open(recordings / name) as rec:
        result = rec.groups[g - 1].series[s - 1].sweeps[w - 1].traces[t - 1].lock_in()
        for ours, theirs in ((result.cm, cm), (result.gs, gs), (result.gm, gm)):
            np.testing.assert_allclose(ours, theirs, rtol=1e-6, equal_nan=True)
        assert (result.x0, result.dt) == (pytest.approx(cm.x0), pytest.approx(cm.dx))
        assert np.isfinite(result.avg_cm) and result.segments >= 1
        assert "cycles of" in repr(result)
        with pytest.raises(ValueError, match="no sine-wave segments"):
            rec.groups[0].series[0].sweeps[0].traces[0].lock_in()


def test_a_missing_data_file_is_said(recordings, tmp_path):
    # An X-Chart tree without its .grp still opens (as vlm_LoadXChart reads it), but says so.
    (tmp_path / "alone.tree").write_bytes((recordings / "xchart_demo.tree").read_bytes())
    with pytest.warns(RuntimeWarning, match="alone.grp: no such file"):
        rec = velmora.open(tmp_path / "alone.tree")
    with rec:
        assert len(rec.groups) == 2 and list(rec.traces()) == []
