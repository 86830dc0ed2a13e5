"""What the package's tests share. tests/python/CMakeLists.txt runs them with the package's
source on PYTHONPATH, the simulated board, libquorl and the picture library of the build tree on
LD_LIBRARY_PATH, and quorl-show in QUORL_SHOW."""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path
from typing import Dict, List, Optional

FRAME_BYTES = 960000


def frame_memory(board: Path) -> bytes:
    return (board / "frame.bin").read_bytes()


def trace(sim_dir: Path) -> List[str]:
    path = sim_dir.parent / "trace"
    return path.read_text().splitlines() if path.exists() else []


def data_bytes(lines: List[str]) -> List[int]:
    """The bytes each data write of a trace moved, in order."""
    moved = []
    for line in lines:
        found = re.match(r"write0 \d+ \d+ @\d+ -> (\d+) ok$", line)
        if found:
            moved.append(int(found.group(1)))
    return moved


def run_python(code: str, environment: Dict[str, Optional[str]]) -> subprocess.CompletedProcess:
    """`code` in a Python of its own, whose loader path is fixed at its start: for what one
    process can only try once (which libraries load). A None in `environment` unsets."""
    env = dict(os.environ)
    for name, value in environment.items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True,
                          timeout=120)


def quorl_show(board: Path, *arguments: str) -> bytes:
    """The frame memory quorl-show leaves on a board of its own."""
    env = dict(os.environ, QUORL_SIM_DIR=str(board))
    env.pop("QUORL_SIM_TRACE", None)
    done = subprocess.run([os.environ["QUORL_SHOW"], "--quiet", *arguments], env=env,
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    return frame_memory(board)


def path_without(name: str) -> str:
    """LD_LIBRARY_PATH less the folders that hold a library of that name."""
    return os.pathsep.join(folder for folder in os.environ["LD_LIBRARY_PATH"].split(os.pathsep)
                           if not os.path.exists(os.path.join(folder, name)))


def lone_libquorl(folder: Path) -> Path:
    """A copy of the libquorl loaded, alone in `folder`: nothing is found beside it."""
    import quorl

    copy = folder / quorl._library.QUORL_NAME
    shutil.copy(quorl._library.library_path(quorl._library.quorl(), "quorl_open"), copy)
    return copy
