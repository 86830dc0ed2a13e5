"""The package's tests run against the simulated board of the build tree, as
tests/python/CMakeLists.txt sets them up (support.py says what it gives). Each test gets a fresh
state folder and trace of its own."""

from pathlib import Path

import pytest


@pytest.fixture(autouse=True)
def sim(tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> Path:
    """A fresh board: its state folder (frame.bin, board.txt) and trace (the file `trace`
    beside it); the simulated board reads both at each call."""
    monkeypatch.setenv("QUORL_SIM_DIR", str(tmp_path / "board"))
    monkeypatch.setenv("QUORL_SIM_TRACE", str(tmp_path / "trace"))
    for name in ("QUORL_SIM_BOARDS", "QUORL_SIM_FAIL"):
        monkeypatch.delenv(name, raising=False)
    return tmp_path / "board"

