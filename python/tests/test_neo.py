"""velmora.neo: neo's own compliance checks, and the high-level IO's block."""

import logging

import neo
import numpy as np
import pytest
import quantities as pq
from neo.test.rawiotest import rawio_compliance as compliance

import velmora
from velmora.neo import HekaIO, HekaRawIO


# An X-Chart group that counts samples says so (test_x_chart_rates_from_the_groups_time_trace).
@pytest.mark.filterwarnings("ignore:.*one second per sample:RuntimeWarning")
def test_neo_compliance(recording_case):
    # What neo's BaseTestRawIO.test_read_all runs on each of its own test files.
    path = recording_case[0]
    reader = HekaRawIO(filename=str(path))
    assert "nb_block" not in repr(reader)
    reader.parse_header()
    assert "nb_block" in repr(reader)
    reader._repr_annotations()
    compliance.header_is_total(reader)
    compliance.count_element(reader)
    # The check reads half a second in pieces: nothing at one sample a second (an X-Chart group
    # that counts samples), which it cannot join; test_x_chart_rates_... reads those pieces.
    if min(reader.header["signal_channels"]["sampling_rate"]) >= 2:
        compliance.read_analogsignals(reader)
    compliance.read_spike_times(reader)
    compliance.read_spike_waveforms(reader)
    compliance.read_events(reader)
    compliance.has_annotations(reader)
    level = logging.getLogger().getEffectiveLevel()
    logging.getLogger().setLevel(logging.INFO)
    compliance.benchmark_speed_read_signals(reader)
    logging.getLogger().setLevel(level)
    reader.close()


# An X-Chart group that counts samples says so (test_x_chart_rates_from_the_groups_time_trace).
@pytest.mark.filterwarnings("ignore:.*one second per sample:RuntimeWarning")
def test_segments_streams_and_si_values(recording_case):
    path = recording_case[0]
    reader = HekaRawIO(filename=str(path))
    reader.parse_header()
    with velmora.open(path) as rec:
        sweeps = list(rec.sweeps())
        assert reader.block_count() == 1 and reader.segment_count(0) == len(sweeps)
        streams = reader.header["signal_streams"]
        channels = reader.header["signal_channels"]
        tick = 1.0  # X-Chart's groups whose time trace does not tick evenly count samples
        found = 0
        for seg, sweep in enumerate(sweeps):
            assert reader.segment_t_start(0, seg) == pytest.approx(sweep.seconds)
            for trace in sweep.traces:
                # The stream of the trace: its label, role, rate and unit.
                matches = [i for i in range(len(streams))
                           if reader.get_signal_size(0, seg, i) == len(trace)
                           and channels[i]["units"] == trace.unit
                           and channels[i]["sampling_rate"] == pytest.approx(1 / (trace.dt or tick), rel=1e-4)
                           and streams[i]["name"].startswith(trace.label)]
                assert matches, trace
                i = matches[0]
                raw = reader.get_analogsignal_chunk(0, seg, None, None, i)
                assert raw.shape == (len(trace), 1)
                si = reader.rescale_signal_raw_to_float(raw, dtype="float64", stream_index=i)
                np.testing.assert_allclose(si[:, 0], trace.data(), rtol=1e-12, equal_nan=True)
                assert reader.get_signal_t_start(0, seg, i) == pytest.approx(sweep.seconds + trace.t0)
                assert reader.segment_t_stop(0, seg) >= reader.get_signal_t_start(0, seg, i) + (
                    len(trace) * (trace.dt or tick)) * (1 - 1e-6)
                found += 1
        assert found == sum(len(s.traces) for s in sweeps)
    reader.close()


def test_x_chart_rates_from_the_groups_time_trace(recordings):
    reader = HekaRawIO(filename=str(recordings / "xchart_demo.tree"))
    reader.parse_header()
    rates = reader.header["signal_channels"]["sampling_rate"]
    assert rates == pytest.approx([100.0] * len(rates), rel=1e-6)
    assert not any("time_base" in s for seg in reader.raw_annotations["blocks"][0]["segments"]
                   for s in seg["signals"])
    reader.close()
    # Group 1's t pauses, group 2 has none: neither has a rate, both count samples and say so.
    uneven = HekaRawIO(filename=str(recordings / "xchart_uneven.tree"))
    with pytest.warns(RuntimeWarning) as caught:
        uneven.parse_header()
    said = [str(w.message) for w in caught]
    assert len(said) == 2, said
    assert "group 1: its time trace t does not tick evenly" in said[0]
    assert "group 2: it has no time trace t" in said[1]
    assert all("one second per sample" in m for m in said)
    assert list(uneven.header["signal_channels"]["sampling_rate"]) == [1.0] * 3  # I-mon, V-mon, t
    for seg in uneven.raw_annotations["blocks"][0]["segments"]:
        assert {s.get("time_base") for s in seg["signals"] if "label" in s} == {"sample numbers"}
    # The times of group 1's samples are its signal t.
    t = next(i for i, s in enumerate(uneven.header["signal_streams"]) if s["name"] == "t")
    times = uneven.rescale_signal_raw_to_float(uneven.get_analogsignal_chunk(0, 0, None, None, t),
                                               dtype="float64", stream_index=t)[:, 0]
    assert np.diff(times)[31] == pytest.approx(2.51, rel=1e-5)
    for seg in range(uneven.segment_count(0)):
        for i in range(len(uneven.header["signal_streams"])):
            whole = uneven.get_analogsignal_chunk(0, seg, None, None, i)
            pieces = [uneven.get_analogsignal_chunk(0, seg, k, min(k + 10, len(whole)), i)
                      for k in range(0, len(whole), 10)]
            np.testing.assert_array_equal(np.concatenate(pieces or [whole]), whole)
    uneven.close()


def test_integers_with_gain_where_the_file_stores_them_alike(recordings):
    reader = HekaRawIO(filename=str(recordings / "uniform.dat"))
    reader.parse_header()
    channels = reader.header["signal_channels"]
    assert list(channels["name"]) == ["Imon-1", "Vmon-1"]
    assert list(channels["dtype"]) == ["<i2", "<i2"]
    assert channels["gain"][0] == pytest.approx(3.125e-13) and channels["offset"][0] == 0
    raw = reader.get_analogsignal_chunk(0, 1, 0, 10, 0)
    assert raw.dtype == np.int16
    # The demo's Imon-1 is int16 in some series and int32 or float in others: one gain cannot
    # hold them, so its values come converted.
    demo = HekaRawIO(filename=str(recordings / "demo.dat"))
    demo.parse_header()
    imon = demo.header["signal_channels"][0]
    assert (imon["name"], imon["dtype"], imon["gain"]) == ("Imon-1", "<f8", 1.0)
    reader.close()
    demo.close()


def test_a_stream_missing_from_a_segment_is_empty(recordings):
    # The demo's sine series samples at another rate: its streams have nothing in other sweeps.
    reader = HekaRawIO(filename=str(recordings / "demo.dat"))
    reader.parse_header()
    rates = reader.header["signal_channels"]["sampling_rate"]
    assert len(set(rates)) == 2
    fast = int(np.argmax(rates))
    assert reader.get_signal_size(0, 0, fast) == 0
    assert reader.get_analogsignal_chunk(0, 0, None, None, fast).shape == (0, 1)
    reader.close()


def test_annotations_from_the_metadata(recordings):
    reader = HekaRawIO(filename=str(recordings / "demo.dat"))
    reader.parse_header()
    block = reader.raw_annotations["blocks"][0]
    assert block["family"] == "PatchMaster" and block["rec_datetime"] is not None
    segment = block["segments"][0]
    assert (segment["group"], segment["series"], segment["sweep"]) == (1, 1, 1)
    assert segment["protocol"] == "IV" and segment["series_label"] == "IV"
    signal = segment["signals"][0]
    assert signal["label"] == "Imon-1" and signal["Data points"] > 0
    assert signal["Holding"] == pytest.approx(-0.07)
    reader.close()


@pytest.mark.parametrize("lazy", [False, True])
def test_heka_io_reads_a_block(recordings, lazy):
    io = HekaIO(str(recordings / "demo.dat"))
    block = io.read_block(lazy=lazy)
    assert isinstance(block, neo.Block)
    with velmora.open(recordings / "demo.dat") as rec:
        sweeps = list(rec.sweeps())
        assert len(block.segments) == len(sweeps)
        segment = block.segments[3]
        sweep = sweeps[3]
        assert segment.name == "1/1/4" and segment.rec_datetime == sweep.time
        signals = [s.load() if lazy else s for s in segment.analogsignals]
        # The streams of the sine series' rate are empty in this sweep.
        by_name = {s.name: s for s in signals if len(s)}
        assert sorted(by_name) == ["Imon-1", "Vmon-1"]
        current = sweep.traces[0]
        sig = by_name["Imon-1"]
        assert sig.units == pq.A
        assert float(sig.sampling_rate.rescale("Hz")) == pytest.approx(1 / current.dt)
        np.testing.assert_allclose(sig.magnitude[:, 0], current.data(), rtol=1e-6)
        assert float(sig.t_start.rescale("s")) == pytest.approx(sweep.seconds + current.t0)
    io.close()
