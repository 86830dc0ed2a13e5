"""quorl: the 800x600 display board behind a CH341 bridge, from Python.

    import quorl
    with quorl.open() as board:
        board.show("photo.jpg", fit="cover")

A pure-Python package over quorl's installed C libraries (libquorl, and the picture library for
pictures), through ctypes. PIL and numpy are optional: a PIL image or a numpy array of pixels is
shown as quorl-show shows the picture they hold."""

from . import _library, errors
from ._library import FRAME_BYTES, HEIGHT, WIDTH
from .board import Attribute, Board, BoardInfo, boards, open
from .encode import encode, pack, picture_format
from .errors import (BoardIO, Busy, Cancelled, ClearFailed, Closed, Error, Invalid,
                     LibraryNotFound, NoDevice, NoLibrary, OutOfMemory, PictureError,
                     PictureNotFound)

__version__ = "0.4.0"


def library_version() -> str:
    """The version of the libquorl loaded, e.g. "0.4.0"."""
    return str(_library.quorl().quorl_version().decode("ascii"))


__all__ = [
    "Attribute", "Board", "BoardInfo", "BoardIO", "Busy", "Cancelled", "ClearFailed", "Closed",
    "Error", "FRAME_BYTES", "HEIGHT", "Invalid", "LibraryNotFound", "NoDevice", "NoLibrary",
    "OutOfMemory", "PictureError", "PictureNotFound", "WIDTH", "boards", "encode", "errors",
    "library_version", "open", "pack", "picture_format",
]
