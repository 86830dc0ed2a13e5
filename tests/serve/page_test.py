#!/usr/bin/env python3
"""quorl-serve's page in a real browser: Debian's chromium, headless, driven by Selenium.

page_test.py QUORL_SERVE SIMBOARD_DIR: the page loads and shows the board's picture, a picture
chosen through its file input reaches the simulated board's frame.bin, an attribute button
changes the board's register, and the picture follows a frame another client sent.
Exits 77 (skipped) when Selenium or chromedriver is missing."""

import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import urllib.request
import zlib

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
except ImportError:
    print("skipped: no python3-selenium")
    sys.exit(77)

DRIVER = "/usr/bin/chromedriver"


def png(width, height, rgb):
    """A PNG of one colour, made here so the test needs no picture library."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    row = b"\0" + bytes(rgb) * width
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(row * height)) + chunk(b"IEND", b""))


def wait(what, check, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            if check():
                return
        except Exception:
            pass
        time.sleep(0.1)
    raise AssertionError("timed out waiting until " + what)


def main():
    if not os.access(DRIVER, os.X_OK):
        print("skipped: no " + DRIVER)
        return 77
    serve, simboard = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="serve-page-")
    board = os.path.join(work, "board")
    env = dict(os.environ, LD_LIBRARY_PATH=simboard, QUORL_SIM_DIR=board)
    server = subprocess.Popen([serve, "--listen", "127.0.0.1:0"], env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True)
    driver = None
    try:
        line = server.stdout.readline()
        address = line.split("open ", 1)[1].strip()
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))

        def put(path, body):
            request = urllib.request.Request(address.rstrip("/") + path, data=body, method="PUT")
            return opener.open(request, timeout=10).status

        assert put("/api/boards/0/fill", b'{"rgb": [0, 0, 255]}') == 202

        options = webdriver.ChromeOptions()
        for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--user-data-dir=" + os.path.join(work, "profile")):
            options.add_argument(flag)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        driver = webdriver.Chrome(service=Service(DRIVER), options=options)
        driver.set_window_size(420, 900)  # a phone's width
        driver.get(address)

        def pixel():
            return driver.execute_script("""
                const img = document.getElementById('screen-0');
                if (!img || !img.complete || img.naturalWidth !== 800) return null;
                const c = document.createElement('canvas');
                c.width = 800; c.height = 600;
                const g = c.getContext('2d');
                g.drawImage(img, 0, 0);
                return Array.from(g.getImageData(400, 300, 1, 1).data.slice(0, 3));""")

        wait("the page shows the board's blue picture", lambda: pixel() == [0, 0, 255])

        picture = os.path.join(work, "red.png")
        with open(picture, "wb") as f:
            f.write(png(800, 600, (255, 0, 0)))
        driver.find_element(By.ID, "file-0").send_keys(picture)
        frame = os.path.join(board, "frame.bin")
        red = b"\x00\xf8" * 480000
        wait("the chosen picture reaches frame.bin", lambda: open(frame, "rb").read() == red)
        wait("the page shows it", lambda: pixel() == [255, 0, 0])

        driver.find_element(By.CSS_SELECTOR, "#board-0 [data-attribute=REVERSE]").click()
        registers = os.path.join(board, "board.txt")
        wait("the register carries REVERSE",
             lambda: open(registers).read().split()[0] == str(5 << 4))

        assert put("/api/boards/0/fill", b'{"rgb": "#00ff00"}') == 202
        wait("the page follows another client's frame", lambda: pixel() == [255, 0, 255])
        print("page test passed")
    finally:
        if driver:
            driver.quit()
        server.send_signal(signal.SIGTERM)
        try:
            status = server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
            status = "killed"
        err = server.stderr.read()
        shutil.rmtree(work, ignore_errors=True)
    # A stop by SIGTERM, with the page's event stream open, is a clean exit.
    if status != 0:
        print("quorl-serve ended with", status, "\n" + err)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
