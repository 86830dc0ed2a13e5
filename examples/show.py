#!/usr/bin/env python3
"""Shows a picture on board 0 through libquorl and ctypes.

    show.py [PICTURE.ppm]

PICTURE is a binary PPM (P6, 8 bits a sample) of exactly 800x600 pixels; without one, a colour
gradient is drawn. The library is found as the system finds libraries (LD_LIBRARY_PATH on
Linux), or named in QUORL_LIBRARY."""

import ctypes
import os
import sys

WIDTH, HEIGHT, FRAME_BYTES = 800, 600, 960000


def load_library():
    if os.environ.get("QUORL_LIBRARY"):
        return ctypes.CDLL(os.environ["QUORL_LIBRARY"])
    name = {"win32": "quorl.dll", "darwin": "libquorl.0.dylib"}.get(sys.platform, "libquorl.so.0")
    return ctypes.CDLL(name)


def declare(lib):
    board = ctypes.c_void_p
    lib.quorl_open.argtypes = [ctypes.c_uint, ctypes.POINTER(board)]
    lib.quorl_close.argtypes = [board]
    lib.quorl_close.restype = None
    lib.quorl_device_name.argtypes = [board]
    lib.quorl_device_name.restype = ctypes.c_char_p
    lib.quorl_write_frame.argtypes = [board, ctypes.c_void_p, ctypes.c_size_t,
                                      ctypes.POINTER(ctypes.c_size_t), ctypes.c_void_p,
                                      ctypes.c_void_p]
    lib.quorl_pack_frame.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_void_p]
    lib.quorl_pack_frame.restype = None
    lib.quorl_status_text.argtypes = [ctypes.c_int]
    lib.quorl_status_text.restype = ctypes.c_char_p
    lib.quorl_bridge_error.restype = ctypes.c_char_p
    lib.quorl_version.restype = ctypes.c_char_p


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    # Header: P6, width, height, maxval, each after white space and comments, then one blank.
    fields, at = [], 0
    while len(fields) < 4:
        while at < len(data) and data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at) + 1
            continue
        start = at
        while at < len(data) and not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    if fields[0] != b"P6" or int(fields[3]) != 255:
        sys.exit(f"{path}: not a binary PPM with 8 bits a sample")
    if (int(fields[1]), int(fields[2])) != (WIDTH, HEIGHT):
        sys.exit(f"{path}: the picture is {int(fields[1])}x{int(fields[2])}, not {WIDTH}x{HEIGHT}")
    pixels = data[at + 1:at + 1 + WIDTH * HEIGHT * 3]
    if len(pixels) != WIDTH * HEIGHT * 3:
        sys.exit(f"{path}: the picture ends early")
    return pixels


def gradient():
    rows = []
    for y in range(HEIGHT):
        blue = y * 255 // (HEIGHT - 1)
        rows.append(b"".join(bytes((x * 255 // (WIDTH - 1), 255 - blue, blue)) for x in range(WIDTH)))
    return b"".join(rows)


def main():
    if len(sys.argv) > 2:
        sys.exit("usage: show.py [PICTURE.ppm]")
    rgb = read_ppm(sys.argv[1]) if len(sys.argv) == 2 else gradient()
    lib = load_library()
    declare(lib)
    frame = ctypes.create_string_buffer(FRAME_BYTES)
    lib.quorl_pack_frame(rgb, WIDTH * HEIGHT, frame)

    board = ctypes.c_void_p()
    status = lib.quorl_open(0, ctypes.byref(board))
    if status != 0:
        reason = lib.quorl_status_text(status).decode()
        sys.exit(f"show.py: {reason} {lib.quorl_bridge_error().decode()}".rstrip())
    print(lib.quorl_device_name(board).decode())
    sent = ctypes.c_size_t(0)
    status = lib.quorl_write_frame(board, frame, FRAME_BYTES, ctypes.byref(sent),
                                   None, None)
    lib.quorl_close(board)
    if status != 0:
        sys.exit(f"show.py: {lib.quorl_status_text(status).decode()} "
                 f"({sent.value} of {FRAME_BYTES} bytes sent)")
    print(f"shown with libquorl {lib.quorl_version().decode()}")


if __name__ == "__main__":
    main()
