"""quorl: the 800x600 display board behind a CH341 bridge, from Python.

    import quorl
    with quorl.open() as board:
        board.show("photo.jpg", fit="cover")

A pure-Python package over quorl's installed C libraries (libquorl, and the picture library for
pictures), through ctypes. PIL and numpy are optional: a PIL image or a numpy array of pixels is
shown as quorl-show shows the picture they hold."""

from typing import TYPE_CHECKING

from . import _library, errors
from ._library import Attribute
from .board import Board, BoardInfo, boards, open
from .encode import dither_names, encode, fit_names, frames, pack, picture_format, rotations
from .errors import (BoardIO, Busy, Cancelled, ClearFailed, Closed, Error, Invalid,
                     LibraryNotFound, NoDevice, NoLibrary, OutOfMemory, PictureError,
                     PictureNotFound)

# The project's version, which CMakeLists.txt's project() also carries (python.version checks
# that they agree).
__version__ = "0.4.0"

# The panel's width and height in pixels and a frame's bytes, as libquorl gives them: read from
# it when first asked for, which loads it (LibraryNotFound when it cannot).
WIDTH: int
HEIGHT: int
FRAME_BYTES: int
_PANEL = {"WIDTH": "width", "HEIGHT": "height", "FRAME_BYTES": "frame_bytes"}

if not TYPE_CHECKING:  # for the type checker they are the ints above

    def __getattr__(name: str) -> int:
        if name in _PANEL:
            return int(getattr(_library.panel(), _PANEL[name]))
        raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


def library_version() -> str:
    """The version of the libquorl loaded, e.g. "0.4.0"."""
    return str(_library.quorl().quorl_version().decode("ascii"))


__all__ = [
    "Attribute", "Board", "BoardInfo", "BoardIO", "Busy", "Cancelled", "ClearFailed", "Closed",
    "Error", "FRAME_BYTES", "HEIGHT", "Invalid", "LibraryNotFound", "NoDevice", "NoLibrary",
    "OutOfMemory", "PictureError", "PictureNotFound", "WIDTH", "boards", "dither_names",
    "encode", "errors", "fit_names", "frames", "library_version", "open", "pack",
    "picture_format", "rotations",
]
