"""HEKA recordings in neo: HekaRawIO (neo.rawio) and HekaIO (neo.io), over velmora's reader.

    from velmora.neo import HekaIO
    block = HekaIO("cell3.dat").read_block()

One block per file; one segment per sweep, in tree order (group, series, sweep); one signal
stream per trace label and sampling rate, of one channel. Signals come as the file's own
integers with gain and offset, so that neo's rescale_signal_raw_to_float gives SI values; a
stream whose traces are not stored alike in every sweep (another gain, say) comes as float64
values with gain 1. Segment times are seconds from the recording's start. X-Chart's traces take
the step of their group's time trace "t" when it ticks evenly (velmora's dt). A group whose "t"
does not tick evenly, or that has none, has times no sampling rate can give: its signals count
one second per point, as their Igor waves count points, with a RuntimeWarning and the annotation
time_base="sample numbers"; the times of its samples are the signal "t" itself. Annotations hold
the recording's, the sweep's and each trace's typed metadata.
"""

from __future__ import annotations

import math
import os
import warnings
from typing import Any, Dict, List, Optional, Tuple

import numpy as np
from neo.io.basefromrawio import BaseFromRaw
from neo.rawio.baserawio import (BaseRawIO, _event_channel_dtype, _signal_channel_dtype,
                                 _signal_stream_dtype, _spike_channel_dtype)

import velmora

__all__ = ["HekaRawIO", "HekaIO"]


class _Stream:
    """The traces of one label (and role, and rate, and unit) across the sweeps."""

    def __init__(self, name: str, dt: float, unit: str) -> None:
        self.name = name
        self.dt = dt
        self.unit = unit
        self.traces: Dict[int, velmora.Trace] = {}  # segment index -> trace
        self.raw = True  # stored alike everywhere: the file's integers with one gain

    def settle(self) -> None:
        first = next(iter(self.traces.values()))
        alike = all((t.format, t.scale, t.offset) == (first.format, first.scale, first.offset)
                    for t in self.traces.values())
        # X-Chart's gap samples are NaN only after conversion.
        self.raw = alike and not any(t.gaps_are_nan for t in self.traces.values())
        self.dtype = first.format if self.raw else np.dtype(np.float64)
        self.gain = first.scale if self.raw else 1.0
        self.offset = first.offset if self.raw else 0.0


def _stream_key(trace: velmora.Trace, occurrence: int, dt: float) -> Tuple[Any, ...]:
    return (trace.label, trace.role, trace.fura_index, occurrence, dt, trace.unit)


def _stream_name(trace: velmora.Trace, occurrence: int) -> str:
    name = trace.label or f"trace {trace.number}"
    if trace.role != "data":
        name += f" ({trace.role}{trace.fura_index or ''})"
    if occurrence > 1:
        name += f" #{occurrence}"
    return name


def _interval(trace: velmora.Trace) -> float:
    """s between samples: the trace's, else one second per point (sample numbers)."""
    return trace.dt if trace.dt > 0 else 1.0


def _sample_numbered(path: str, rec: velmora.Recording, sweep: velmora.Sweep) -> bool:
    """Whether an X-Chart group's samples have no even ticks, so that its signals count points;
    said once per group."""
    if rec.family != "X-Chart" or all(t.dt > 0 for t in sweep.traces):
        return False
    why = ("its time trace t does not tick evenly (its values are the times)"
           if sweep.time_trace is not None else "it has no time trace t")
    warnings.warn(f"{path}: X-Chart group {sweep.series.group.number}: {why}; its signals "
                  "count one second per sample", RuntimeWarning, stacklevel=5)
    return True


def _finite(value: float, default: float = 0.0) -> float:
    return value if math.isfinite(value) else default


class HekaRawIO(BaseRawIO):
    """neo RawIO of a HEKA PatchMaster, PULSE or X-Chart recording (any of its files)."""

    name = "HekaRawIO"
    description = "HEKA PatchMaster, PULSE and X-Chart recordings, read by velmora"
    extensions = ["dat", "pul", "pgf", "tree", "grp"]
    rawmode = "one-file"

    def __init__(self, filename: str = "") -> None:
        BaseRawIO.__init__(self)
        self.filename = str(filename)
        self._recording: Optional[velmora.Recording] = None

    def _source_name(self) -> str:
        return self.filename

    def close(self) -> None:
        """Closes the recording's data file."""
        if self._recording is not None:
            self._recording.close()

    def _parse_header(self) -> None:
        if self._recording is not None:
            self._recording.close()
        rec = self._recording = velmora.open(self.filename)
        self._sweeps: List[velmora.Sweep] = list(rec.sweeps())
        streams: Dict[Tuple[Any, ...], _Stream] = {}
        self._counted = [_sample_numbered(self.filename, rec, sweep) for sweep in self._sweeps]
        for seg, sweep in enumerate(self._sweeps):
            seen: Dict[Tuple[Any, ...], int] = {}
            dt = {trace.number: _interval(trace) for trace in sweep.traces}
            for trace in sweep.traces:
                base = (trace.label, trace.role, trace.fura_index)
                occurrence = seen[base] = seen.get(base, 0) + 1
                key = _stream_key(trace, occurrence, dt[trace.number])
                if key not in streams:
                    streams[key] = _Stream(_stream_name(trace, occurrence), dt[trace.number],
                                           trace.unit)
                streams[key].traces[seg] = trace
        self._streams = list(streams.values())
        for stream in self._streams:
            stream.settle()

        signal_streams = np.array([(s.name, str(i)) for i, s in enumerate(self._streams)],
                                  dtype=_signal_stream_dtype)
        signal_channels = np.array(
            [(s.name, str(i), 1.0 / s.dt, s.dtype.str, s.unit, s.gain,
              s.offset, str(i)) for i, s in enumerate(self._streams)],
            dtype=_signal_channel_dtype)
        self.header = {
            "nb_block": 1,
            "nb_segment": [len(self._sweeps)],
            "signal_streams": signal_streams,
            "signal_channels": signal_channels,
            "spike_channels": np.array([], dtype=_spike_channel_dtype),
            "event_channels": np.array([], dtype=_event_channel_dtype),
        }
        self._t_starts = [_finite(sweep.seconds) for sweep in self._sweeps]
        self._t_stops = []
        for seg, sweep in enumerate(self._sweeps):
            ends = [t.t0 + t.points * _interval(t) for t in sweep.traces]
            end = self._t_starts[seg] + _finite(max(ends, default=0.0))
            if not end > self._t_starts[seg]:  # a sweep without samples still spans a moment
                end = self._t_starts[seg] + max((_interval(t) for t in sweep.traces), default=1.0)
            self._t_stops.append(end)
        self._generate_minimal_annotations()
        self._annotate()

    def _annotate(self) -> None:
        rec = self._recording
        assert rec is not None
        block = self.raw_annotations["blocks"][0]
        block.update(name=os.path.basename(rec.path), file_origin=rec.path, family=rec.family,
                     version=rec.version, byte_order=rec.byte_order)
        if rec.start_time is not None:
            block["rec_datetime"] = rec.start_time
        for seg, sweep in enumerate(self._sweeps):
            series = sweep.series
            annotations = self.raw_annotations["blocks"][0]["segments"][seg]
            annotations.update(
                name=f"{series.group.number}/{series.number}/{sweep.number}",
                group=series.group.number, group_label=series.group.label,
                series=series.number, series_label=series.label, sweep=sweep.number,
                protocol=sweep.protocol, comment=series.comment)
            if sweep.time is not None:
                annotations["rec_datetime"] = sweep.time
            for index, stream in enumerate(self._streams):
                trace = stream.traces.get(seg)
                signal = annotations["signals"][index]
                if trace is None:
                    continue
                signal.update({k: v for k, v in trace.meta.items() if v is not None})
                signal.update(trace_number=trace.number, role=trace.role, label=trace.label)
                if self._counted[seg]:
                    signal["time_base"] = "sample numbers"
                if trace.clamp is not None:
                    signal["clamp"] = trace.clamp

    def _segment_t_start(self, block_index: int, seg_index: int) -> float:
        return self._t_starts[seg_index]

    def _segment_t_stop(self, block_index: int, seg_index: int) -> float:
        return self._t_stops[seg_index]

    def _get_signal_size(self, block_index: int, seg_index: int, stream_index: int) -> int:
        trace = self._streams[stream_index].traces.get(seg_index)
        return trace.points if trace is not None else 0

    def _get_signal_t_start(self, block_index: int, seg_index: int, stream_index: int) -> float:
        trace = self._streams[stream_index].traces.get(seg_index)
        return self._t_starts[seg_index] + (trace.t0 if trace is not None else 0.0)

    def _get_analogsignal_chunk(self, block_index: int, seg_index: int, i_start: Optional[int],
                                i_stop: Optional[int], stream_index: int,
                                channel_indexes: Any) -> np.ndarray:
        stream = self._streams[stream_index]
        chosen = np.arange(1)
        if channel_indexes is not None:
            chosen = chosen[channel_indexes]
        trace = stream.traces.get(seg_index)
        if trace is None:
            return np.zeros((0, chosen.size), dtype=stream.dtype)
        start = 0 if i_start is None else i_start
        stop = trace.points if i_stop is None else i_stop
        if not 0 <= start <= stop <= trace.points:
            raise IndexError(f"samples {start}:{stop} outside the {trace.points} of {trace!r}")
        samples = trace.raw(start, stop)[0] if stream.raw else trace.data(np.float64, start, stop)
        return np.repeat(samples[:, None], chosen.size, axis=1) if chosen.size != 1 else samples[:, None]


class HekaIO(HekaRawIO, BaseFromRaw):
    """neo IO of a HEKA PatchMaster, PULSE or X-Chart recording: HekaIO(path).read_block()."""

    name = "HekaIO"
    description = HekaRawIO.description
    _prefered_signal_group_mode = "group-by-same-units"

    def __init__(self, filename: str = "") -> None:
        HekaRawIO.__init__(self, filename=filename)
        BaseFromRaw.__init__(self, filename)
