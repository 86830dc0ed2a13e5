"""Finding, loading and declaring quorl's two C libraries: libquorl (boards, packing) and the
picture library (pictures into frames), each loaded once, on first use, and what they tell of
the board: its panel, the attribute names, the names the picture options take.

libquorl: the path in QUORL_LIBRARY when it is set (nothing else then), else its name through the
system loader (LD_LIBRARY_PATH, the loader's cache and folders on Linux), else beside this
package. The picture library: beside the libquorl that was loaded, else its name through the
system loader."""

import ctypes
import enum
import operator
import os
import sys
import threading
from typing import Any, Callable, Dict, List, NamedTuple, Optional, Tuple

from . import errors

MAX_BOARDS = 16
# The picture library's bounds on decoded pixels (quorl_picture.h).
MAX_SIDE = 16384
MAX_PIXELS = 64 << 20
# max_memory: 1 MiB to 1 TiB.
MEMORY_RANGE = (1 << 20, 1 << 40)
# The first libquorl with quorl_panel (and quorl_list_boards, quorl_changed_prefix).
NEEDED_VERSION = (0, 4, 0)
# Past any table of names the libraries have: where listing one stops if its NULL never comes.
MAX_NAMES = 256

if sys.platform == "win32":
    QUORL_NAME, PICTURE_NAME = "quorl.dll", "quorl_picture.dll"
elif sys.platform == "darwin":
    QUORL_NAME, PICTURE_NAME = "libquorl.0.dylib", "libquorl_picture.0.dylib"
else:
    QUORL_NAME, PICTURE_NAME = "libquorl.so.0", "libquorl_picture.so.0"

PROGRESS = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_size_t, ctypes.c_size_t, ctypes.c_void_p)


class BoardInfo(ctypes.Structure):
    _fields_ = [("index", ctypes.c_uint), ("name", ctypes.c_char * 256)]


class PictureOptions(ctypes.Structure):
    """quorl_picture_options: its size first, set by quorl_picture_options_init."""

    _fields_ = [
        ("size", ctypes.c_size_t),
        ("fit", ctypes.c_int),
        ("rotate", ctypes.c_uint),
        ("dither", ctypes.c_int),
        ("orient", ctypes.c_int),
        ("max_memory", ctypes.c_uint64),
        ("orientation", ctypes.c_uint),
    ]


class FileInfo(ctypes.Structure):
    """quorl_file_info: its size first, set before the call."""

    _fields_ = [
        ("size", ctypes.c_size_t),
        ("format", ctypes.c_char_p),
        ("raw_frame", ctypes.c_int),
        ("width", ctypes.c_uint),
        ("height", ctypes.c_uint),
        ("animated", ctypes.c_int),
        ("frames", ctypes.c_uint),
        ("orientation", ctypes.c_uint),
    ]


class Panel(NamedTuple):
    """The board's panel as libquorl gives it: pixels across and down, and a frame's bytes."""

    width: int
    height: int
    frame_bytes: int


class Attribute(enum.IntEnum):
    """How the board shows its frame: the codes of the control register's bits 6 to 4, each
    named as libquorl names it (checked when libquorl loads)."""

    NO_CHANGE = 0
    ONLY_R = 1
    ONLY_G = 2
    ONLY_B = 3
    RGB2GRAY = 4
    REVERSE = 5
    NOT_DISPLAY = 6

    # Read back as its name, as it is set: str() and f-strings give "REVERSE", and it equals
    # that name as it equals its code (as a dict key it is the code).
    def __str__(self) -> str:
        return self.name

    def __format__(self, how: str) -> str:
        return format(self.name, how)

    def __eq__(self, other: object) -> bool:
        if isinstance(other, str):
            return self.name == other
        return int(self) == other

    def __ne__(self, other: object) -> bool:
        return not self == other

    __hash__ = int.__hash__


_p, _size, _int, _uint = ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_uint
_text = ctypes.c_char_p
_size_out = ctypes.POINTER(ctypes.c_size_t)
_uint_out = ctypes.POINTER(ctypes.c_uint)
_options = ctypes.POINTER(PictureOptions)
_info = ctypes.POINTER(FileInfo)

# name: (result, arguments)
Calls = Dict[str, Tuple[Any, List[Any]]]
_QUORL_CALLS: Calls = {
    "quorl_open": (_int, [_uint, ctypes.POINTER(_p)]),
    "quorl_close": (None, [_p]),
    "quorl_device_name": (_text, [_p]),
    "quorl_set_attribute": (_int, [_p, _int]),
    "quorl_fill": (
        _int,
        [_p, ctypes.c_uint8, ctypes.c_uint8, ctypes.c_uint8, _size_out, PROGRESS, _p],
    ),
    "quorl_write_frame": (_int, [_p, _p, _size, _size_out, PROGRESS, _p]),
    "quorl_pack_frame": (None, [_p, _size, _p]),
    "quorl_changed_prefix": (_size, [_p, _p, _size]),
    "quorl_pack_rgb": (ctypes.c_uint16, [ctypes.c_uint8, ctypes.c_uint8, ctypes.c_uint8]),
    "quorl_status_text": (_text, [_int]),
    "quorl_attribute_name": (_text, [_int]),
    "quorl_attribute_code": (_int, [_text]),
    "quorl_bridge_error": (_text, []),
    "quorl_list_boards": (_int, [ctypes.POINTER(BoardInfo), _size, _size_out]),
    "quorl_version": (_text, []),
    "quorl_panel": (None, [_uint_out, _uint_out, _size_out]),
}
# Each call's last three arguments, where it has them, are the frame or the file info, and the
# error buffer with its size.
_PICTURE_CALLS: Calls = {
    "quorl_picture_options_init": (None, [_options, _size]),
    "quorl_picture_encode": (_int, [_p, _size, _options, _p, _size, _p, _size]),
    "quorl_picture_encode_file": (_int, [_text, _options, _p, _size, _p, _size]),
    "quorl_picture_encode_pixels": (
        _int,
        [_p, _uint, _uint, _size, _int, _options, _p, _size, _p, _size],
    ),
    "quorl_file_inspect": (_int, [_p, _size, _options, _info, _p, _size]),
    "quorl_file_inspect_path": (_int, [_text, _options, _info, _p, _size]),
    "quorl_animation_open": (_int, [_p, _size, _options, ctypes.POINTER(_p), _p, _size]),
    "quorl_animation_open_path": (_int, [_text, _options, ctypes.POINTER(_p), _p, _size]),
    "quorl_animation_next": (_int, [_p, _p, _size, _uint_out, _p, _size]),
    "quorl_animation_rewind": (_int, [_p, _p, _size]),
    "quorl_animation_frames": (_uint, [_p]),
    "quorl_animation_close": (None, [_p]),
    "quorl_fit_name": (_text, [_int]),
    "quorl_fit_code": (_int, [_text]),
    "quorl_dither_name": (_text, [_int]),
    "quorl_dither_code": (_int, [_text]),
    "quorl_rotation": (_int, [_int]),
    "quorl_picture_format": (_text, [_p, _size]),
    "quorl_picture_version": (_text, []),
}


def c_range(c_type: Any) -> Tuple[int, int]:
    """The values a ctypes integer type holds."""
    bits = 8 * ctypes.sizeof(c_type)
    if c_type(-1).value < 0:
        return -(1 << (bits - 1)), (1 << (bits - 1)) - 1
    return 0, (1 << bits) - 1


def integer(value: Any, what: str, c_type: Any, low: Optional[int] = None,
            high: Optional[int] = None) -> int:
    """`value` as the int a call takes as `c_type`, checked against the call's own range (`low`
    to `high`) and the type's, which ctypes would otherwise wrap around without a word:
    TypeError for what is no integer (a bool is none), Invalid out of range."""
    if isinstance(value, bool):
        raise TypeError(f"{what} is an int, not bool")
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"{what} is an int, not {type(value).__name__}") from None
    least, most = c_range(c_type)
    least = least if low is None else max(least, low)
    most = most if high is None else min(most, high)
    if not least <= number <= most:
        raise errors.invalid(f"{what} is {least} to {most}, not {number}")
    return number


_lock = threading.Lock()
_quorl: Optional[ctypes.CDLL] = None
_picture: Optional[ctypes.CDLL] = None
_panel = Panel(0, 0, 0)


def _declare(library: ctypes.CDLL, calls: Calls) -> Optional[str]:
    """Declares each call; the first one missing, or None."""
    for name, (result, arguments) in calls.items():
        try:
            function = getattr(library, name)
        except AttributeError:
            return name
        function.restype = result
        function.argtypes = arguments
    return None


def _version(text: bytes) -> Tuple[int, ...]:
    try:
        return tuple(int(part) for part in text.decode("ascii").split("."))
    except (UnicodeDecodeError, ValueError):
        return ()


Try = Tuple[str, Callable[[], ctypes.CDLL]]


def _try_each(tries: List[Try]) -> Tuple[Optional[ctypes.CDLL], List[str]]:
    """Loads the first library that loads; what each failed try said."""
    failures: List[str] = []
    for where, load in tries:
        try:
            return load(), failures
        except OSError as error:
            failures.append(f"{where}: {error}")
    return None, failures


def _file(where: str, path: str) -> Try:
    """A try at a file that has to be there: the loader would search for a missing path's
    name."""

    def load() -> ctypes.CDLL:
        if not os.path.isfile(path):
            raise OSError("not there")
        return ctypes.CDLL(path)

    return f"{where}, {path}", load


def _by_name(name: str) -> Try:
    return f"the system loader, {name}", lambda: ctypes.CDLL(name)


def _not_found(what: str, failures: List[str], hint: str) -> errors.LibraryNotFound:
    tried = "".join(f"\n  {failure}" for failure in failures)
    return errors.LibraryNotFound(
        errors.NO_LIBRARY, f"{what} could not be loaded; tried, in this order:{tried}\n{hint}"
    )


def quorl() -> ctypes.CDLL:
    """libquorl, loaded and declared; raises LibraryNotFound saying where it looked."""
    global _quorl
    with _lock:
        if _quorl is not None:
            return _quorl
        named = os.environ.get("QUORL_LIBRARY", "")
        if named:
            tries = [(f"QUORL_LIBRARY, {named}", lambda: ctypes.CDLL(named))]
        else:
            package = os.path.dirname(os.path.abspath(__file__))
            tries = [_by_name(QUORL_NAME),
                     _file("beside the package", os.path.join(package, QUORL_NAME))]
        found, failures = _try_each(tries)
        if not named:
            failures.insert(0, "QUORL_LIBRARY: not set")
        hint = (f"Install quorl (its {QUORL_NAME}), or set QUORL_LIBRARY to the path of "
                f"{QUORL_NAME}.")
        if found is None:
            raise _not_found(f"libquorl ({QUORL_NAME})", failures, hint)
        missing = _declare(found, _QUORL_CALLS)
        version = b"?"
        if missing is None:
            version = found.quorl_version()
        path = library_path(found, "quorl_open") or QUORL_NAME
        if missing or _version(version) < NEEDED_VERSION:
            needed = ".".join(map(str, NEEDED_VERSION))
            why = f"it lacks {missing}" if missing else f"it is {version.decode()}"
            raise errors.LibraryNotFound(
                errors.NO_LIBRARY,
                f"the libquorl loaded ({path}) is older than {needed}, which this package "
                f"needs: {why}",
            )
        differs = _attributes_differ(found)
        if differs:
            raise errors.LibraryNotFound(
                errors.NO_LIBRARY,
                f"the libquorl loaded ({path}) is not one this package knows: {differs}")
        _read_panel(found)
        _quorl = found
        return found


def _attributes_differ(library: ctypes.CDLL) -> str:
    """How libquorl's attribute names differ from Attribute's members; "" when they do not. A
    later library may name codes past them, which this package does not offer."""
    for attribute in Attribute:
        named = library.quorl_attribute_name(attribute.value)
        if named != attribute.name.encode("ascii"):
            shown = repr(named.decode("utf-8", "replace")) if named else "none"
            return f"it names attribute {attribute.value} {shown}, not {attribute.name}"
    return ""


def _read_panel(library: ctypes.CDLL) -> None:
    global _panel
    width, height, frame_bytes = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_size_t()
    library.quorl_panel(ctypes.byref(width), ctypes.byref(height), ctypes.byref(frame_bytes))
    _panel = Panel(width.value, height.value, frame_bytes.value)


def panel() -> Panel:
    """The panel of libquorl's board, libquorl loaded for it."""
    quorl()
    return _panel


def code_of(call: Any, name: str) -> int:
    """What a *_code call of the libraries gives for `name`: -1 for one with a NUL, which C
    would read as ending there."""
    return -1 if "\0" in name else int(call(name.encode("utf-8")))


def names(call: Any) -> Tuple[str, ...]:
    """The names a *_name call of the libraries gives for 0, 1, 2... up to its NULL."""
    found: List[str] = []
    for code in range(MAX_NAMES):
        name = call(code)
        if name is None:
            break
        found.append(name.decode("utf-8", "replace"))
    return tuple(found)


def picture() -> ctypes.CDLL:
    """The picture library, loaded and declared; raises LibraryNotFound saying where it
    looked."""
    global _picture
    base = quorl()
    with _lock:
        if _picture is not None:
            return _picture
        tries: List[Try] = []
        folder = os.path.dirname(library_path(base, "quorl_version") or "")
        if folder:
            tries.append(_file("beside libquorl", os.path.join(folder, PICTURE_NAME)))
        tries.append(_by_name(PICTURE_NAME))
        found, failures = _try_each(tries)
        if found is None:
            raise _not_found(
                f"the picture library ({PICTURE_NAME})",
                failures,
                f"Install quorl's picture library, or put {PICTURE_NAME} beside the libquorl "
                "that was loaded.",
            )
        missing = _declare(found, _PICTURE_CALLS)
        if missing:
            path = library_path(found, "quorl_picture_version") or PICTURE_NAME
            raise errors.LibraryNotFound(
                errors.NO_LIBRARY, f"the picture library loaded ({path}) lacks {missing}"
            )
        _picture = found
        return found


class _DlInfo(ctypes.Structure):
    _fields_ = [
        ("dli_fname", ctypes.c_char_p),
        ("dli_fbase", ctypes.c_void_p),
        ("dli_sname", ctypes.c_char_p),
        ("dli_saddr", ctypes.c_void_p),
    ]


def library_path(library: ctypes.CDLL, function: str) -> Optional[str]:
    """The file a loaded library came from, as the system tells it by one of its functions;
    None when it cannot."""
    if sys.platform == "win32":
        buffer = ctypes.create_unicode_buffer(32768)
        kernel32 = ctypes.WinDLL("kernel32", use_last_error=True)
        length = kernel32.GetModuleFileNameW(ctypes.c_void_p(library._handle), buffer,
                                             len(buffer))
        return str(buffer.value) if 0 < length < len(buffer) else None
    try:
        dladdr = ctypes.CDLL(None).dladdr
    except AttributeError:
        return None
    dladdr.argtypes = [ctypes.c_void_p, ctypes.POINTER(_DlInfo)]
    dladdr.restype = ctypes.c_int
    info = _DlInfo()
    try:
        address = ctypes.cast(getattr(library, function), ctypes.c_void_p)
    except AttributeError:
        return None
    if not dladdr(address, ctypes.byref(info)) or not info.dli_fname:
        return None
    return os.fsdecode(bytes(info.dli_fname))


def status_error(status: int, sent: int = 0, detail: str = "") -> errors.Error:
    """The exception for a status libquorl returned."""
    text = quorl().quorl_status_text(status).decode("utf-8", "replace")
    return errors.error_class(status)(status, text, sent, detail)
