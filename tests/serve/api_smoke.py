#!/usr/bin/env python3
"""api_smoke.py ADDRESS BOARD_DIR: a quick run of a quorl-serve already serving the simulated
board in BOARD_DIR (the Windows tests in tests/windows run it against each quorl-serve.exe under
Wine): a fill and a picture reach frame.bin, and the board's screen.png and the page come back."""

import struct
import sys
import time
import urllib.request
import zlib

address, board = sys.argv[1].rstrip("/"), sys.argv[2]
opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))


def call(method, path, body=None):
    request = urllib.request.Request(address + path, data=body, method=method)
    with opener.open(request, timeout=30) as response:
        return response.status, response.read()


def frame_is(expected):
    for _ in range(150):
        try:
            with open(board + "/frame.bin", "rb") as f:
                if f.read() == expected:
                    return True
        except OSError:
            pass
        time.sleep(0.2)
    return False


def png(width, height, rgb):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = (b"\0" + bytes(rgb) * width) * height
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


assert call("PUT", "/api/boards/0/fill", b'{"rgb": [255, 0, 0]}')[0] == 202
assert frame_is(b"\x00\xf8" * 480000), "the fill did not reach frame.bin"
assert call("PUT", "/api/boards/0/frame", png(800, 600, (0, 0, 255)))[0] == 202
assert frame_is(b"\x1f\x00" * 480000), "the picture did not reach frame.bin"
status, body = call("GET", "/api/boards/0/screen.png")
assert status == 200 and body.startswith(b"\x89PNG"), "no screen.png"
assert b"<html" in call("GET", "/")[1], "no page"
print("quorl-serve answered")
