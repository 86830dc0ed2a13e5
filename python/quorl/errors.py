"""What a failed call raises: one base, quorl.Error, and a subclass per family of libquorl's
statuses (enum quorl_status in quorl.h)."""

import errno
import os
from typing import Dict, Type

OK = 0
NO_LIBRARY = -1
NO_DEVICE = -2
IO = -3
INVALID = -4
NO_MEMORY = -5
CANCELLED = -6
BUSY = -7
CLEAR = -8
PICTURE = -9


class Error(Exception):
    """A call that failed: `status` is libquorl's status (a negative QUORL_ERROR_ value), `text`
    the library's line for it, `sent` the bytes the board confirmed before it failed and
    `detail` what else is known (the bridge's reason, the picture library's error, ...)."""

    def __init__(self, status: int, text: str, sent: int = 0, detail: str = "") -> None:
        self.status = status
        self.text = text
        self.sent = sent
        self.detail = detail
        super().__init__(f"{text}: {detail}" if detail else text)


class NoLibrary(Error):
    """A library that is needed could not be loaded, or lacks an entry: the bridge library
    when libquorl says so, or one of quorl's own (LibraryNotFound)."""


class LibraryNotFound(NoLibrary):
    """libquorl or the picture library is not where this package looks for it; the message
    says where it looked and why each place failed."""


class NoDevice(Error):
    """The bridge cannot open that board."""


class BoardIO(Error):
    """A write to the board failed or moved fewer bytes than asked."""


class ClearFailed(BoardIO):
    """The pulse that restarts a frame did not reach the board; nothing was sent."""


class Invalid(Error, ValueError):
    """An argument out of range: a size, an index, an attribute, a picture option, the shape of
    an array. Also a ValueError."""


class Closed(Invalid):
    """A call on a board that is closed, or being closed. An Invalid, so also a ValueError."""


class OutOfMemory(Error):
    """The library could not allocate what the call needs."""


class Cancelled(Error):
    """The progress callback asked to stop, or the board is being closed."""


class Busy(Error):
    """That board is open already in this process, or a progress callback called in for its
    own board."""


class PictureError(Error):
    """A picture that cannot be read, is damaged, or is over the limits; `detail` is the
    picture library's error."""


class PictureNotFound(PictureError, FileNotFoundError):
    """A picture path that names no file: a PictureError that is also the FileNotFoundError
    open() would raise, with its `errno` and `filename`."""

    def __init__(self, status: int, text: str, sent: int = 0, detail: str = "",
                 filename: str = "") -> None:
        PictureError.__init__(self, status, text, sent, detail)
        self.errno = errno.ENOENT
        self.strerror = os.strerror(errno.ENOENT)
        self.filename = filename

    # The message of every quorl.Error, not OSError's "[Errno 2] ...".
    def __str__(self) -> str:
        return Exception.__str__(self)


_BY_STATUS: Dict[int, Type[Error]] = {
    NO_LIBRARY: NoLibrary,
    NO_DEVICE: NoDevice,
    IO: BoardIO,
    INVALID: Invalid,
    NO_MEMORY: OutOfMemory,
    CANCELLED: Cancelled,
    BUSY: Busy,
    CLEAR: ClearFailed,
    PICTURE: PictureError,
}


def error_class(status: int) -> Type[Error]:
    """The exception a status raises; Error itself for one this package does not know."""
    return _BY_STATUS.get(status, Error)


def invalid(why: str) -> Invalid:
    """An argument refused here, before any call into the library: `why` is its text."""
    return Invalid(INVALID, why)
