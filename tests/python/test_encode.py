"""Pictures into frames: a path, a picture's bytes, a PIL image and a numpy array of its pixels
give quorl-show's frame of that picture with the same options; raw frames are told from
pictures as quorl-show tells them; what cannot be a picture is refused with the reason."""

import errno
import io
import struct
import zlib

import pytest
import quorl
from support import FRAME_BYTES, data_bytes, frame_memory, quorl_show, trace

WIDTH, HEIGHT = 333, 217
# fit, rotate, dither
OPTIONS = [("contain", 0, "fs"), ("cover", 90, "none"), ("stretch", 180, "fs"),
           ("contain", 270, "none"), ("cover", 0, "fs")]


def rgba_pixels():
    """A picture with detail in every channel, so that fit, turn and dither all show."""
    out = bytearray()
    for y in range(HEIGHT):
        for x in range(WIDTH):
            out += bytes(((x * 7 + y * 3) & 255, (x * y) & 255, ((x ^ y) * 5) & 255,
                          (x + 2 * y) & 255))
    return bytes(out)


RGBA = rgba_pixels()
RGB = b"".join(RGBA[i:i + 3] for i in range(0, len(RGBA), 4))


def png(pixels, layout, width=WIDTH, height=HEIGHT):
    """An 8-bit PNG of the pixels, RGB (layout 3) or RGBA (4), written here so that the
    tests that need no PIL have one."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + \
            struct.pack(">I", zlib.crc32(kind + data))

    row = width * layout
    raw = b"".join(b"\x00" + pixels[y * row:(y + 1) * row] for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2 if layout == 3 else 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) + \
        chunk(b"IEND", b"")


@pytest.fixture(scope="module")
def pictures(tmp_path_factory):
    folder = tmp_path_factory.mktemp("pictures")
    paths = {}
    for name, pixels, layout in (("rgb", RGB, 3), ("rgba", RGBA, 4)):
        paths[name] = folder / f"{name}.png"
        paths[name].write_bytes(png(pixels, layout))
    return paths


def show_arguments(fit, rotate, dither):
    return ["--fit", fit, "--rotate", str(rotate), "--dither", dither]


@pytest.mark.parametrize("fit, rotate, dither", OPTIONS)
def test_a_path_and_its_bytes_show_as_quorl_show_shows_them(sim, pictures, fit, rotate, dither):
    for name in ("rgb", "rgba"):
        expected = quorl_show(sim.parent / f"show-{name}", *show_arguments(fit, rotate, dither),
                              str(pictures[name]))
        with quorl.open() as board:
            for source in (pictures[name], str(pictures[name]), pictures[name].read_bytes()):
                assert board.show(source, fit=fit, rotate=rotate, dither=dither) == FRAME_BYTES
                assert frame_memory(sim) == expected, (name, type(source))
        assert quorl.encode(pictures[name], fit, rotate, dither) == expected


@pytest.mark.parametrize("fit, rotate, dither", OPTIONS)
def test_a_pil_image_and_a_numpy_array_of_a_png_show_as_quorl_show_shows_the_png(
        sim, pictures, fit, rotate, dither):
    image = pytest.importorskip("PIL.Image")
    numpy = pytest.importorskip("numpy")
    expected = quorl_show(sim.parent / "show", *show_arguments(fit, rotate, dither),
                          str(pictures["rgb"]))
    rgb = numpy.frombuffer(RGB, numpy.uint8).reshape(HEIGHT, WIDTH, 3)
    rgba = numpy.frombuffer(RGBA, numpy.uint8).reshape(HEIGHT, WIDTH, 4)
    padded = numpy.zeros((HEIGHT, WIDTH + 5, 3), numpy.uint8)
    padded[:, :WIDTH] = rgb
    sources = {
        "PIL image": image.open(pictures["rgb"]),
        "array": rgb,
        "rows with padding": padded[:, :WIDTH],
        "RGB of an RGBA array": rgba[:, :, :3],
        "column-major array": numpy.asfortranarray(rgb),
    }
    with quorl.open() as board:
        for kind, source in sources.items():
            board.show(source, fit=fit, rotate=rotate, dither=dither)
            assert frame_memory(sim) == expected, kind
    with_alpha = quorl_show(sim.parent / "show-rgba", *show_arguments(fit, rotate, dither),
                            str(pictures["rgba"]))
    for source in (image.open(pictures["rgba"]), rgba):
        assert quorl.encode(source, fit, rotate, dither) == with_alpha


@pytest.mark.parametrize("made, opens_as", [
    ("L", "L"), ("LA", "LA"), ("P", "P"), ("P with a transparent colour", "P"), ("RGBA", "RGBA"),
    ("16-bit grey", "I")])
def test_a_pil_image_of_each_mode_gives_the_frame_of_its_png(sim, tmp_path, made, opens_as):
    image = pytest.importorskip("PIL.Image")
    picture = image.frombytes("RGBA", (WIDTH, HEIGHT), RGBA)
    options = {}
    if made.startswith("P"):
        picture = picture.convert("RGB").quantize(64)
        if made != "P":
            options["transparency"] = 3
    elif made == "16-bit grey":
        # Samples whose low byte differs from their high one, so that rounding would show.
        picture = picture.convert("L").point(lambda grey: grey * 256 + 255 - grey, "I")
    else:
        picture = picture.convert(made)
    path = tmp_path / "mode.png"
    picture.save(path, **options)
    expected = quorl_show(tmp_path / "show", str(path))
    opened = image.open(path)
    assert opened.mode == opens_as
    assert quorl.encode(opened) == expected


@pytest.mark.parametrize("kind, orientation", [("jpg", 6), *(("png", o) for o in range(2, 9))])
def test_a_pictures_orientation_is_applied_unless_told_not_to(sim, tmp_path, kind, orientation):
    image = pytest.importorskip("PIL.Image")
    exif = image.Exif()
    exif[0x0112] = orientation
    path = tmp_path / f"turned.{kind}"
    image.frombytes("RGB", (WIDTH, HEIGHT), RGB).save(path, exif=exif.tobytes())
    upright = quorl_show(tmp_path / "upright", "--rotate", "90", str(path))
    as_stored = quorl_show(tmp_path / "stored", "--rotate", "90", "--no-orient", str(path))
    assert upright != as_stored
    with quorl.open() as board:
        board.show(path, rotate=90)
        assert frame_memory(sim) == upright
        board.show(path.read_bytes(), rotate=90, orient=False)
        assert frame_memory(sim) == as_stored
    if kind == "jpg":
        return
    # PIL's pixels of a PNG are the decoder's: the image is turned as the file is.
    assert quorl.encode(image.open(path), rotate=90, orient=False) == as_stored
    assert quorl.encode(image.open(path), rotate=90) == upright


def test_raw_frames_are_told_from_pictures_as_quorl_show_tells_them(sim, tmp_path, pictures):
    zeros = bytes(FRAME_BYTES)
    looks_like_bmp = b"BM" + bytes(FRAME_BYTES - 2)
    path = tmp_path / "frame.bin"
    path.write_bytes(looks_like_bmp)
    for raw in (zeros, bytearray(looks_like_bmp), memoryview(looks_like_bmp), path):
        assert quorl.encode(raw) == (looks_like_bmp if raw is not zeros else zeros)
    assert quorl.picture_format(looks_like_bmp) is None
    # A picture of exactly a frame's size is still a picture.
    data = pictures["rgb"].read_bytes()
    padded = data + bytes(FRAME_BYTES - len(data))
    assert quorl.picture_format(padded) == quorl.picture_format(bytearray(padded)) == "PNG"
    assert quorl.encode(padded) == quorl.encode(data) != padded
    with quorl.open() as board:
        board.show(path)
    assert frame_memory(sim) == looks_like_bmp


def test_a_picture_over_the_limits_is_refused_for_its_size_even_a_frame_long(sim, tmp_path):
    wide = png(bytes(20000 * 3), 3, width=20000, height=1)
    padded = wide + bytes(FRAME_BYTES - len(wide))
    for name, data in (("wide.png", wide), ("padded.png", padded)):
        path = tmp_path / name
        path.write_bytes(data)
        assert quorl.picture_format(data) == "PNG"
        for source in (data, path):
            with pytest.raises(quorl.PictureError) as refused:
                quorl.encode(source)
            assert "20000x1 pixels; at most 16384 a side" in refused.value.detail
    with quorl.open() as board, pytest.raises(quorl.PictureError):
        board.show(padded)
    # Nothing reached the board.
    assert data_bytes(trace(sim)) == []


def test_a_damaged_picture_is_a_picture_error_with_the_librarys_reason(sim, tmp_path, pictures):
    data = pictures["rgb"].read_bytes()
    cut = tmp_path / "cut.png"
    cut.write_bytes(data[: len(data) // 2])
    with quorl.open() as board:
        for source in (cut, data[: len(data) // 2], b"no picture", tmp_path / "missing.png"):
            with pytest.raises(quorl.PictureError) as refused:
                board.show(source)
            assert refused.value.status == quorl.errors.PICTURE and refused.value.detail
            assert refused.value.detail in str(refused.value)
    # Nothing reached the board.
    assert data_bytes(trace(sim)) == []


@pytest.mark.parametrize(
    "shape, dtype, error",
    [((HEIGHT, WIDTH, 3), "float32", TypeError), ((HEIGHT, WIDTH, 3), "uint16", TypeError),
     ((HEIGHT, WIDTH), "uint8", ValueError), ((HEIGHT, WIDTH, 2), "uint8", ValueError),
     ((HEIGHT, WIDTH, 5), "uint8", ValueError), ((1, HEIGHT, WIDTH, 3), "uint8", ValueError),
     ((0, WIDTH, 3), "uint8", ValueError)],
)
def test_an_array_of_the_wrong_shape_or_type_is_refused_with_its_shape(shape, dtype, error):
    numpy = pytest.importorskip("numpy")
    with pytest.raises(error) as refused:
        quorl.encode(numpy.zeros(shape, dtype))
    assert (dtype in str(refused.value)) if error is TypeError else \
        isinstance(refused.value, quorl.Invalid)


@pytest.mark.parametrize(
    "options, error",
    [({"fit": "fill"}, ValueError), ({"dither": "ordered"}, ValueError),
     ({"rotate": 45}, ValueError), ({"rotate": "90"}, TypeError), ({"max_memory": 0}, ValueError),
     ({"rotate": 2**32 + 90}, quorl.Invalid), ({"rotate": -90}, quorl.Invalid),
     # 1 MiB to 1 TiB; 2**64 + 2**20 is 1 MiB through ctypes' uint64.
     ({"max_memory": 2**20 - 1}, quorl.Invalid), ({"max_memory": 2**40 + 1}, quorl.Invalid),
     ({"max_memory": 2**64}, quorl.Invalid), ({"max_memory": 2**64 + 2**20}, quorl.Invalid),
     ({"max_memory": 2.0**30}, TypeError), ({"fit": 1}, TypeError),
     # Not "contain" to C.
     ({"fit": "contain\0"}, quorl.Invalid), ({"dither": "fs\0none"}, quorl.Invalid)],
)
def test_an_option_out_of_range_is_refused_before_the_board_hears_of_it(
        sim, pictures, options, error):
    with quorl.open() as board:
        with pytest.raises(error):
            board.show(pictures["rgb"], **options)
    assert data_bytes(trace(sim)) == []


def test_the_names_are_the_picture_librarys_and_none_is_its_default(sim, pictures):
    assert quorl.fit_names() == ("contain", "cover", "stretch")
    assert quorl.rotations() == (0, 90, 180, 270)
    assert quorl.dither_names() == ("none", "fs")
    with pytest.raises(quorl.Invalid, match="'fill' is none of contain, cover, stretch$"):
        quorl.encode(pictures["rgb"], fit="fill")
    with pytest.raises(quorl.Invalid, match="'ordered' is none of none, fs$"):
        quorl.encode(pictures["rgb"], dither="ordered")
    # Without a fit or a dither, quorl-show's frame without them.
    default = quorl_show(sim.parent / "show", str(pictures["rgb"]))
    with quorl.open() as board:
        board.show(pictures["rgb"], fit=None, dither=None)
    assert frame_memory(sim) == default == quorl.encode(pictures["rgb"])


def test_a_missing_path_is_a_file_not_found_error_and_a_picture_error(sim, tmp_path):
    missing = tmp_path / "missing.png"
    with quorl.open() as board:
        for call in (quorl.encode, board.show, board.display):
            for source in (missing, str(missing)):
                with pytest.raises(FileNotFoundError) as refused:
                    call(source)
                error = refused.value
                assert isinstance(error, quorl.PictureNotFound)
                assert isinstance(error, quorl.PictureError) and error.status == \
                    quorl.errors.PICTURE
                assert (error.errno, error.filename) == (errno.ENOENT, str(missing))
                assert str(missing) in error.detail and error.detail in str(error)
    # A folder is there: only a PictureError.
    with pytest.raises(quorl.PictureError) as refused:
        quorl.encode(tmp_path)
    assert not isinstance(refused.value, OSError)
    assert data_bytes(trace(sim)) == []


def test_a_file_object_is_shown_as_the_bytes_it_reads(sim, tmp_path, pictures):
    expected = quorl.encode(pictures["rgb"], "cover")
    frame = tmp_path / "frame.bin"
    frame.write_bytes(b"BM" + bytes(FRAME_BYTES - 2))
    with quorl.open() as board, pictures["rgb"].open("rb") as file:
        assert board.display(file, fit="cover") == FRAME_BYTES
        assert frame_memory(sim) == expected
        board.show(io.BytesIO(pictures["rgb"].read_bytes()), fit="cover", partial=True)
        assert frame_memory(sim) == expected
        # A raw frame, as its path is.
        with frame.open("rb") as raw:
            board.show(raw)
        assert frame_memory(sim) == frame.read_bytes()
    for text in (io.StringIO("text"), pictures["rgb"].open()):
        with text, pytest.raises(TypeError, match="binary mode"):
            quorl.encode(text)
    with pytest.raises(quorl.PictureError):
        quorl.encode(io.BytesIO(b"no picture"))


def test_a_pil_image_made_as_the_board_says_is_its_frame(sim):
    image = pytest.importorskip("PIL.Image")
    with quorl.open() as board:
        assert board.size == (800, 600) and board.mode == "RGB"
        # As a luma program draws: a canvas of the board's size and mode, shown as it is.
        canvas = image.new(board.mode, board.size, (255, 0, 0))
        board.display(canvas, dither="none")
    assert frame_memory(sim) == quorl.pack(bytes((255, 0, 0))) * (FRAME_BYTES // 2)


def sixteen_bit_grey(image):
    """An "I" image whose samples' low bytes differ from their high ones."""
    return image.linear_gradient("L").resize((WIDTH, HEIGHT)).point(
        lambda grey: grey * 256 + 255 - grey, "I")


@pytest.mark.parametrize("mode", ["I;16", "I;16B", "La", "1", "CMYK", "LAB"])
def test_a_pil_image_of_another_mode_is_converted_as_pillow_converts_it(mode):
    image = pytest.importorskip("PIL.Image")
    pixels = image.frombytes("RGB", (WIDTH, HEIGHT), RGB)
    if mode.startswith("I;16"):
        # As the 16-bit grey PNG PIL opens as "I", which gives quorl-show's frame (above).
        made, expected = sixteen_bit_grey(image).convert(mode), sixteen_bit_grey(image)
    elif mode == "La":
        # Opaque: premultiplied grey is plain grey.
        grey = pixels.convert("L")
        made = image.merge("La", (grey, image.new("L", grey.size, 255)))
        expected = grey
    else:
        made = pixels.convert(mode)
        expected = made.convert("RGB")
    assert made.mode == mode
    assert quorl.encode(made) == quorl.encode(expected)


def test_a_pil_image_of_a_mode_pillow_cannot_convert_is_refused_naming_it():
    image = pytest.importorskip("PIL.Image")
    native = image.new("I;16N", (4, 3))
    try:
        native.convert("RGB")
    except ValueError:
        pass
    else:
        pytest.skip("this Pillow converts I;16N")
    with pytest.raises(quorl.Invalid, match="mode I;16N"):
        quorl.encode(native)


def test_an_array_too_large_is_refused_before_its_pixels_are_copied():
    numpy = pytest.importorskip("numpy")
    # Of no memory: every pixel is the one pixel.
    wide = numpy.broadcast_to(numpy.zeros((1, 1, 3), numpy.uint8), (1, 2**32 + 1, 3))
    with pytest.raises(quorl.Invalid, match="width is 1 to 16384, not 4294967297"):
        quorl.encode(wide)
    with pytest.raises(quorl.Invalid, match="over 67108864 pixels"):
        quorl.encode(numpy.broadcast_to(numpy.zeros((1, 1, 3), numpy.uint8), (8193, 8193, 3)))


def test_what_is_no_picture_is_a_type_error():
    for source in (42, None, [1, 2, 3], object()):
        with pytest.raises(TypeError):
            quorl.encode(source)


def test_pack_gives_the_boards_pixels_low_byte_first(sim):
    colours = bytes((255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 8, 4, 8, 7, 3, 7))
    packed = b"\x00\xf8" + b"\xe0\x07" + b"\x1f\x00" + b"\xff\xff" + b"\x21\x08" + b"\x00\x00"
    assert quorl.pack(colours) == quorl.pack(bytearray(colours)) == packed
    assert quorl.pack(b"") == b""
    with pytest.raises(ValueError):
        quorl.pack(b"\x00" * 4)
    numpy = pytest.importorskip("numpy")
    pixels = numpy.frombuffer(colours, numpy.uint8).reshape(2, 3, 3)
    assert quorl.pack(pixels) == quorl.pack(numpy.asfortranarray(pixels)) == packed
    for wrong, error in [(pixels.astype(numpy.int32), TypeError),
                         (pixels.reshape(3, 6), ValueError)]:
        with pytest.raises(error):
            quorl.pack(wrong)
    # A whole picture packed is a frame the board takes as it is.
    frame = quorl.pack(numpy.full((600, 800, 3), (10, 200, 30), numpy.uint8))
    with quorl.open() as board:
        board.write(frame)
    assert frame_memory(sim) == frame and len(frame) == FRAME_BYTES
