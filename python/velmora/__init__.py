"""HEKA electrophysiology recordings (PatchMaster, PULSE, X-Chart) as numpy arrays.

    import velmora
    with velmora.open("cell3.dat") as rec:
        for group in rec.groups:
            for series in group.series:
                for sweep in series.sweeps:
                    for trace in sweep.traces:
                        y = trace.data()              # float64, SI units
                        raw, scale, offset = trace.raw()

Numbers of groups, series, sweeps and traces are 1-based, as in the recording programs; the
tuples that hold them are ordinary 0-based Python sequences. Physical values are SI (s, V, A, F,
S, Ohm). Reads release the GIL, and one Recording may be read from several threads at once.

velmora.load_igor runs one of the Igor module's operations (vlm_LoadPM, vlm_LoadPulse, ...) in
the embedded host and returns the waves it made, for those who want exactly what Igor gets.
velmora.neo holds neo's HekaRawIO and HekaIO.
"""

from __future__ import annotations

import datetime as _datetime
import math as _math
import os as _os
import threading as _threading
import warnings as _warnings
from typing import Any, Dict, Iterator, List, NamedTuple, Optional, Tuple, Union

import numpy as _np

from . import _velmora
from ._velmora import ReadError

__all__ = [
    "open", "load_igor", "ReadError", "Recording", "Group", "Series", "Sweep", "Trace",
    "MetaField", "Stimulus", "LockIn", "IgorWave", "IgorResult",
]
__version__ = "0.1"

_EPOCH = _datetime.datetime(1990, 1, 1)


def _datetime_of(seconds: float) -> Optional[_datetime.datetime]:
    """Seconds since 1990-01-01 (local time of the recording) as a naive datetime."""
    if not _math.isfinite(seconds):
        return None
    try:
        return _EPOCH + _datetime.timedelta(seconds=seconds)
    except OverflowError:
        return None


def _shown(text: str, limit: int = 40) -> str:
    return repr(text if len(text) <= limit else text[: limit - 3] + "...")


def open(path: Union[str, bytes, "_os.PathLike[str]", "_os.PathLike[bytes]"]) -> "Recording":
    """Opens the HEKA recording that path names.

    Any file of the recording will do: a PatchMaster bundle or raw .dat (with its .pul, .pgf,
    .amp and .sol beside it), a PULSE .dat, .pgf or .pul, an X-Chart .tree or .grp. The trees
    are read at once; samples when asked for. Raises ReadError ("FILE: reason") when the
    recording cannot be read; what the reader met that did not stop it (an amplifier tree
    over its memory budget, an X-Chart .grp that is missing, say) comes as a RuntimeWarning. Use it in a with statement, or
    close() it.
    """
    recording = Recording(_velmora.open(path))
    for notice in recording._native.notices():
        _warnings.warn(notice, RuntimeWarning, stacklevel=2)
    data_error = recording._native.data_error()
    if data_error is not None:
        _warnings.warn(f"{data_error} (the tree is read, no samples)", RuntimeWarning, stacklevel=2)
    return recording


class MetaField(NamedTuple):
    """One field of a trace's metadata: its SI value (or count, or text) and how the Igor wave
    note writes it ("Holding": -0.07, "V", "-70 mV")."""

    key: str
    value: Union[int, float, str, None]
    unit: str
    text: str


class Stimulus(NamedTuple):
    """The command one output channel applied during a sweep, rebuilt from its protocol."""

    channel: int        # 1-based in its stimulation
    dac: int            # the DA output it drove
    linked_trace: int   # 1-based trace of the sweep it drives, 0 when none
    clamp: Optional[str]  # "voltage clamp" (a voltage command) or "current clamp"
    unit: str
    t0: float           # s, from the sweep's time to the first value
    dt: float           # s between values
    values: _np.ndarray  # float64, in unit (SI)

    def __array__(self, dtype=None):
        return self.values if dtype is None else self.values.astype(dtype)

    def __repr__(self) -> str:
        return (f"<velmora.Stimulus channel {self.channel} (DA {self.dac}): "
                f"{len(self.values)} values in {self.unit or '?'}, dt={self.dt:g} s>")


class LockIn(NamedTuple):
    """Membrane capacitance and conductances of a sine-wave trace, one value per sine cycle
    (NaN where a cycle has none), as the module's lock-in waves _Cm, _Gs, _Gm."""

    cm: _np.ndarray       # F
    gs: _np.ndarray       # S, series conductance
    gm: _np.ndarray       # S, membrane conductance
    x0: float             # s from the sweep's time to the first cycle
    dt: float             # s, the sine cycle
    calibrated: bool      # the analysis got to its calibration
    external_calibration: bool  # the file's calibration, else the estimate from the filters
    segments: int         # sine segments analysed
    avg_cm: float
    avg_gs: float
    avg_gm: float

    def __repr__(self) -> str:
        return (f"<velmora.LockIn: {len(self.cm)} cycles of {self.dt:g} s, "
                f"Cm {self.avg_cm:.4g} F, Gs {self.avg_gs:.4g} S, Gm {self.avg_gm:.4g} S>")


class Recording:
    """An open HEKA recording: .family, .version, .byte_order, .path, .start_time, .groups.

    Closing it (close(), or leaving its with block) closes the data file; reads then raise
    ValueError. Made by velmora.open.
    """

    __slots__ = ("_native", "_groups", "_lock", "__weakref__")

    def __init__(self, native: Any) -> None:
        self._native = native
        self._groups: Optional[Tuple[Group, ...]] = None
        self._lock = _threading.Lock()

    # The file as a context manager.
    def __enter__(self) -> "Recording":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()

    def close(self) -> None:
        """Closes the data file (waiting for reads under way). Closing twice is harmless."""
        self._native.close()

    @property
    def closed(self) -> bool:
        return self._native.closed

    @property
    def family(self) -> str:
        """"PatchMaster", "PULSE" or "X-Chart"."""
        return self._native.family

    @property
    def version(self) -> str:
        """The version of the program that wrote the file, as the file names it."""
        return self._native.version

    @property
    def byte_order(self) -> str:
        """"little" or "big" (as sys.byteorder): the byte order of the recording's trees."""
        return self._native.byte_order

    @property
    def path(self) -> str:
        """The data file, as opened."""
        return self._native.path

    @property
    def start_time(self) -> Optional[_datetime.datetime]:
        """When the recording began, as a naive datetime in the recording's local time."""
        return _datetime_of(self._native.start_time)

    @property
    def groups(self) -> Tuple["Group", ...]:
        """The groups, in the order of the file (group number = position + 1)."""
        if self._groups is None:
            with self._lock:
                if self._groups is None:
                    n = self._native.group_count()
                    self._groups = tuple(Group(self, g) for g in range(1, n + 1))
        return self._groups

    def __iter__(self) -> Iterator["Group"]:
        return iter(self.groups)

    def __len__(self) -> int:
        return len(self.groups)

    def sweeps(self) -> Iterator["Sweep"]:
        """Every sweep of every series, in tree order."""
        for group in self.groups:
            for series in group.series:
                yield from series.sweeps

    def traces(self) -> Iterator["Trace"]:
        """Every trace of every sweep, in tree order."""
        for sweep in self.sweeps():
            yield from sweep.traces

    def to_nwb(self, path: Union[str, bytes, "_os.PathLike[str]"], *, compress: bool = False,
               timezone: Optional[str] = None) -> Dict[str, Any]:
        """Writes the recording as an NWB 2.7.0 file, with the writer of `velmora convert`.

        compress: gzip in chunks of about 1 MiB; timezone: the IANA name of the zone the
        recording's local times were taken in (None: this machine's). The file is written
        beside path and renamed into place, so a failure leaves no file and an older one as it
        was. Returns {"series", "sweeps", "traces", "timezone", "warnings", "input_sha256"}; the
        writer's warnings come as RuntimeWarnings too. Raises ReadError when it cannot write.
        """
        summary = _velmora.to_nwb(self._native, path, bool(compress), timezone)
        for text in summary["warnings"]:
            _warnings.warn(text, RuntimeWarning, stacklevel=2)
        return summary

    def __repr__(self) -> str:
        if self.closed:
            return "<velmora.Recording (closed)>"
        n = len(self.groups)
        return (f"<velmora.Recording {_shown(_os.path.basename(self.path))}: {self.family} "
                f"{self.version}, {n} group{'s' if n != 1 else ''}, {self.byte_order}-endian>")


class Group:
    """A group of a recording (an experiment, a cell): .number, .label, .series."""

    __slots__ = ("recording", "number", "_series", "_label")

    def __init__(self, recording: Recording, number: int) -> None:
        self.recording = recording
        self.number = number
        self._series: Optional[Tuple[Series, ...]] = None
        self._label: Optional[str] = None

    @property
    def label(self) -> str:
        if self._label is None:
            self._label = self.recording._native.group_label(self.number)
        return self._label

    @property
    def series(self) -> Tuple["Series", ...]:
        """The series of the group, in the order of the file."""
        if self._series is None:
            n = self.recording._native.series_count(self.number)
            self._series = tuple(Series(self, s) for s in range(1, n + 1))
        return self._series

    def __iter__(self) -> Iterator["Series"]:
        return iter(self.series)

    def __len__(self) -> int:
        return len(self.series)

    def __repr__(self) -> str:
        n = len(self.series)
        return f"<velmora.Group {self.number} {_shown(self.label)}: {n} series>"


class Series:
    """A series of sweeps recorded with one protocol: .number, .label, .protocol, .start_time,
    .comment, .sweeps, .meta, and stimulus(sweep)."""

    __slots__ = ("group", "number", "_sweeps", "_label")

    def __init__(self, group: Group, number: int) -> None:
        self.group = group
        self.number = number
        self._sweeps: Optional[Tuple[Sweep, ...]] = None
        self._label: Optional[str] = None

    @property
    def _native(self) -> Any:
        return self.group.recording._native

    @property
    def label(self) -> str:
        if self._label is None:
            self._label = self._native.series_label(self.group.number, self.number)
        return self._label

    @property
    def comment(self) -> str:
        return self._native.series_comment(self.group.number, self.number)

    @property
    def protocol(self) -> str:
        """The name of the stimulation its first sweep ran ("" when none)."""
        return self._native.protocol(self.group.number, self.number, 1) if self.sweeps else ""

    @property
    def start_time(self) -> Optional[_datetime.datetime]:
        """When the series began (naive, the recording's local time)."""
        return _datetime_of(self._native.series_time(self.group.number, self.number))

    @property
    def sweeps(self) -> Tuple["Sweep", ...]:
        if self._sweeps is None:
            n = self._native.sweep_count(self.group.number, self.number)
            self._sweeps = tuple(Sweep(self, w) for w in range(1, n + 1))
        return self._sweeps

    @property
    def meta(self) -> Dict[str, Any]:
        """What the series says of itself: label, comment, protocol, start time, sweep count,
        and the amplifier settings of its first trace (SI values; absent ones are left out)."""
        meta: Dict[str, Any] = {
            "label": self.label, "comment": self.comment, "protocol": self.protocol,
            "start_time": self.start_time, "sweeps": len(self.sweeps),
        }
        first = self.sweeps[0].traces[0] if self.sweeps and self.sweeps[0].traces else None
        if first is not None and first.amplifier:
            meta.update({f"amplifier_{k}": v for k, v in first.amplifier.items() if v is not None})
        return meta

    def stimulus(self, sweep: Union["Sweep", int]) -> List[Stimulus]:
        """The stimulus of one of its sweeps (a Sweep, or its 1-based number): one Stimulus per
        output channel, values in SI units, as the NWB export writes them."""
        number = sweep.number if isinstance(sweep, Sweep) else int(sweep)
        if isinstance(sweep, Sweep) and sweep.series is not self:
            raise ValueError(f"{sweep!r} is not a sweep of {self!r}")
        if not 1 <= number <= len(self.sweeps):
            raise IndexError(f"series {self.number} has no sweep {number}")
        return [Stimulus(**c) for c in self._native.stimulus(self.group.number, self.number, number)]

    def __iter__(self) -> Iterator["Sweep"]:
        return iter(self.sweeps)

    def __len__(self) -> int:
        return len(self.sweeps)

    def __repr__(self) -> str:
        n = len(self.sweeps)
        protocol = f", protocol {_shown(self.protocol)}" if self.protocol else ""
        return (f"<velmora.Series {self.group.number}/{self.number} {_shown(self.label)}: "
                f"{n} sweep{'s' if n != 1 else ''}{protocol}>")


class Sweep:
    """One sweep: .number, .time (datetime), .protocol, .traces."""

    __slots__ = ("series", "number", "_traces")

    def __init__(self, series: Series, number: int) -> None:
        self.series = series
        self.number = number
        self._traces: Optional[Tuple[Trace, ...]] = None

    @property
    def _where(self) -> Tuple[int, int, int]:
        return (self.series.group.number, self.series.number, self.number)

    @property
    def _native(self) -> Any:
        return self.series.group.recording._native

    @property
    def time(self) -> Optional[_datetime.datetime]:
        """When the sweep was recorded (naive, the recording's local time)."""
        return _datetime_of(self._native.sweep_time(*self._where))

    @property
    def seconds(self) -> float:
        """The sweep's time in seconds from the recording's start time."""
        native = self._native
        return native.sweep_time(*self._where) - native.start_time

    @property
    def protocol(self) -> str:
        return self._native.protocol(*self._where)

    @property
    def traces(self) -> Tuple["Trace", ...]:
        if self._traces is None:
            native, where = self._native, self._where
            n = native.trace_count(*where)
            self._traces = tuple(Trace(self, t, native.trace(*where, t)) for t in range(1, n + 1))
        return self._traces

    @property
    def time_trace(self) -> Optional["Trace"]:
        """X-Chart: the group's time trace "t", whose values are the times of its samples in s
        from the sweep's time (each trace's dt and t0 when it ticks evenly); None for a group
        without one and for the other families."""
        base = self._native.time_base(self.series.group.number)
        return self.traces[base[0] - 1] if base is not None and base[0] > 0 else None

    def stimulus(self) -> List[Stimulus]:
        """The same as series.stimulus(sweep)."""
        return self.series.stimulus(self)

    def __iter__(self) -> Iterator["Trace"]:
        return iter(self.traces)

    def __len__(self) -> int:
        return len(self.traces)

    def __repr__(self) -> str:
        g, s, w = self._where
        n = len(self.traces)
        return f"<velmora.Sweep {g}/{s}/{w}: {n} trace{'s' if n != 1 else ''}>"


class Trace:
    """One recorded trace, and its samples through data() (converted) and raw() (as stored).

    number        1-based in its sweep
    label         "Imon-1", "I-mon", an X-Chart parameter name
    unit          of the converted values, "A", "V", ...
    points        the sample count (also len(trace))
    dt, t0        s between samples; s from the sweep's time to the first sample (X-Chart:
                  from its group's time trace "t" when it ticks evenly, else dt is 0 and
                  times gives the time of each sample)
    role          "data", or "leak", "virtual", "second", "fura" (fura_index 1-3)
    clamp         "voltage clamp", "current clamp", "I=0", or None when unknown
    format        numpy dtype of the stored samples (raw()); sample_byte_order as stored
    scale, offset value = raw * scale + offset, in unit
    gaps_are_nan  X-Chart: the gap pattern reads as NaN
    unit_prefix   X-Chart: the prefix its unit text had ("mV": 1e-3), which data() and scale
                  apply (its Igor waves keep the stored numbers); 1 elsewhere
    """

    __slots__ = ("sweep", "number", "role", "fura_index", "label", "unit", "points", "dt", "t0",
                 "format", "sample_byte_order", "scale", "offset", "gaps_are_nan", "clamp",
                 "unit_prefix", "_meta", "_where", "_native")

    def __init__(self, sweep: Sweep, number: int, info: Optional[tuple]) -> None:
        self.sweep = sweep
        self.number = number
        # Kept at hand: thousands of reads go through them.
        self._where = (*sweep._where, number)
        self._native = sweep._native
        if info is None:
            raise ReadError(f"{sweep.series.group.recording.path}: trace {number} of sweep "
                            f"{'/'.join(map(str, sweep._where))} cannot be read")
        (self.role, self.fura_index, self.label, self.unit, self.points, self.dt, self.t0,
         fmt, self.sample_byte_order, scale, offset, self.gaps_are_nan, self.clamp,
         self.unit_prefix) = info
        self.scale, self.offset = scale * self.unit_prefix, offset * self.unit_prefix
        self.format = _np.dtype(fmt)
        self._meta: Optional[Tuple[MetaField, ...]] = None

    def _span(self, start: Optional[int], stop: Optional[int]) -> Tuple[int, int]:
        first, last, _ = slice(start, stop).indices(self.points)
        return first, max(last - first, 0)

    def data(self, dtype: Any = _np.float64, start: Optional[int] = None,
             stop: Optional[int] = None) -> _np.ndarray:
        """The samples [start:stop] in SI units (raw * scale + offset; X-Chart's gaps as NaN),
        as a new float64 (or, with dtype=np.float32, float32) array."""
        first, count = self._span(start, stop)
        values = self._native.read(*self._where, first, count, dtype)
        if self.unit_prefix != 1:
            values *= self.unit_prefix
        return values

    def raw(self, start: Optional[int] = None,
            stop: Optional[int] = None) -> Tuple[_np.ndarray, float, float]:
        """(samples, scale, offset): the stored values [start:stop] in their own dtype
        (self.format, machine byte order), with value = raw * scale + offset.

        Zero-copy where the file allows: when the trace's samples lie in the data file as one
        run in the machine's byte order, samples is a read-only view of the file mapped into
        memory (samples.flags.writeable is False; it keeps the mapping alive, also after the
        recording is closed). Otherwise (big-endian samples, PatchMaster's interleaved traces,
        a file that cannot be mapped) it is a new, writeable array. A view reads the file as it
        is: when another program truncates the file while a view of it is read, the process
        ends (SIGBUS); samples.copy() keeps the values of a file that may change."""
        first, count = self._span(start, stop)
        return self._native.read_raw(*self._where, first, count), self.scale, self.offset

    def lock_in(self, phase_shift: float = 0.0,
                reversal_potential: Optional[float] = None) -> LockIn:
        """Cm, Gs and Gm per sine cycle of a trace whose protocol has sine-wave segments (as
        the module's /G): phase_shift in degrees (/H), reversal_potential in V (/V; None takes
        the stored one). Raises ValueError when the protocol has no sine segments."""
        g, s, w, _ = self._where
        if not self._native.has_lock_in(g, s, w):
            raise ValueError(f"the protocol of sweep {g}/{s}/{w} has no sine-wave segments")
        result = self._native.lock_in(*self._where, float(phase_shift), reversal_potential)
        result.pop("status")
        return LockIn(**result)

    @property
    def times(self) -> _np.ndarray:
        """The time of each sample from the sweep's time, in s: t0 + dt * point, or the values
        of the sweep's time trace where it gives them and does not tick evenly (X-Chart, dt 0).
        Where nothing says when the samples were taken (dt 0 and no time trace), t0 plus the
        sample numbers, one second each, as velmora.neo and the Igor waves count them."""
        points = _np.arange(self.points, dtype=_np.float64)
        if self.dt == 0:
            clock = self.sweep.time_trace
            return clock.data() if clock is not None else self.t0 + points
        return self.t0 + self.dt * points

    @property
    def meta_fields(self) -> Tuple[MetaField, ...]:
        """The metadata as the wave note lists it: (key, value, unit, text), in note order."""
        if self._meta is None:
            self._meta = tuple(MetaField(*f) for f in self._native.metadata(*self._where))
        return self._meta

    @property
    def meta(self) -> Dict[str, Union[int, float, str, None]]:
        """The metadata as {key: value}: SI values, counts and texts (see meta_fields for the
        units and the note's text)."""
        return {f.key: f.value for f in self.meta_fields}

    @property
    def amplifier(self) -> Optional[Dict[str, Any]]:
        """What the amplifier recorded for the trace, in SI (None where the file has none):
        "holding" is the holding potential (V) in voltage clamp and the amplifier's holding
        current (A) in current clamp; "series_resistance" Ohm, "c_slow" F, and so on."""
        return self._native.amplifier(*self._where)

    def __len__(self) -> int:
        return self.points

    def __array__(self, dtype=None):
        return self.data(_np.float64 if dtype is None else dtype)

    def __repr__(self) -> str:
        role = "" if self.role == "data" else f" ({self.role})"
        return (f"<velmora.Trace {'/'.join(map(str, self._where))} {_shown(self.label)}{role}: "
                f"{self.points} points, {self.unit or '?'}, dt={self.dt:g} s>")


class IgorWave(_np.ndarray):
    """A wave that load_igor returned: a numpy array with Igor's X scaling (x0, dx, x_units),
    its data units and its note."""

    name: str
    folder: str
    x0: float
    dx: float
    x_units: str
    data_units: str
    note: str

    _fields = ("name", "folder", "x0", "dx", "x_units", "data_units", "note")

    def __array_finalize__(self, obj: Any) -> None:
        for field in self._fields:
            setattr(self, field, getattr(obj, field, "" if field not in ("x0", "dx") else 0.0))

    @property
    def x(self) -> _np.ndarray:
        """The X value of each point: x0 + dx * p."""
        return self.x0 + self.dx * _np.arange(len(self), dtype=_np.float64)

    def __reduce__(self):
        base = super().__reduce__()
        return base[0], base[1], (base[2], {f: getattr(self, f) for f in self._fields})

    def __setstate__(self, state):
        array_state, fields = state
        super().__setstate__(array_state)
        for k, v in fields.items():
            setattr(self, k, v)

    def __repr__(self) -> str:
        if self.ndim != 1:
            return super().__repr__()
        path = f"{self.folder}:{self.name}" if self.folder else self.name
        return (f"<velmora.IgorWave {path!r}: {len(self)} points {self.dtype}, "
                f"x0={self.x0:g} dx={self.dx:g} {self.x_units or '-'}, {self.data_units or '-'}>")


class IgorResult(dict):
    """What load_igor made: {wave path: IgorWave} (a wave of a data folder as "grp1srs1:name"),
    in the order the operation made them, with .variables ({name: number or text}), .history
    (the lines the operation printed, as Igor holds them, "\\r" ended) and .command."""

    variables: Dict[str, Union[float, str]]
    history: str
    command: str

    def __repr__(self) -> str:
        return (f"<velmora.IgorResult of {self.command!r}: {len(self)} waves, "
                f"{len(self.variables)} variables>")


_operations_cache: List[str] = []


def _operations() -> List[str]:
    if not _operations_cache:
        _operations_cache.extend(_velmora.operations())
    return _operations_cache


def load_igor(path: Union[str, bytes, "_os.PathLike[str]"], flags: str = "",
              operation: Optional[str] = None) -> IgorResult:
    """Runs one of the Igor module's operations on a recording, in the embedded Igor-like host,
    and returns the waves it made, exactly as Igor would get them.

    flags are the operation's flags as typed in Igor ("/Q/X", "/A=1/B=2/I"); operation is
    "vlm_LoadPM" (PatchMaster and PULSE, the default), "vlm_LoadPulse", "vlm_LoadPulseNew" or
    "vlm_LoadXChart" (the default for X-Chart files). Each call starts from an empty experiment;
    calls from several threads take turns. Raises ReadError with the module's message when the
    operation fails; what a successful operation reported as a warning (an X-Chart file it could
    not read, a message box) comes as a RuntimeWarning.
    """
    if operation is None:
        operation = "vlm_LoadPM"
        try:
            with open(path) as recording:
                if recording.family == "X-Chart":
                    operation = "vlm_LoadXChart"
        except ReadError:
            pass  # the operation itself says why
    known = _operations()
    match = [op for op in known if op.lower() == operation.lower()]
    if not match:
        raise ValueError(f"unknown operation {operation!r}; the module's are {', '.join(known)}")
    if not isinstance(flags, str):
        raise TypeError(f"flags must be a str, not {type(flags).__name__}")
    flags = flags.strip()
    if flags and not flags.startswith("/"):
        raise ValueError(f"flags begin with '/': {flags!r}")
    waves, numbers, strings, history, warnings = _velmora.load_igor(path, match[0], flags)
    result = IgorResult()
    for folder, name, array, x0, dx, x_units, data_units, note in waves:
        if array is None:
            continue
        wave = array.view(IgorWave)
        wave.name, wave.folder, wave.x0, wave.dx = name, folder, x0, dx
        wave.x_units, wave.data_units, wave.note = x_units, data_units, note
        result[f"{folder}:{name}" if folder else name] = wave
    result.variables = dict(numbers)
    result.variables.update(strings)
    result.history = history
    result.command = f"{match[0]}{flags} {_os.fsdecode(path)!r}"
    for text in warnings:
        _warnings.warn(text, RuntimeWarning, stacklevel=2)
    return result
