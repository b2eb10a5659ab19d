"""Recordings for the tests, made by our own writer (hekawrite), once per session."""

import os
import pathlib
import subprocess
import threading

import pytest

REPO = pathlib.Path(__file__).resolve().parents[2]

# (file, family, byte order of the trees): every family in every byte order the writer makes.
RECORDINGS = [
    ("demo.dat", "PatchMaster", "little"),
    ("demo_big.dat", "PatchMaster", "big"),
    ("demo_files.dat", "PatchMaster", "little"),
    ("uniform.dat", "PatchMaster", "little"),
    ("demo_pulse.dat", "PULSE", "big"),
    ("demo_pulse_le.dat", "PULSE", "little"),
    ("xchart_demo.tree", "X-Chart", "little"),
    ("xchart_big.tree", "X-Chart", "big"),
    ("xchart_uneven.tree", "X-Chart", "little"),  # a time trace t that pauses, a group without
]


@pytest.fixture(scope="session")
def recordings(tmp_path_factory):
    """The folder of the writer's recordings."""
    folder = tmp_path_factory.mktemp("recordings")
    hekawrite = os.environ.get("HEKAWRITE") or str(REPO / "build" / "tools" / "hekawrite")
    for command in ("demo-pm", "demo-pulse", "demo-xchart", "python-cases"):
        subprocess.run([hekawrite, command, str(folder)], check=True, stdout=subprocess.DEVNULL)
    return folder


@pytest.fixture(params=RECORDINGS, ids=[r[0] for r in RECORDINGS])
def recording_case(request, recordings):
    """(path, family, byte order) of each of the writer's recordings."""
    name, family, order = request.param
    return recordings / name, family, order


def on_threads(work, count=4):
    """work() on count threads that start it at once: (its results, the exceptions it raised)."""
    results, errors = [], []
    started = threading.Barrier(count)

    def run():
        started.wait()
        try:
            results.append(work())
        except Exception as e:  # the caller's to report
            errors.append(e)

    threads = [threading.Thread(target=run) for _ in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return results, errors
