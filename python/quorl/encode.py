"""Frames without a board: a picture (a path, its bytes, a PIL image, a numpy array of its
pixels) or a raw frame into the 960,000 bytes the board takes, and RGB pixels packed to 5-6-5.
PIL and numpy are never imported here: a PIL image or an array is recognised only when its
module is loaded already."""

import ctypes
import io
import os
import stat
import sys
from typing import Any, Optional, Tuple, Union

from . import _library, errors

FITS = {"contain": 0, "cover": 1, "stretch": 2}
DITHERS = {"none": 0, "fs": 1}
ROTATIONS = (0, 90, 180, 270)
_RGB, _RGBA = 3, 4
# PIL's modes with an alpha band (LAB's A is a colour).
_ALPHA_MODES = ("RGBA", "RGBa", "LA", "La", "PA")
# The picture library's error texts are one line.
_ERROR_BYTES = 512

Source = Union[str, "os.PathLike[str]", bytes, bytearray, memoryview, Any]


def _options(
    fit: str, rotate: int, dither: str, orient: bool, max_memory: Optional[int]
) -> _library.EncodeOptions:
    if fit not in FITS:
        raise errors.invalid(f"fit {fit!r} is none of {', '.join(FITS)}")
    if dither not in DITHERS:
        raise errors.invalid(f"dither {dither!r} is none of {', '.join(DITHERS)}")
    rotate = _library.integer(rotate, "rotate, in degrees,", ctypes.c_uint, 0, ROTATIONS[-1])
    if rotate not in ROTATIONS:
        raise errors.invalid(f"rotate {rotate} is none of 0, 90, 180 and 270")
    if max_memory is not None:
        max_memory = _library.integer(max_memory, "max_memory, in bytes,", ctypes.c_uint64,
                                      *_library.MEMORY_RANGE)
    options = _library.EncodeOptions()
    _library.picture().quorl_encode_defaults(ctypes.byref(options))
    options.fit, options.rotate, options.dither = FITS[fit], rotate, DITHERS[dither]
    options.orient = 1 if orient else 0
    if max_memory is not None:
        options.max_memory = max_memory
    return options


def _encoded(call: Any, *arguments: Any) -> bytes:
    """Runs one of the picture library's encoders into a new frame, raising its error."""
    frame = ctypes.create_string_buffer(_library.FRAME_BYTES)
    error = ctypes.create_string_buffer(_ERROR_BYTES)
    status = call(*arguments, frame, error, _ERROR_BYTES)
    if status != errors.OK:
        raise _library.status_error(status, 0, error.value.decode("utf-8", "replace"))
    return frame.raw


def picture_format(data: Any) -> Optional[str]:
    """The format of a picture file's bytes ("PNG", "JPEG", ...), or None: what tells a
    picture from a raw frame."""
    data = memoryview(data).tobytes() if not isinstance(data, bytes) else data
    found = _library.picture().quorl_picture_format(data, len(data))
    return found.decode("ascii") if found else None


def _from_bytes(data: bytes, options: _library.EncodeOptions) -> bytes:
    # A frame's worth of bytes that no picture format claims is a raw frame, as quorl-show
    # tells them.
    if len(data) == _library.FRAME_BYTES and picture_format(data) is None:
        return data
    if not data:
        raise errors.invalid("no picture: the bytes are empty")
    return _encoded(_library.picture().quorl_encode_picture, data, len(data),
                    ctypes.byref(options))


def _from_path(path: str, options: _library.EncodeOptions) -> bytes:
    # Only a regular file of a frame's size can be a raw frame; the rest goes to the library,
    # which reads what it needs and says why it cannot.
    missing = False
    try:
        info = os.stat(path)
    except OSError as error:
        info, missing = None, isinstance(error, FileNotFoundError)
    if info is not None and stat.S_ISREG(info.st_mode) and info.st_size == _library.FRAME_BYTES:
        try:
            with open(path, "rb") as file:
                data = file.read(_library.FRAME_BYTES + 1)
        except OSError:
            data = b""
        if len(data) == _library.FRAME_BYTES:
            return _from_bytes(data, options)
    encoded = path.encode("utf-8") if sys.platform == "win32" else os.fsencode(path)
    try:
        return _encoded(_library.picture().quorl_encode_file, encoded, ctypes.byref(options))
    except errors.PictureError as error:
        if not missing:
            raise
        raise errors.PictureNotFound(error.status, error.text, 0, error.detail, path) from None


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


def encode(
    source: Source,
    fit: str = "contain",
    rotate: int = 0,
    dither: str = "fs",
    orient: bool = True,
    max_memory: Optional[int] = None,
) -> bytes:
    """The frame (960,000 bytes) that quorl-show sends for `source`:

    - a path (str or os.PathLike) or a picture file's bytes: decoded by the picture library,
      as quorl-show and quorl-frame encode decode it;
    - a PIL image: its pixels as RGB, or RGBA when it has alpha or a transparent colour;
    - a numpy array of uint8, height x width x 3 (RGB) or x 4 (RGBA), any strides;
    - a raw frame: 960,000 bytes that are no picture, given back as they are;
    - a file object (anything with .read() giving bytes): what it reads, as its bytes.

    `fit` is "contain", "cover" or "stretch"; `rotate` 0, 90, 180 or 270 degrees clockwise,
    after the orientation; `dither` "fs" (Floyd-Steinberg) or "none"; `orient` applies a
    picture's EXIF orientation first; `max_memory` bounds what decoding a picture file may
    take, in bytes (the default is quorl-frame's). An alpha channel is composited on black."""
    options = _options(fit, rotate, dither, orient, max_memory)
    if isinstance(source, (str, os.PathLike)):
        path = os.fspath(source)
        if not isinstance(path, str):
            raise TypeError("a path is a str or os.PathLike of str; bytes are a picture's")
        return _from_path(path, options)
    if isinstance(source, (bytes, bytearray, memoryview)):
        return _from_bytes(memoryview(source).tobytes(), options)
    encode_pixels = _library.picture().quorl_encode_pixels
    if _is_a(source, "PIL.Image", "Image"):
        data, width, height, layout, options.orientation = _pil_pixels(source)
        return _encoded(encode_pixels, data, width, height, width * layout, layout,
                        ctypes.byref(options))
    if _is_a(source, "numpy", "ndarray"):
        held, width, height, stride, layout = _array_pixels(source)
        return _encoded(encode_pixels, held.ctypes.data, width, height, stride, layout,
                        ctypes.byref(options))
    if callable(getattr(source, "read", None)):
        # Refused before reading: a text file's read would fail on a picture's first byte.
        if isinstance(source, io.TextIOBase):
            raise TypeError("a file of a picture is read in binary mode, not as text")
        read = source.read()
        if not isinstance(read, (bytes, bytearray, memoryview)):
            raise TypeError(f"a file of a picture reads bytes (binary mode), not "
                            f"{type(read).__name__}")
        return _from_bytes(memoryview(read).tobytes(), options)
    raise TypeError(
        "a picture is a path, a picture file's bytes, a file object, a raw frame, a PIL image "
        f"or a numpy array, not {type(source).__name__}"
    )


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
