import datetime
import os
from typing import Any, Dict, Iterator, List, Literal, NamedTuple, Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]
_Clamp = Optional[Literal["voltage clamp", "current clamp", "I=0"]]
_MetaValue = Union[int, float, str, None]

__version__: str

class ReadError(OSError):
    code: int

def open(path: _Path) -> Recording: ...
def load_igor(path: _Path, flags: str = ..., operation: Optional[str] = ...) -> IgorResult: ...

class MetaField(NamedTuple):
    key: str
    value: _MetaValue
    unit: str
    text: str

class Stimulus(NamedTuple):
    channel: int
    dac: int
    linked_trace: int
    clamp: _Clamp
    unit: str
    t0: float
    dt: float
    values: npt.NDArray[np.float64]
    def __array__(self, dtype: Any = ...) -> np.ndarray: ...

class LockIn(NamedTuple):
    cm: npt.NDArray[np.float64]
    gs: npt.NDArray[np.float64]
    gm: npt.NDArray[np.float64]
    x0: float
    dt: float
    calibrated: bool
    external_calibration: bool
    segments: int
    avg_cm: float
    avg_gs: float
    avg_gm: float

class Recording:
    def __enter__(self) -> Recording: ...
    def __exit__(self, *exc: Any) -> None: ...
    def close(self) -> None: ...
    @property
    def closed(self) -> bool: ...
    @property
    def family(self) -> Literal["PatchMaster", "PULSE", "X-Chart"]: ...
    @property
    def version(self) -> str: ...
    @property
    def byte_order(self) -> Literal["little", "big"]: ...
    @property
    def path(self) -> str: ...
    @property
    def start_time(self) -> Optional[datetime.datetime]: ...
    @property
    def groups(self) -> Tuple[Group, ...]: ...
    def __iter__(self) -> Iterator[Group]: ...
    def __len__(self) -> int: ...
    def sweeps(self) -> Iterator[Sweep]: ...
    def traces(self) -> Iterator[Trace]: ...
    def to_nwb(self, path: _Path, *, compress: bool = ..., timezone: Optional[str] = ...) -> Dict[str, Any]: ...

class Group:
    recording: Recording
    number: int
    @property
    def label(self) -> str: ...
    @property
    def series(self) -> Tuple[Series, ...]: ...
    def __iter__(self) -> Iterator[Series]: ...
    def __len__(self) -> int: ...

class Series:
    group: Group
    number: int
    @property
    def label(self) -> str: ...
    @property
    def comment(self) -> str: ...
    @property
    def protocol(self) -> str: ...
    @property
    def start_time(self) -> Optional[datetime.datetime]: ...
    @property
    def sweeps(self) -> Tuple[Sweep, ...]: ...
    @property
    def meta(self) -> Dict[str, Any]: ...
    def stimulus(self, sweep: Union[Sweep, int]) -> List[Stimulus]: ...
    def __iter__(self) -> Iterator[Sweep]: ...
    def __len__(self) -> int: ...

class Sweep:
    series: Series
    number: int
    @property
    def time(self) -> Optional[datetime.datetime]: ...
    @property
    def seconds(self) -> float: ...
    @property
    def protocol(self) -> str: ...
    @property
    def traces(self) -> Tuple[Trace, ...]: ...
    @property
    def time_trace(self) -> Optional[Trace]: ...
    def stimulus(self) -> List[Stimulus]: ...
    def __iter__(self) -> Iterator[Trace]: ...
    def __len__(self) -> int: ...

class Trace:
    sweep: Sweep
    number: int
    role: Literal["data", "leak", "virtual", "second", "fura"]
    fura_index: int
    label: str
    unit: str
    points: int
    dt: float
    t0: float
    format: np.dtype[Any]
    sample_byte_order: Literal["little", "big"]
    scale: float
    offset: float
    gaps_are_nan: bool
    clamp: _Clamp
    unit_prefix: float
    def data(self, dtype: Any = ..., start: Optional[int] = ...,
             stop: Optional[int] = ...) -> npt.NDArray[np.floating[Any]]: ...
    def raw(self, start: Optional[int] = ...,
            stop: Optional[int] = ...) -> Tuple[np.ndarray, float, float]: ...
    def lock_in(self, phase_shift: float = ..., reversal_potential: Optional[float] = ...) -> LockIn: ...
    @property
    def times(self) -> npt.NDArray[np.float64]: ...
    @property
    def meta_fields(self) -> Tuple[MetaField, ...]: ...
    @property
    def meta(self) -> Dict[str, _MetaValue]: ...
    @property
    def amplifier(self) -> Optional[Dict[str, Any]]: ...
    def __len__(self) -> int: ...
    def __array__(self, dtype: Any = ...) -> np.ndarray: ...

class IgorWave(np.ndarray):
    name: str
    folder: str
    x0: float
    dx: float
    x_units: str
    data_units: str
    note: str
    @property
    def x(self) -> npt.NDArray[np.float64]: ...

class IgorResult(Dict[str, IgorWave]):
    variables: Dict[str, Union[float, str]]
    history: str
    command: str
