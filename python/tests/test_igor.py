"""velmora.load_igor: the module's operations in the embedded host, their waves as numpy arrays."""

import pickle
import shutil

import numpy as np
import pytest

import velmora

from conftest import on_threads


def test_waves_carry_their_scaling_units_and_note(recordings):
    result = velmora.load_igor(recordings / "demo.dat", "/A=1/B=1/C=2")
    assert list(result) == ["P_1_1_002_1_I1", "P_1_1_002_2_V1"]
    current = result["P_1_1_002_1_I1"]
    assert isinstance(current, velmora.IgorWave) and isinstance(current, np.ndarray)
    assert current.dtype == np.float32 and current.ndim == 1 and len(current) > 0
    assert (current.name, current.folder) == ("P_1_1_002_1_I1", "")
    assert (current.x_units, current.data_units) == ("s", "A")
    assert current.dx == pytest.approx(1e-4) and current.x0 == 0
    np.testing.assert_allclose(current.x, current.dx * np.arange(len(current)))
    assert "Sweep: 2 of 10;\r" in current.note and current.note.startswith("Filename: demo.dat;\r")
    assert result["P_1_1_002_2_V1"].data_units == "V"
    # Not quiet: the history says what was loaded, and the variables are the operation's.
    assert 'Raw Data "P_1_1_002_1_I1" loaded' in result.history
    assert result.variables["tkrLastPulseWave"] == "P_1_1_002_2_V1"
    assert "S_HekaStimString" in result.variables
    assert "vlm_LoadPM/A=1/B=1/C=2" in repr(result) and "2 waves" in repr(result)
    assert "'P_1_1_002_1_I1'" in repr(current) and "float32" in repr(current)


@pytest.mark.parametrize("flags, expected", [
    ("/X/A=1/B=1/C=1/D=1", [("P_1_1_001_1_I1", np.float64)]),
    ("/Y/A=1/B=2/C=1/D=1", [("grp1srs2:P_1_2_001_1_I1", np.float32)]),
    ("/I/A=1/B=1/C=1/D=1", [("P_1_1_001_1_I1", np.float32), ("P_1_1_1_1_DA0", None)]),
    ("/N=Cell/A=2/B=1/C=1/D=2", [("Cell_2_1_001_2_V1", np.float32)]),
])
def test_flags_choose_what_the_operation_makes(recordings, flags, expected):
    result = velmora.load_igor(recordings / "demo.dat", flags)
    assert list(result) == [name for name, _ in expected]
    for name, dtype in expected:
        if dtype is not None:
            assert result[name].dtype == dtype
    if "/Y" in flags:
        wave = result["grp1srs2:P_1_2_001_1_I1"]
        assert (wave.folder, wave.name) == ("grp1srs2", "P_1_2_001_1_I1")


@pytest.mark.parametrize("name, operation, flags, first", [
    ("demo_pulse.dat", None, "/A=1/B=1/L", ["P_1_1_001", "P_1_1_001_leak"]),
    ("demo_pulse_le.dat", "vlm_LoadPulse", "/A=1/B=1/C=1", ["P_1_1_001"]),
    ("demo_pulse.dat", "vlm_loadpulsenew", "/A=1/B=1/C=1", ["P_1_1_001"]),
    ("xchart_demo.tree", "vlm_LoadXChart", "/G=2/B=Cell", ["Cell_Imon", "Cell_Vmon", "Cell_t"]),
])
def test_each_operation_of_the_module(recordings, name, operation, flags, first):
    result = velmora.load_igor(recordings / name, flags, operation=operation)
    assert list(result)[: len(first)] == first


def test_x_chart_gaps_are_nan(recordings):
    vmon = velmora.load_igor(recordings / "xchart_demo.tree", operation="vlm_LoadXChart")["XC_Vmon"]
    assert np.isnan(vmon[10]) and np.isfinite(np.delete(vmon, 10)).all()
    assert vmon[0] == pytest.approx(-70.0)


def test_arrays_outlive_the_next_load(recordings):
    # The arrays own the waves' storage: the next call's fresh experiment must not free it.
    first = velmora.load_igor(recordings / "demo.dat", "/X/A=1/B=1")
    copies = {k: np.array(v) for k, v in first.items()}
    for _ in range(3):
        velmora.load_igor(recordings / "demo_big.dat", "/X")
    for k, v in first.items():
        np.testing.assert_array_equal(v, copies[k])
    assert not first["P_1_1_001_1_I1"].flags.owndata


def test_each_call_starts_from_an_empty_experiment(recordings):
    # Without /O a second load into the same names would fail in one experiment.
    a = velmora.load_igor(recordings / "demo.dat", "/A=1/B=1/C=1")
    b = velmora.load_igor(recordings / "demo.dat", "/A=1/B=1/C=1")
    assert list(a) == list(b)
    c = velmora.load_igor(recordings / "demo.dat", "/A=2/B=1/C=1")
    assert not set(c) & set(a)


def test_threads_take_turns(recordings):
    expected = velmora.load_igor(recordings / "demo.dat", "/X")
    results, errors = on_threads(lambda: velmora.load_igor(recordings / "demo.dat", "/X"))
    assert not errors and len(results) == 4
    for result in results:
        assert list(result) == list(expected)
        for name, wave in expected.items():
            np.testing.assert_array_equal(result[name], wave)


# (A backslash separates folders for the module, as on Windows.)
@pytest.mark.parametrize("file_name", ["café cell.dat", 'quote"d.dat'])
def test_file_names_reach_the_module_as_they_are(recordings, tmp_path, file_name):
    path = tmp_path / file_name
    shutil.copy(recordings / "demo.dat", path)
    result = velmora.load_igor(path, "/A=1/B=1/C=1/D=1")
    assert list(result) == ["P_1_1_001_1_I1"]
    assert result["P_1_1_001_1_I1"].note.startswith(f"Filename: {file_name};")


def test_a_name_windows_1252_cannot_hold(recordings, tmp_path):
    path = tmp_path / "细胞.dat"
    shutil.copy(recordings / "demo.dat", path)
    with pytest.raises(ValueError, match="U\\+7EC6"):
        velmora.load_igor(path)


@pytest.mark.parametrize("make, reason", [
    (lambda d: d / "missing.dat", "no such file"),
    (lambda d: (d / "folder.dat").mkdir() or d / "folder.dat", "is a directory"),
    (lambda d: (d / "empty.dat").write_bytes(b"") or d / "empty.dat", "is empty"),
])
def test_a_failed_load_raises_read_error(tmp_path, make, reason):
    path = make(tmp_path)
    with pytest.raises(velmora.ReadError) as caught:
        velmora.load_igor(path, operation="vlm_LoadPM")
    error = caught.value
    assert isinstance(error, OSError)
    assert error.code == 10006
    assert f"{path}: {reason}" in str(error)
    assert "Cannot open DAT file" in str(error)


def test_x_chart_failure_is_a_warning_by_its_contract(tmp_path):
    with pytest.warns(RuntimeWarning, match="missing.tree"):
        result = velmora.load_igor(tmp_path / "missing.tree", operation="vlm_LoadXChart")
    assert len(result) == 0


@pytest.mark.parametrize("kwargs, error, match", [
    (dict(flags="/Q; KillWaves/A"), ValueError, "flags end the command"),
    (dict(flags="/Q\rQuit"), ValueError, "flags end the command"),
    (dict(flags="Q"), ValueError, "begin with '/'"),
    (dict(flags=3), TypeError, "flags must be a str"),
    (dict(operation="vlm_Format"), ValueError, "vlm_LoadPM"),
    (dict(flags="/U"), velmora.ReadError, "U"),
])
def test_bad_arguments(recordings, kwargs, error, match):
    with pytest.raises(error, match=match):
        velmora.load_igor(recordings / "demo.dat", **kwargs)


def test_waves_pickle_with_their_scaling(recordings):
    wave = velmora.load_igor(recordings / "demo.dat", "/A=1/B=1/C=1/D=1")["P_1_1_001_1_I1"]
    back = pickle.loads(pickle.dumps(wave))
    np.testing.assert_array_equal(back, wave)
    assert (back.name, back.dx, back.data_units, back.note) == (wave.name, wave.dx, wave.data_units, wave.note)
