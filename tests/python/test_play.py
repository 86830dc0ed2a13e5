"""Animations: quorl.frames gives an animated GIF's frames with their delays, as the picture
library makes them; Board.play sends each as show does and shows it for its delay, plays a
still picture once, and whichever way it stops (its end, Ctrl-C, a close, an error) leaves the
board usable and the animation closed."""

import os
import signal
import threading
import time

import pytest
import quorl
from support import FRAME_BYTES, data_bytes, frame_memory, trace

BLOCK = 4096
# Each frame's colour and, for partial plays, its band's across the top; in milliseconds, the
# delays as the GIF holds them (10 ms is shown as 100 ms, as browsers do).
COLOURS = [(255, 0, 0), (0, 255, 0), (0, 0, 255)]
BANDS = [(255, 255, 255), (0, 0, 0), (255, 255, 0)]
DURATIONS = [40, 70, 10]
SHOWN_FOR = [40, 70, 100]


def animated_gif(path, banded=False):
    """A GIF of three frames: whole colours, or one colour under a band that changes (the top
    eighth: the frames differ only in their first rows)."""
    image = pytest.importorskip("PIL.Image")
    frames = []
    for colour, band in zip(COLOURS, BANDS):
        frame = image.new("RGB", (48, 40), COLOURS[0] if banded else colour)
        if banded:
            frame.paste(band, (0, 0, 48, 5))
        frames.append(frame)
    frames[0].save(path, save_all=True, append_images=frames[1:], duration=DURATIONS, loop=0)
    return path


def pillows_frames(path, **options):
    """Each frame as Pillow composites it, made into a frame as quorl.encode makes a PIL
    image's."""
    image = pytest.importorskip("PIL.Image")
    opened = image.open(path)
    made = []
    for index in range(opened.n_frames):
        opened.seek(index)
        made.append(quorl.encode(opened.convert("RGB"), **options))
    return made


@pytest.fixture
def gif(tmp_path):
    return animated_gif(tmp_path / "animated.gif")


@pytest.fixture
def still(tmp_path):
    image = pytest.importorskip("PIL.Image")
    path = tmp_path / "still.png"
    image.new("RGB", (30, 20), (10, 200, 30)).save(path)
    return path


@pytest.fixture
def animations(monkeypatch):
    """How many animations the picture library has opened and closed."""
    library = quorl._library.picture()
    counts = {"open": 0, "close": 0}

    def counting(name, kind):
        call = getattr(library, name)

        def counted(*arguments):
            done = call(*arguments)
            counts[kind] += kind == "close" or done == quorl.errors.OK
            return done

        monkeypatch.setattr(library, name, counted)

    counting("quorl_animation_open", "open")
    counting("quorl_animation_open_path", "open")
    counting("quorl_animation_close", "close")
    return counts


def test_frames_gives_each_frame_with_its_delay_from_a_path_its_bytes_or_a_file(gif,
                                                                             animations):
    expected = pillows_frames(gif, fit="cover")
    assert len(set(expected)) == 3 and expected[0] == quorl.encode(gif, "cover")
    with gif.open("rb") as file:
        for source in (gif, str(gif), gif.read_bytes(), file):
            assert list(quorl.frames(source, fit="cover")) == list(zip(expected, SHOWN_FOR))
    assert list(quorl.frames(gif, loop=2, fit="cover")) == list(zip(expected, SHOWN_FOR)) * 2
    assert animations == {"open": 5, "close": 5}


def test_frames_of_what_is_no_animation_is_one_frame_whatever_the_loop(still, animations):
    numpy = pytest.importorskip("numpy")
    raw = bytes(range(256)) * (FRAME_BYTES // 256) + bytes(FRAME_BYTES % 256)
    sources = {"a still picture": still, "a raw frame": raw,
               "a numpy array": numpy.full((20, 30, 3), (10, 200, 30), numpy.uint8)}
    for name, source in sources.items():
        assert list(quorl.frames(source, loop=True)) == [(quorl.encode(source), 0)], name
    assert animations["open"] == animations["close"] == 1


def test_a_forever_loop_goes_round_until_the_iterator_is_closed(gif, animations):
    each = quorl.frames(gif, loop=True)
    got = [next(each)[1] for _ in range(7)]
    assert got == (SHOWN_FOR * 3)[:7] and animations["close"] == 0
    each.close()
    assert animations == {"open": 1, "close": 1}


@pytest.mark.parametrize("options, error", [
    ({"loop": 0}, quorl.Invalid), ({"loop": -1}, quorl.Invalid), ({"loop": "twice"}, TypeError),
    ({"fit": "fill"}, quorl.Invalid), ({"fit": 1}, TypeError), ({"rotate": 45}, quorl.Invalid)])
def test_options_are_refused_when_frames_is_called(gif, animations, options, error):
    with pytest.raises(error):
        quorl.frames(gif, **options)
    assert animations["open"] == 0


@pytest.fixture
def paused(sim, monkeypatch):
    """Play's waits, each over at once on a clock of its own, with what the board held at each:
    (seconds waited from when the frame before reached the board, the frame memory)."""
    now = [100.0]
    waits = []
    monkeypatch.setattr(quorl.board, "_clock", lambda: now[0])

    def pause_until(board, deadline):
        waits.append((None if deadline is None else round(deadline - now[0], 6),
                      frame_memory(sim)))
        now[0] = max(now[0], deadline or now[0])

    monkeypatch.setattr(quorl.Board, "_pause_until", pause_until)
    return waits


def test_play_shows_each_frame_for_its_delay_from_when_it_reached_the_board(sim, gif, paused):
    waits = paused
    expected = pillows_frames(gif)
    with quorl.open() as board:
        board.fill(0, 0, 0)
        blank = frame_memory(sim)
        assert board.play(gif, loop=2) == 6
    # Before the first frame there is nothing to wait for; after each, its delay, the last
    # one's too.
    assert waits == [(None, blank)] + [(seconds / 1000, frame) for seconds, frame in
                                       zip(SHOWN_FOR * 2, expected * 2)]
    assert sum(data_bytes(trace(sim))) == 7 * FRAME_BYTES


def test_play_waits_out_each_delay_in_time(sim, gif):
    clock = quorl.board._clock
    with quorl.open() as board:
        started = clock()
        assert board.play(gif) == 3
        # A bound below only: the waits are at least the delays.
        assert clock() - started >= sum(SHOWN_FOR) / 1000
    assert frame_memory(sim) == pillows_frames(gif)[-1]


def last_difference(before, after):
    return max(index for index in range(len(after)) if before[index] != after[index]) + 1


def test_a_partial_play_sends_each_frames_changed_prefix(sim, tmp_path):
    banded = animated_gif(tmp_path / "banded.gif", banded=True)
    expected = pillows_frames(banded)
    with quorl.open() as board:
        assert board.play(banded, loop=2, partial=True) == 6
    sent = [sum(data_bytes([line])) for line in trace(sim) if line.startswith("write0")]
    prefixes = [last_difference(expected[index - 1], expected[index]) for index in (1, 2, 0)]
    # The band, and what its dither and scaling reach below it.
    assert prefixes[0] < FRAME_BYTES // 4
    assert sum(sent) == FRAME_BYTES + sum(prefixes) + prefixes[0] + prefixes[1]
    assert frame_memory(sim) == expected[-1]


def test_play_shows_a_still_picture_or_a_raw_frame_once(sim, still, paused):
    waits = paused
    raw = b"\x42" * FRAME_BYTES
    with quorl.open() as board:
        assert board.play(still, loop=True) == 1
        assert frame_memory(sim) == quorl.encode(still)
        assert board.play(raw, loop=3) == 1
    assert frame_memory(sim) == raw and [wait for wait, _ in waits] == [None, 0, None, 0]


def test_ctrl_c_stops_a_frame_after_its_block_and_leaves_the_board_usable(sim):
    def interrupt(sent, total):
        if sent == 2 * BLOCK:
            os.kill(os.getpid(), signal.SIGINT)

    with quorl.open() as board:
        board.fill(0, 0, 0)
        with pytest.raises(KeyboardInterrupt):
            board.write(b"\x11" * FRAME_BYTES, progress=interrupt)
        # Python's own handler is back.
        assert signal.getsignal(signal.SIGINT) is signal.default_int_handler
        # What the board holds is unknown now: the next partial frame is sent whole.
        assert board.show(bytes(FRAME_BYTES), partial=True) == FRAME_BYTES
    moved = data_bytes(trace(sim))
    assert moved[235:] == [BLOCK, BLOCK] + [BLOCK] * 234 + [1536]


def test_ctrl_c_while_libquorl_sends_is_not_lost_in_its_callback(sim, monkeypatch):
    # 20 ms a block: the frame would take nearly 5 s. Python sees the signal in the callback
    # that follows the block it came in, from which an exception would not get out.
    monkeypatch.setenv("QUORL_SIM_DELAY_US", "20000")

    def interrupt_once_sending():
        while not data_bytes(trace(sim)):
            time.sleep(0.001)
        os.kill(os.getpid(), signal.SIGINT)

    with quorl.open() as board:
        sender = threading.Thread(target=interrupt_once_sending)
        sender.start()
        try:
            with pytest.raises(KeyboardInterrupt):
                board.write(b"\x11" * FRAME_BYTES)
        finally:
            sender.join()
    assert sum(data_bytes(trace(sim))) < FRAME_BYTES


def test_ctrl_c_in_a_play_for_ever_closes_the_animation(sim, gif, animations):
    frames_begun = []

    def interrupt_in_the_fourth(sent, total):
        if sent == BLOCK:
            frames_begun.append(1)
            if len(frames_begun) == 4:
                os.kill(os.getpid(), signal.SIGINT)

    with quorl.open() as board:
        with pytest.raises(KeyboardInterrupt):
            board.play(gif, loop=True, progress=interrupt_in_the_fourth)
        assert animations == {"open": 1, "close": 1}
        assert board.fill(1, 2, 3) == FRAME_BYTES
    # Three frames whole, the fourth stopped after the block the interrupt came in, the fill.
    assert sum(data_bytes(trace(sim))) == 4 * FRAME_BYTES + BLOCK


def test_a_close_from_another_thread_ends_a_play_for_ever(sim, gif, animations):
    board = quorl.open()
    frames_sent = threading.Semaphore(0)

    def on_block(sent, total):
        if sent == total:
            frames_sent.release()

    def close_after_two():
        frames_sent.acquire()
        frames_sent.acquire()
        board.close()

    closer = threading.Thread(target=close_after_two)
    closer.start()
    # In a delay it is Closed, in a frame Cancelled: either way a quorl.Error, soon.
    with pytest.raises((quorl.Closed, quorl.Cancelled)):
        board.play(gif, loop=True, progress=on_block)
    closer.join()
    assert animations == {"open": 1, "close": 1}
    with quorl.open(0):
        pass


def test_a_picture_that_cannot_be_played_says_why_and_sends_nothing(sim, gif, tmp_path,
                                                                    animations):
    cut = tmp_path / "cut.gif"
    cut.write_bytes(gif.read_bytes()[:40])
    with quorl.open() as board:
        for source in (cut, b"no picture", tmp_path / "missing.gif"):
            with pytest.raises(quorl.PictureError) as refused:
                board.play(source)
            assert refused.value.detail
        with pytest.raises(FileNotFoundError):
            board.play(tmp_path / "missing.gif")
        with pytest.raises(TypeError):
            board.play(42)
    assert data_bytes(trace(sim)) == []
    assert animations["open"] == animations["close"]
