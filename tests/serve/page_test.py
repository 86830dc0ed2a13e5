#!/usr/bin/env python3
"""quorl-serve's page in a real browser: Debian's chromium, headless, driven by Selenium.

page_test.py QUORL_SERVE SIMBOARD_DIR: the page loads and shows the board's picture, a picture
chosen through its file input reaches the simulated board's frame.bin, an attribute button
changes the board's register, the picture follows a frame another client sent, and the page offers
the names GET /api/names lists (the fits, turns, dithers, patterns, attributes) and no others,
the defaults chosen. Then, from a
server started with --token: the page takes the token from its address's fragment and drops it
from the address, keeps it over a reload, and without it asks for it, refusing a wrong one.
Exits 77 (skipped) when Selenium or chromedriver is missing."""

import json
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
    from selenium.webdriver.common.keys import Keys
except ImportError:
    print("skipped: no python3-selenium")
    sys.exit(77)

DRIVER = "/usr/bin/chromedriver"
# With the "+", "/" and "=" of a base64 token, written into the address as they are.
TOKEN = "k9+Vb/2xQ=w7"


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


class Server:
    """quorl-serve on a free loopback port, over a simulated board of its own."""

    def __init__(self, serve, simboard, work, name, *options):
        self.board = os.path.join(work, name)
        env = dict(os.environ, LD_LIBRARY_PATH=simboard, QUORL_SIM_DIR=self.board)
        self.process = subprocess.Popen([serve, "--listen", "127.0.0.1:0", *options], env=env,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if "open " not in line:
            raise AssertionError("quorl-serve did not start: " + self.process.stderr.read())
        # With --token it prints the address with "#token=<the token>" after it.
        self.address = line.split("open ", 1)[1].split("#", 1)[0].strip()
        self.opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))

    def put(self, path, body, headers=None):
        request = urllib.request.Request(self.address.rstrip("/") + path, data=body,
                                         headers=headers or {}, method="PUT")
        return self.opener.open(request, timeout=10).status

    def get_json(self, path):
        with self.opener.open(self.address.rstrip("/") + path, timeout=10) as response:
            return json.loads(response.read())

    def stop(self):
        """Its exit status (a stop by SIGTERM, with the page's event stream open, is a clean
        exit) and its log."""
        self.process.send_signal(signal.SIGTERM)
        try:
            status = self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            status = "killed"
        return status, self.process.stderr.read()


def pixel(driver):
    """The middle of board 0's picture on the page, once it is a whole 800x600 one."""
    return driver.execute_script("""
        const img = document.getElementById('screen-0');
        if (!img || !img.complete || img.naturalWidth !== 800 || !img.offsetParent) return null;
        const c = document.createElement('canvas');
        c.width = 800; c.height = 600;
        const g = c.getContext('2d');
        g.drawImage(img, 0, 0);
        return Array.from(g.getImageData(400, 300, 1, 1).data.slice(0, 3));""")


def choices_are_the_servers(driver, server):
    """Board 0's card offers what GET /api/names lists, in its order, its defaults chosen."""
    names = server.get_json("/api/names")
    offered = driver.execute_script("""
        const card = document.getElementById('board-0');
        const options = s => Array.from(card.querySelectorAll(s + ' option'), o => o.value);
        const chosen = s => card.querySelector(s).value;
        const buttons = f => Array.from(card.querySelectorAll('button[data-' + f + ']'),
                                        b => b.dataset[f]);
        return {fits: options('.fit'), rotations: options('.rotate'), dithers: options('.dither'),
                defaults: {fit: chosen('.fit'), rotate: chosen('.rotate'),
                           dither: chosen('.dither')},
                patterns: buttons('pattern'), attributes: buttons('attribute')};""")
    expected = {name: names[name] for name in ("fits", "dithers", "patterns", "attributes")}
    expected["rotations"] = [str(turn) for turn in names["rotations"]]
    expected["defaults"] = {name: str(value) for name, value in names["defaults"].items()}
    assert offered == expected, (offered, expected)
    assert all(expected[name] for name in ("fits", "rotations", "dithers", "patterns",
                                           "attributes")), expected


def without_token(driver, server, work):
    """The page and the API of a server that needs no token: the form never shows."""
    assert server.put("/api/boards/0/fill", b'{"rgb": [0, 0, 255]}') == 202
    driver.get(server.address)
    wait("the page shows the board's blue picture", lambda: pixel(driver) == [0, 0, 255])
    assert not driver.find_element(By.ID, "ask").is_displayed()
    choices_are_the_servers(driver, server)

    picture = os.path.join(work, "red.png")
    with open(picture, "wb") as f:
        f.write(png(800, 600, (255, 0, 0)))
    driver.find_element(By.ID, "file-0").send_keys(picture)
    frame = os.path.join(server.board, "frame.bin")
    red = b"\x00\xf8" * 480000
    wait("the chosen picture reaches frame.bin", lambda: open(frame, "rb").read() == red)
    wait("the page shows it", lambda: pixel(driver) == [255, 0, 0])

    driver.find_element(By.CSS_SELECTOR, "#board-0 [data-attribute=REVERSE]").click()
    registers = os.path.join(server.board, "board.txt")
    wait("the register carries REVERSE",
         lambda: open(registers).read().split()[0] == str(5 << 4))

    assert server.put("/api/boards/0/fill", b'{"rgb": "#00ff00"}') == 202
    wait("the page follows another client's frame", lambda: pixel(driver) == [255, 0, 255])


def asking(driver, words):
    """Whether the page asks for the token, saying `words`, and shows no board."""
    form = driver.find_element(By.ID, "ask")
    return (form.is_displayed() and words in driver.find_element(By.ID, "ask-why").text
            and not any(b.is_displayed() for b in driver.find_elements(By.CSS_SELECTOR, ".board")))


def paste(driver, token):
    driver.find_element(By.ID, "token").send_keys(token, Keys.ENTER)


def shot(driver, name):
    """A screenshot kept in $QUORL_PAGE_SHOTS, when it is set, to look at the page."""
    if os.environ.get("QUORL_PAGE_SHOTS"):
        driver.save_screenshot(os.path.join(os.environ["QUORL_PAGE_SHOTS"], name))


def token_kept_out_of_sight(driver, token=TOKEN):
    """The token is neither in the address nor in the document."""
    address = driver.execute_script("return location.href")
    assert "token" not in address and "#" not in address, address
    assert token not in driver.execute_script("return document.documentElement.outerHTML")


def with_token(driver, server, work):
    """A server started with --token: the page gets the token from its address, or asks."""
    assert server.put("/api/boards/0/fill", b'{"rgb": [0, 0, 255]}',
                      {"Authorization": "Bearer " + TOKEN}) == 202

    def blue():
        return pixel(driver) == [0, 0, 255]

    driver.get(server.address + "#token=" + TOKEN)
    wait("the page opened with the token shows the board", blue)
    token_kept_out_of_sight(driver)
    driver.refresh()
    wait("the board is there again after a reload", blue)
    token_kept_out_of_sight(driver)

    # A new tab has a sessionStorage of its own: no token.
    driver.switch_to.new_window("tab")
    driver.get(server.address)
    wait("the page asks for the token", lambda: asking(driver, "needs a token"))
    shot(driver, "asking.png")
    paste(driver, TOKEN[:-1])
    wait("a wrong token is refused", lambda: asking(driver, "refused"))
    assert driver.find_element(By.ID, "token").get_attribute("value") == ""
    shot(driver, "refused.png")
    paste(driver, " " + TOKEN + " ")  # as pasted from the file, spaces around it
    wait("the right token shows the board", blue)
    token_kept_out_of_sight(driver)
    driver.refresh()
    wait("the pasted token holds over a reload", blue)

    # A wrong one put into the address of the open page: only the fragment changes, and the
    # page takes it.
    driver.get(server.address + "#token=wrong-one")
    wait("a wrong token in the address is refused", lambda: asking(driver, "refused"))
    token_kept_out_of_sight(driver, "wrong-one")


def main():
    if not os.access(DRIVER, os.X_OK):
        print("skipped: no " + DRIVER)
        return 77
    serve, simboard = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="serve-page-")
    token_file = os.path.join(work, "token")
    with os.fdopen(os.open(token_file, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600), "w") as f:
        f.write(TOKEN + "\n")
    servers, driver, failed = [], None, []
    try:
        options = webdriver.ChromeOptions()
        for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--user-data-dir=" + os.path.join(work, "profile")):
            options.add_argument(flag)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        driver = webdriver.Chrome(service=Service(DRIVER), options=options)
        driver.set_window_size(420, 900)  # a phone's width
        for case, name, more in ((without_token, "open", ()),
                                 (with_token, "private", ("--token", token_file))):
            servers.append(Server(serve, simboard, work, name, *more))
            case(driver, servers[-1], work)
    finally:
        if driver:
            driver.quit()
        for server in servers:
            status, err = server.stop()
            if status != 0:
                failed.append("quorl-serve ended with " + str(status) + "\n" + err)
            if TOKEN in err:
                failed.append("the token is in quorl-serve's log:\n" + err)
        shutil.rmtree(work, ignore_errors=True)
    for why in failed:
        print(why)
    if failed:
        return 1
    print("page test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
