"""Boards: open one, fill it, send it frames, pictures and animations, set its display
attribute; list the boards there are."""

import contextlib
import ctypes
import dataclasses
import signal
import threading
import time
from typing import Any, Callable, List, Optional, Tuple, Union

from . import _library, errors
from ._library import Attribute
from .encode import Loop, Source, encode, frames

# Called after every block with the bytes sent so far and the total; True stops the frame.
Progress = Callable[[int, int], Any]
# What play() measures its delays by.
_clock = time.monotonic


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

    # The panel's mode, as PIL gives an image's: what a picture drawn for it is made as.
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

    @property
    def size(self) -> Tuple[int, int]:
        """The panel's (width, height) in pixels, as PIL gives an image's size."""
        panel = _library.panel()
        return panel.width, panel.height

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
            calls.notify_all()  # a play waiting out a delay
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
            code = _library.code_of(self._library.quorl_attribute_code, value)
            if not 0 <= code < len(Attribute):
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
        interrupted: List[int] = []

        # Always there: a close waits for this call, which stops at the next block.
        def on_block(sent: int, whole: int, user: Any) -> int:
            if self._closing or interrupted:
                return 1
            if progress is None:
                return 0
            self._in_callback = threading.get_ident()
            try:
                return 1 if progress(sent, whole) or interrupted else 0
            except BaseException as error:  # raised again once the call returns
                raised.append(error)
                return 1
            finally:
                self._in_callback = None

        callback = _library.PROGRESS(on_block)
        sent = ctypes.c_size_t(0)
        handle = self._enter()
        try:
            with _interrupts_deferred(interrupted):
                status = call(handle, *arguments, ctypes.byref(sent), callback, None)
        finally:
            self._leave()
        if raised or interrupted:
            self._last = None
            if raised:
                raise raised[0]
            raise KeyboardInterrupt
        if status != errors.OK:
            self._last = None
            raise _library.status_error(status, sent.value,
                                        f"{sent.value} of {total} bytes sent")
        return sent.value

    def fill(self, red: int, green: int, blue: int, progress: Optional[Progress] = None) -> int:
        """Fills the frame with one colour (each component 0 to 255); the bytes sent."""
        red, green, blue = (_library.integer(component, "a colour component", ctypes.c_uint8)
                            for component in (red, green, blue))
        size = _library.panel().frame_bytes
        sent = self._send(self._library.quorl_fill, (red, green, blue), size, progress)
        pixel = self._library.quorl_pack_rgb(red, green, blue)
        self._last = bytearray(pixel.to_bytes(2, "little") * (size // 2))
        return sent

    def write(self, frame: Any, progress: Optional[Progress] = None) -> int:
        """Sends a raw frame, or a prefix of one (1 byte to a frame's: the board keeps the rest
        of its memory). `progress(sent, total)` is called after every block; a true result stops
        the frame (Cancelled), and what it raises is raised; a KeyboardInterrupt stops it after
        the block in flight, and is raised then. The bytes sent."""
        data = memoryview(frame).tobytes()
        size = _library.panel().frame_bytes
        if not 0 < len(data) <= size:
            raise errors.invalid(f"a frame is 1 to {size} bytes, not {len(data)}")
        sent = self._send(self._library.quorl_write_frame, (data, len(data)), len(data),
                          progress)
        if len(data) == size:
            self._last = bytearray(data)
        elif self._last is not None:
            self._last[: len(data)] = data
        return sent

    def show(
        self,
        source: Source,
        fit: Optional[str] = None,
        rotate: int = 0,
        dither: Optional[str] = None,
        orient: bool = True,
        partial: bool = False,
        max_memory: Optional[int] = None,
        progress: Optional[Progress] = None,
    ) -> int:
        """Shows a picture or a raw frame as quorl-show does (see quorl.encode for what
        `source` and the options may be; a fit or dither of None is the picture library's
        default). With `partial`, only the frame's changed prefix is sent, from the frame this
        Board sent last (the whole of the first one; nothing when it is unchanged). The bytes
        sent."""
        self._check_open()  # before the work of encoding
        return self._put(encode(source, fit, rotate, dither, orient, max_memory), partial,
                         progress)

    # luma's name for it.
    display = show

    def _put(self, frame: bytes, partial: bool, progress: Optional[Progress]) -> int:
        """Sends a whole frame, or with `partial` its prefix that changed."""
        if not partial or self._last is None:
            return self.write(frame, progress)
        changed = self._library.quorl_changed_prefix(bytes(self._last), frame, len(frame))
        return self.write(frame[:changed], progress) if changed else 0

    def play(
        self,
        source: Source,
        loop: Loop = False,
        fit: Optional[str] = None,
        rotate: int = 0,
        dither: Optional[str] = None,
        orient: bool = True,
        partial: bool = False,
        max_memory: Optional[int] = None,
        progress: Optional[Progress] = None,
    ) -> int:
        """Plays an animated GIF or WebP: each frame sent as show sends it (only its changed
        prefix with `partial`), then shown for its delay, counted from when it reached the board,
        while the next one is made. `loop`: False plays it once, True until stopped, a number
        that many times. A still picture (or anything else show takes) is shown once. Stopped
        by a KeyboardInterrupt (a frame in flight after its block), a close from another thread
        (Cancelled or Closed) or `progress` saying stop (Cancelled); the animation is closed
        whichever way it ends. The frames shown."""
        self._check_open()
        shown = 0
        deadline: Optional[float] = None
        with contextlib.closing(frames(source, fit, rotate, dither, orient, max_memory,
                                       loop)) as each:
            for frame, delay_ms in each:
                self._pause_until(deadline)
                self._put(frame, partial, progress)
                shown += 1
                deadline = _clock() + delay_ms / 1000
            self._pause_until(deadline)
        return shown

    def _pause_until(self, deadline: Optional[float]) -> None:
        """Waits until `deadline` (of _clock) or until the board is being closed, which it
        raises."""
        with self._calls:
            while deadline is not None and not self._closing:
                left = deadline - _clock()
                if left <= 0:
                    break
                self._calls.wait(left)
            self._check_open()


@contextlib.contextmanager
def _interrupts_deferred(interrupted: List[int]) -> Any:
    """Holds back Ctrl-C for a call into libquorl: while the call runs, Python sees the signal
    only in its progress callback, from which a KeyboardInterrupt cannot get out (ctypes prints
    it and goes on). So it is noted in `interrupted`, for the callback to stop the frame and the
    caller to raise. Only where Python's own handler would raise it: the main thread, the
    default handler."""
    if (threading.current_thread() is not threading.main_thread()
            or signal.getsignal(signal.SIGINT) is not signal.default_int_handler):
        yield
        return
    signal.signal(signal.SIGINT, lambda number, frame: interrupted.append(number))
    try:
        yield
    finally:
        signal.signal(signal.SIGINT, signal.default_int_handler)
