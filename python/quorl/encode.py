"""Frames without a board: a picture (a path, its bytes, a PIL image, a numpy array of its
pixels) or a raw frame into the frame the board takes, an animation into its frames with their
delays, and RGB pixels packed to 5-6-5. The option names are the picture library's. PIL and
numpy are never imported here: a PIL image or an array is recognised only when its module is
loaded already."""

import ctypes
import io
import os
import stat
import sys
from typing import Any, Generator, Optional, Tuple, Union

from . import _library, errors

_RGB, _RGBA = 3, 4
# PIL's modes with an alpha band (LAB's A is a colour).
_ALPHA_MODES = ("RGBA", "RGBa", "LA", "La", "PA")
# The picture library's error texts are one line.
_ERROR_BYTES = 512

Source = Union[str, "os.PathLike[str]", bytes, bytearray, memoryview, Any]
# How often frames() goes through an animation: False once, True for ever, or a count.
Loop = Union[bool, int]
# What frames() gives: (frame, delay_ms) pairs, and close() to stop early.
Frames = Generator[Tuple[bytes, int], None, None]


def fit_names() -> Tuple[str, ...]:
    """The fits the picture library takes, in the order of their codes: ("contain", "cover",
    "stretch") as the picture library names them."""
    return _library.names(_library.picture().quorl_fit_name)


def dither_names() -> Tuple[str, ...]:
    """The dithers the picture library takes, in the order of their codes."""
    return _library.names(_library.picture().quorl_dither_name)


def rotations() -> Tuple[int, ...]:
    """The turns the picture library takes, clockwise in degrees: (0, 90, 180, 270)."""
    library = _library.picture()
    turns = []
    for turn in range(_library.MAX_NAMES):
        degrees = library.quorl_rotation(turn)
        if degrees < 0:
            break
        turns.append(degrees)
    return tuple(turns)


def _code(kind: str, name: Any, code_of: Any, listed: Tuple[str, ...]) -> int:
    if not isinstance(name, str):
        raise TypeError(f"{kind} is a name (str), not {type(name).__name__}")
    code = _library.code_of(code_of, name)
    if code < 0:
        raise errors.invalid(f"{kind} {name!r} is none of {', '.join(listed)}")
    return code


def _options(fit: Optional[str], rotate: int, dither: Optional[str], orient: bool,
             max_memory: Optional[int]) -> _library.PictureOptions:
    """The picture library's options: its defaults, then what is given (a fit or dither of
    None is its default)."""
    library = _library.picture()
    options = _library.PictureOptions()
    library.quorl_picture_options_init(ctypes.byref(options), ctypes.sizeof(options))
    if fit is not None:
        options.fit = _code("fit", fit, library.quorl_fit_code, fit_names())
    if dither is not None:
        options.dither = _code("dither", dither, library.quorl_dither_code, dither_names())
    turns = rotations()
    rotate = _library.integer(rotate, "rotate, in degrees,", ctypes.c_uint, 0, turns[-1])
    if rotate not in turns:
        raise errors.invalid(f"rotate {rotate} is none of {', '.join(map(str, turns))}")
    options.rotate = rotate
    options.orient = 1 if orient else 0
    if max_memory is not None:
        options.max_memory = _library.integer(max_memory, "max_memory, in bytes,",
                                              ctypes.c_uint64, *_library.MEMORY_RANGE)
    return options


def _failed(status: int, error: Any) -> errors.Error:
    return _library.status_error(status, 0, error.value.decode("utf-8", "replace"))


def _encoded(call: Any, *arguments: Any) -> bytes:
    """Runs one of the picture library's encoders into a new frame, raising its error."""
    size = _library.panel().frame_bytes
    frame = ctypes.create_string_buffer(size)
    error = ctypes.create_string_buffer(_ERROR_BYTES)
    status = call(*arguments, frame, size, error, _ERROR_BYTES)
    if status != errors.OK:
        raise _failed(status, error)
    return frame.raw


def picture_format(data: Any) -> Optional[str]:
    """The format of a picture file's bytes ("PNG", "JPEG", ...), or None: what tells a
    picture from a raw frame."""
    data = memoryview(data).tobytes() if not isinstance(data, bytes) else data
    found = _library.picture().quorl_picture_format(data, len(data))
    return found.decode("ascii") if found else None


def _is_raw_frame(data: bytes) -> bool:
    """Whether the bytes are a raw frame, as the picture library tells one: a frame's length
    that no picture's signature claims."""
    if len(data) != _library.panel().frame_bytes:
        return False
    info = _library.FileInfo(size=ctypes.sizeof(_library.FileInfo))
    status = _library.picture().quorl_file_inspect(data, len(data), None, ctypes.byref(info),
                                                    None, 0)
    return status == errors.OK and bool(info.raw_frame)


def _raw_file(path: str) -> Optional[bytes]:
    """The file's bytes when it is a raw frame; None when it is anything else, or unreadable
    (the picture library then says why)."""
    try:
        with open(path, "rb") as file:
            data = file.read(_library.panel().frame_bytes + 1)
    except OSError:
        return None
    return data if _is_raw_frame(data) else None


def _from_bytes(data: bytes, options: _library.PictureOptions) -> bytes:
    if _is_raw_frame(data):
        return data
    if not data:
        raise errors.invalid("no picture: the bytes are empty")
    return _encoded(_library.picture().quorl_picture_encode, data, len(data),
                    ctypes.byref(options))


def _encoded_path(path: str) -> bytes:
    """A path as the picture library takes it."""
    return path.encode("utf-8") if sys.platform == "win32" else os.fsencode(path)


def _picture_path(path: str) -> Tuple[Optional[bytes], bool]:
    """A path's raw frame, if it is one (only a regular file of a frame's size can be), and
    whether it names no file at all."""
    try:
        info = os.stat(path)
    except OSError as error:
        return None, isinstance(error, FileNotFoundError)
    if stat.S_ISREG(info.st_mode) and info.st_size == _library.panel().frame_bytes:
        return _raw_file(path), False
    return None, False


def _not_found(error: errors.PictureError, path: str) -> errors.PictureNotFound:
    return errors.PictureNotFound(error.status, error.text, 0, error.detail, path)


def _from_path(path: str, options: _library.PictureOptions) -> bytes:
    raw, missing = _picture_path(path)
    if raw is not None:
        return raw
    try:
        return _encoded(_library.picture().quorl_picture_encode_file, _encoded_path(path),
                        ctypes.byref(options))
    except errors.PictureError as error:
        if not missing:
            raise
        raise _not_found(error, path) from None


def _pil_pixels(image: Any) -> Tuple[bytes, int, int, int, int]:
    """A PIL image's pixels as RGB or RGBA rows, and the EXIF orientation they are stored in,
    which the picture library applies as it applies a picture file's."""
    from PIL import Image  # type: ignore[import]  # loaded already: the image is one of its

    orientation = image.getexif().get(0x0112, 1)
    if not isinstance(orientation, int) or not 1 <= orientation <= 8:
        orientation = 1
    width, height = _size(*image.size)
    given = image.mode
    alpha = given in _ALPHA_MODES or "transparency" in image.info
    mode, layout = ("RGBA", _RGBA) if alpha else ("RGB", _RGB)
    try:
        if given == "I" or given.startswith("I;16"):
            # 16-bit grey (how PIL opens such a PNG) to 8 bits as the picture library reads
            # it: each sample's high byte. PIL's own conversion clips at 255 instead.
            high = image.convert("I").tobytes("raw", "I;16B")[0::2]
            image = Image.frombytes("L", image.size, high)
        elif given == "La":
            # Premultiplied grey, which PIL converts to LA alone.
            image = image.convert("LA")
        if image.mode != mode:
            image = image.convert(mode)
    except ValueError as error:
        raise errors.invalid(f"a PIL image of mode {given} cannot be shown: {error}") from None
    return image.tobytes(), width, height, layout, orientation


def _size(width: Any, height: Any) -> Tuple[int, int]:
    """Decoded pixels' width and height, checked as the picture library takes them, before
    any copy of them is made."""
    width = _library.integer(width, "a picture's width", ctypes.c_uint, 1, _library.MAX_SIDE)
    height = _library.integer(height, "a picture's height", ctypes.c_uint, 1,
                              _library.MAX_SIDE)
    if width * height > _library.MAX_PIXELS:
        raise errors.invalid(f"a picture of {width}x{height} pixels is over "
                             f"{_library.MAX_PIXELS} pixels")
    return width, height


def _array_pixels(array: Any) -> Tuple[Any, int, int, int, int]:
    """A numpy array's pixels, with the array that holds them and its row stride: the array
    itself when its rows are packed pixels, else a contiguous copy."""
    import numpy  # loaded already, as the array is one of its

    if array.dtype != numpy.uint8:
        raise TypeError(f"a numpy array of pixels is of uint8, not {array.dtype}")
    if array.ndim != 3 or array.shape[2] not in (_RGB, _RGBA):
        raise errors.invalid(
            f"a numpy array of pixels is height x width x 3 (RGB) or x 4 (RGBA), not "
            f"{' x '.join(map(str, array.shape))}"
        )
    height, width, layout = array.shape
    width, height = _size(width, height)
    rows, columns, channels = array.strides
    if channels != 1 or columns != layout or rows < width * layout:
        array = numpy.ascontiguousarray(array)
    return array, width, height, array.strides[0], layout


def _is_a(value: Any, module: str, name: str) -> bool:
    """Whether `value` is of type `name` of `module`, when that module is loaded at all."""
    loaded = sys.modules.get(module)
    found = getattr(loaded, name, None) if loaded is not None else None
    return isinstance(found, type) and isinstance(value, found)


def _path(source: Any) -> Optional[str]:
    """The path `source` is, or None when it is none."""
    if not isinstance(source, (str, os.PathLike)):
        return None
    path = os.fspath(source)
    if not isinstance(path, str):
        raise TypeError("a path is a str or os.PathLike of str; bytes are a picture's")
    return path


def _file_bytes(source: Any) -> Optional[bytes]:
    """The bytes `source` is, or a file object reads; None when it is neither."""
    if isinstance(source, (bytes, bytearray, memoryview)):
        return memoryview(source).tobytes()
    if not callable(getattr(source, "read", None)):
        return None
    # Refused before reading: a text file's read would fail on a picture's first byte.
    if isinstance(source, io.TextIOBase):
        raise TypeError("a file of a picture is read in binary mode, not as text")
    read = source.read()
    if not isinstance(read, (bytes, bytearray, memoryview)):
        raise TypeError(f"a file of a picture reads bytes (binary mode), not "
                        f"{type(read).__name__}")
    return memoryview(read).tobytes()


def encode(
    source: Source,
    fit: Optional[str] = None,
    rotate: int = 0,
    dither: Optional[str] = None,
    orient: bool = True,
    max_memory: Optional[int] = None,
) -> bytes:
    """The frame that quorl-show sends for `source`:

    - a path (str or os.PathLike) or a picture file's bytes: decoded by the picture library,
      as quorl-show and quorl-frame encode decode it (an animation's first frame);
    - a PIL image: its pixels as RGB, or RGBA when it has alpha or a transparent colour;
    - a numpy array of uint8, height x width x 3 (RGB) or x 4 (RGBA), any strides;
    - a raw frame: a frame's bytes that are no picture, given back as they are;
    - a file object (anything with .read() giving bytes): what it reads, as its bytes.

    `fit` is one of fit_names() and `dither` one of dither_names(), None for the picture
    library's default (as quorl-frame encode's); `rotate` 0, 90, 180 or 270 degrees clockwise,
    after the orientation; `orient` applies a picture's EXIF orientation first; `max_memory`
    bounds what decoding a picture file may take, in bytes (None: quorl-frame's default). An
    alpha channel is composited on black."""
    options = _options(fit, rotate, dither, orient, max_memory)
    path = _path(source)
    if path is not None:
        return _from_path(path, options)
    data = _file_bytes(source)
    if data is None:
        return _frame_of(source, options)
    return _from_bytes(data, options)


def _plays(loop: Loop) -> Optional[int]:
    """How many times an animation is gone through; None for ever."""
    if isinstance(loop, bool):
        return None if loop else 1
    return _library.integer(loop, "loop, a count of plays,", ctypes.c_uint, 1)


def _animation(source: Any, options: _library.PictureOptions) -> Tuple[Any, Optional[bytes]]:
    """The animation `source` opens as, or the one frame it is when it is no animation (a raw
    frame, a PIL image, a numpy array)."""
    library = _library.picture()
    handle = ctypes.c_void_p()
    error = ctypes.create_string_buffer(_ERROR_BYTES)
    path = _path(source)
    if path is not None:
        raw, missing = _picture_path(path)
        if raw is not None:
            return None, raw
        status = library.quorl_animation_open_path(_encoded_path(path), ctypes.byref(options),
                                                   ctypes.byref(handle), error, _ERROR_BYTES)
        if status == errors.OK:
            return handle, None
        failed = _failed(status, error)
        if missing and isinstance(failed, errors.PictureError):
            raise _not_found(failed, path)
        raise failed
    data = _file_bytes(source)
    if data is None:
        return None, _frame_of(source, options)
    if _is_raw_frame(data):
        return None, data
    if not data:
        raise errors.invalid("no picture: the bytes are empty")
    status = library.quorl_animation_open(data, len(data), ctypes.byref(options),
                                          ctypes.byref(handle), error, _ERROR_BYTES)
    if status != errors.OK:
        raise _failed(status, error)
    return handle, None


def _frame_of(source: Any, options: _library.PictureOptions) -> bytes:
    """The frame of what is neither a path nor bytes: a PIL image or a numpy array."""
    encode_pixels = _library.picture().quorl_picture_encode_pixels
    if _is_a(source, "PIL.Image", "Image"):
        data, width, height, layout, options.orientation = _pil_pixels(source)
        return _encoded(encode_pixels, data, width, height, width * layout, layout,
                        ctypes.byref(options))
    if _is_a(source, "numpy", "ndarray"):
        held, width, height, stride, layout = _array_pixels(source)
        return _encoded(encode_pixels, held.ctypes.data, width, height, stride, layout,
                        ctypes.byref(options))
    raise TypeError(
        "a picture is a path, a picture file's bytes, a file object, a raw frame, a PIL "
        f"image or a numpy array, not {type(source).__name__}"
    )


def frames(
    source: Source,
    fit: Optional[str] = None,
    rotate: int = 0,
    dither: Optional[str] = None,
    orient: bool = True,
    max_memory: Optional[int] = None,
    loop: Loop = False,
) -> Frames:
    """The frames of an animated GIF or WebP, each with how long it is shown in milliseconds,
    as the picture library makes them: (frame, delay_ms), the delay as browsers show it (10 ms
    or less is 100 ms). A still picture, a raw frame, a PIL image or a numpy array is one
    frame, of delay 0, and comes once whatever `loop` says. `loop`: False goes through the
    animation once, True for ever, a number that many times. The sources and options are
    encode()'s. The options are checked here; the source is read, and an animation opened, when
    the first frame is asked for, and the animation is closed at its end, or when the iterator
    is closed or collected."""
    return _frames(source, _options(fit, rotate, dither, orient, max_memory), _plays(loop))


def _frames(source: Source, options: _library.PictureOptions,
            plays: Optional[int]) -> Frames:
    # Opened only once running: a generator closed before its start runs no finally.
    library = _library.picture()
    handle, still = _animation(source, options)
    try:
        if still is not None:
            yield still, 0
            return
        size = _library.panel().frame_bytes
        frame = ctypes.create_string_buffer(size)
        delay = ctypes.c_uint()
        error = ctypes.create_string_buffer(_ERROR_BYTES)
        if library.quorl_animation_frames(handle) <= 1:
            plays = 1
        played = made = 0
        while True:
            status = library.quorl_animation_next(handle, frame, size, ctypes.byref(delay),
                                                  error, _ERROR_BYTES)
            if status == 1:
                made += 1
                yield frame.raw, delay.value
                continue
            if status != 0:
                raise _failed(status, error)
            played += 1
            # One that made no frame would only go round.
            if made == 0 or plays is not None and played >= plays:
                return
            status = library.quorl_animation_rewind(handle, error, _ERROR_BYTES)
            if status != errors.OK:
                raise _failed(status, error)
    finally:
        if handle is not None:
            library.quorl_animation_close(handle)


def pack(rgb: Any) -> bytes:
    """RGB pixels (3 bytes each, red first: bytes, or a numpy array of uint8 whose last axis
    is 3) packed to 5-6-5, 2 bytes a pixel, low byte first, as the board takes them: 800 x 600
    pixels make a frame."""
    if _is_a(rgb, "numpy", "ndarray"):
        import numpy

        if rgb.dtype != numpy.uint8:
            raise TypeError(f"a numpy array of RGB pixels is of uint8, not {rgb.dtype}")
        if rgb.ndim == 0 or rgb.shape[-1] != _RGB:
            raise errors.invalid(
                f"a numpy array of RGB pixels has 3 values a pixel, its last axis; its shape "
                f"is {rgb.shape}"
            )
        data = numpy.ascontiguousarray(rgb).tobytes()
    else:
        data = memoryview(rgb).tobytes()
        if len(data) % _RGB:
            raise errors.invalid(f"RGB pixels are 3 bytes each; {len(data)} bytes are not")
    pixels = len(data) // _RGB
    packed = ctypes.create_string_buffer(2 * pixels)
    if pixels:
        _library.quorl().quorl_pack_frame(data, pixels, packed)
    return packed.raw
