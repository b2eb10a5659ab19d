"""Recording.to_nwb: the writer of `velmora convert`, from Python."""

import os
import subprocess
import warnings

import h5py
import numpy as np
import pytest

import velmora

from conftest import REPO

VELMORA = os.environ.get("VELMORA_BIN") or str(REPO / "build" / "app" / "velmora")


@pytest.mark.parametrize("name", ["demo.dat", "demo_pulse.dat", "xchart_demo.tree", "xchart_uneven.tree"])
def test_the_same_file_as_velmora_convert(recordings, tmp_path, name):
    ours = tmp_path / "ours.nwb"
    with velmora.open(recordings / name) as rec, warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        summary = rec.to_nwb(ours, timezone="Europe/Berlin")
        traces = sum(1 for _ in rec.traces())
    assert summary["traces"] == traces and summary["timezone"] == "Europe/Berlin"
    # The writer's warnings (an X-Chart group without a time trace) come as RuntimeWarnings too.
    assert [str(w.message) for w in caught] == summary["warnings"]
    assert bool(summary["warnings"]) == (name == "xchart_uneven.tree")
    assert len(summary["input_sha256"]) == 64
    out = tmp_path / "convert"
    subprocess.run([VELMORA, "convert", "--out", str(out), "--timezone", "Europe/Berlin",
                    str(recordings / name)], check=True, stdout=subprocess.DEVNULL)
    theirs = next(out.glob("*.nwb"))
    with h5py.File(ours, "r") as a, h5py.File(theirs, "r") as b:
        assert a.attrs["nwb_version"] == "2.7.0"
        assert sorted(a["acquisition"]) == sorted(b["acquisition"])
        assert a["session_start_time"][()] == b["session_start_time"][()]
        for key in a["acquisition"]:
            np.testing.assert_array_equal(a["acquisition"][key]["data"][()], b["acquisition"][key]["data"][()])
            for times in ("starting_time", "timestamps"):
                assert (times in a["acquisition"][key]) == (times in b["acquisition"][key])
                if times in a["acquisition"][key]:
                    np.testing.assert_array_equal(a["acquisition"][key][times][()], b["acquisition"][key][times][()])


def test_a_failed_write_leaves_the_old_file(recordings, tmp_path):
    target = tmp_path / "old.nwb"
    target.write_bytes(b"keep me")
    with velmora.open(recordings / "demo.dat") as rec:
        with pytest.raises(velmora.ReadError, match="Mars/Base") as caught:
            rec.to_nwb(target, timezone="Mars/Base")
        assert caught.value.code == 10015
        with pytest.raises(velmora.ReadError, match="does not exist"):
            rec.to_nwb(tmp_path / "no" / "such" / "folder.nwb")
    assert target.read_bytes() == b"keep me"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["old.nwb"]


def test_compressed(recordings, tmp_path):
    with velmora.open(recordings / "demo.dat") as rec:
        rec.to_nwb(tmp_path / "z.nwb", compress=True, timezone="UTC")
    with h5py.File(tmp_path / "z.nwb", "r") as f:
        first = next(iter(f["acquisition"].values()))["data"]
        assert first.compression == "gzip"
