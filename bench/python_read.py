"""Reads every trace of a recording into numpy arrays it keeps, through velmora or stfio.

    python3 bench/python_read.py velmora FILE [float32|float64]
    python3 bench/python_read.py stfio FILE

Prints the traces, the bytes of the arrays and the seconds the reading took inside the process.
"""
import sys
import time

import numpy as np


def with_velmora(path, dtype):
    import velmora
    with velmora.open(path) as rec:
        return [trace.data(dtype) for trace in rec.traces()]


def with_stfio(path, dtype):
    import stfio
    rec = stfio.read(path, ftype="heka")
    return [np.asarray(section, dtype=dtype) for channel in rec for section in channel]


def main():
    reader, path = sys.argv[1], sys.argv[2]
    dtype = np.dtype(sys.argv[3] if len(sys.argv) > 3 else "float32")
    start = time.perf_counter()
    arrays = {"velmora": with_velmora, "stfio": with_stfio}[reader](path, dtype)
    seconds = time.perf_counter() - start
    print(f"{len(arrays)} {sum(a.nbytes for a in arrays)} {seconds:.3f}")


main()
