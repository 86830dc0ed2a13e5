"""Boards: open one, fill it, send it frames and pictures, set its display attribute; list the
boards there are."""

import ctypes
import dataclasses
import enum
import threading
from typing import Any, Callable, List, Optional, Tuple, Union

from . import _library, errors
from .encode import Source, encode

# Called after every block with the bytes sent so far and the total; True stops the frame.
Progress = Callable[[int, int], Any]


class Attribute(enum.IntEnum):
    """How the board shows its frame: the codes of the control register's bits 6 to 4."""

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


@dataclasses.dataclass(frozen=True)
class BoardInfo:
    """A board that opens: its index and its name."""

    index: int
    name: str


def _text(value: Optional[bytes]) -> str:
    return value.decode("utf-8", "replace") if value else ""


def boards() -> List[BoardInfo]:
    """The boards that open now, in index order, each with its name; quietly: the bridge does
    not explain the indexes that do not open."""
    library = _library.quorl()
    found = (_library.BoardInfo * _library.MAX_BOARDS)()
    count = ctypes.c_size_t(0)
    status = library.quorl_list_boards(found, len(found), ctypes.byref(count))
    if status != errors.OK:
        raise _library.status_error(status, 0, _text(library.quorl_bridge_error()))
    return [BoardInfo(entry.index, _text(entry.name)) for entry in found[: count.value]]


def open(index: int = 0) -> "Board":
    """Opens board `index` (0 to 15). The Board is a context manager that closes it."""
    index = _library.integer(index, "a board index", ctypes.c_uint, 0, _library.MAX_BOARDS - 1)
    library = _library.quorl()
    handle = ctypes.c_void_p()
    status = library.quorl_open(index, ctypes.byref(handle))
    if status != errors.OK:
        detail = f"board {index}"
        if status == errors.NO_LIBRARY:
            detail = _text(library.quorl_bridge_error())
        raise _library.status_error(status, 0, detail)
    return Board(library, handle, index)


class Board:
    """An open board. One thread drives it at a time; close() may come from any thread (a frame
    in flight then stops, raising Cancelled)."""

    # The panel, as PIL gives an image's: what a picture drawn for it is made as.
    size = (_library.WIDTH, _library.HEIGHT)
    mode = "RGB"

    def __init__(self, library: ctypes.CDLL, handle: ctypes.c_void_p, index: int) -> None:
        self._library = library
        self._handle: Optional[ctypes.c_void_p] = handle
        # Calls between taking the handle and returning from libquorl, which a close waits for
        # (once it returns the handle is freed); `_closing` stops their frames after the block.
        self._calls = threading.Condition()
        self._users = 0
        self._closing = False
        self._attribute = Attribute.NO_CHANGE
        # The frame memory as this Board left it, for partial shows; None when unknown.
        self._last: Optional[bytearray] = None
        # The thread in this board's progress callback, if any: closing from there would wait
        # for the very call it is part of.
        self._in_callback: Optional[int] = None
        self.index = index
        self.name = _text(library.quorl_device_name(handle))

    def __enter__(self) -> "Board":
        return self

    def __exit__(self, *raised: Any) -> None:
        self.close()

    def __del__(self) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "open" if self._handle is not None else "closed"
        return f"<quorl.Board {self.index} {state}: {self.name!r}>"

    def close(self) -> None:
        """Closes the board; a frame in flight on another thread stops (Cancelled). Not from
        this board's own progress callback, which returns True to stop instead."""
        if getattr(self, "_in_callback", None) == threading.get_ident():
            raise RuntimeError("a board cannot be closed from its own progress callback: "
                               "return True to stop the frame, then close it")
        calls = getattr(self, "_calls", None)
        if calls is None:  # never opened
            return
        with calls:
            self._closing = True
            while self._users:
                calls.wait()
            handle, self._handle = self._handle, None
        if handle is not None:
            self._library.quorl_close(handle)

    def _enter(self) -> ctypes.c_void_p:
        """The handle, for one call into libquorl that _leave ends; Closed once closing."""
        with self._calls:
            self._check_open()
            assert self._handle is not None
            self._users += 1
            return self._handle

    def _check_open(self) -> None:
        if self._handle is None or self._closing:
            raise errors.Closed(errors.INVALID, f"board {self.index} is closed")

    def _leave(self) -> None:
        with self._calls:
            self._users -= 1
            self._calls.notify_all()

    @property
    def attribute(self) -> Attribute:
        """The attribute last set on this board (NO_CHANGE at open), an Attribute that str()
        gives and == takes as its name. Set it by Attribute, code or name ("REVERSE", exact as
        quorl --set takes it): one write to the register, which a later frame keeps."""
        return self._attribute

    @attribute.setter
    def attribute(self, value: Union[int, str]) -> None:
        if isinstance(value, str):
            code = self._library.quorl_attribute_code(value.encode("utf-8"))
            if code < 0:
                names = ", ".join(attribute.name for attribute in Attribute)
                raise errors.invalid(f"no attribute is named {value!r}: {names}")
        else:
            code = _library.integer(value, "an attribute code", ctypes.c_int, 0,
                                    len(Attribute) - 1)
        handle = self._enter()
        try:
            status = self._library.quorl_set_attribute(handle, code)
        finally:
            self._leave()
        # The library keeps the code when only the write failed: the next frame sends it.
        if status in (errors.OK, errors.IO):
            self._attribute = Attribute(code)
        if status != errors.OK:
            raise _library.status_error(status, 0, f"attribute {value!r}")

    def _send(self, call: Callable[..., int], arguments: Tuple[Any, ...], total: int,
              progress: Optional[Progress]) -> int:
        """Runs a frame's call with the progress callback; the bytes sent, or raises."""
        raised: List[BaseException] = []

        # Always there: a close waits for this call, which stops at the next block.
        def on_block(sent: int, whole: int, user: Any) -> int:
            if self._closing:
                return 1
            if progress is None:
                return 0
            self._in_callback = threading.get_ident()
            try:
                return 1 if progress(sent, whole) else 0
            except BaseException as error:  # raised again once the call returns
                raised.append(error)
                return 1
            finally:
                self._in_callback = None

        callback = _library.PROGRESS(on_block)
        sent = ctypes.c_size_t(0)
        handle = self._enter()
        try:
            status = call(handle, *arguments, ctypes.byref(sent), callback, None)
        finally:
            self._leave()
        if raised:
            self._last = None
            raise raised[0]
        if status != errors.OK:
            self._last = None
            raise _library.status_error(status, sent.value,
                                        f"{sent.value} of {total} bytes sent")
        return sent.value

    def fill(self, red: int, green: int, blue: int, progress: Optional[Progress] = None) -> int:
        """Fills the frame with one colour (each component 0 to 255); the bytes sent."""
        red, green, blue = (_library.integer(component, "a colour component", ctypes.c_uint8)
                            for component in (red, green, blue))
        sent = self._send(self._library.quorl_fill, (red, green, blue), _library.FRAME_BYTES,
                          progress)
        pixel = self._library.quorl_pack_rgb(red, green, blue)
        self._last = bytearray(pixel.to_bytes(2, "little") * (_library.FRAME_BYTES // 2))
        return sent

    def write(self, frame: Any, progress: Optional[Progress] = None) -> int:
        """Sends a raw frame, or a prefix of one (1 to 960,000 bytes: the board keeps the rest
        of its memory). `progress(sent, total)` is called after every block; a true result stops
        the frame (Cancelled), and what it raises is raised. The bytes sent."""
        data = memoryview(frame).tobytes()
        if not 0 < len(data) <= _library.FRAME_BYTES:
            raise errors.invalid(
                f"a frame is 1 to {_library.FRAME_BYTES} bytes, not {len(data)}"
            )
        sent = self._send(self._library.quorl_write_frame, (data, len(data)), len(data),
                          progress)
        if len(data) == _library.FRAME_BYTES:
            self._last = bytearray(data)
        elif self._last is not None:
            self._last[: len(data)] = data
        return sent

    def show(
        self,
        source: Source,
        fit: str = "contain",
        rotate: int = 0,
        dither: str = "fs",
        orient: bool = True,
        partial: bool = False,
        max_memory: Optional[int] = None,
        progress: Optional[Progress] = None,
    ) -> int:
        """Shows a picture or a raw frame as quorl-show does (see quorl.encode for what
        `source` and the options may be). With `partial`, only the frame's changed prefix is
        sent, from the frame this Board sent last (the whole of the first one; nothing when it
        is unchanged). The bytes sent."""
        self._check_open()  # before the work of encoding
        frame = encode(source, fit, rotate, dither, orient, max_memory)
        if not partial or self._last is None:
            return self.write(frame, progress)
        changed = self._library.quorl_changed_prefix(bytes(self._last), frame, len(frame))
        return self.write(frame[:changed], progress) if changed else 0

    # luma's name for it.
    display = show
