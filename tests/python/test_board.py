"""Boards from Python against the simulated board: open, fill, write with progress, partial
shows, the attribute, names and the list of boards, and the errors of each."""

import os
import threading
import time

import pytest
import quorl
from support import (FRAME_BYTES, data_bytes, frame_memory, lone_libquorl, path_without,
                     run_python, trace)

BLOCK = 4096


def test_fill_packs_the_colour_and_reports_each_block(sim):
    seen = []
    with quorl.open() as board:
        assert board.fill(255, 128, 8, progress=lambda sent, total: seen.append((sent, total))) \
            == FRAME_BYTES
    assert frame_memory(sim) == quorl.pack(bytes((255, 128, 8))) * (FRAME_BYTES // 2)
    assert len(seen) == 235 and seen[0] == (BLOCK, FRAME_BYTES) and seen[-1][0] == FRAME_BYTES


def test_a_progress_callback_that_says_stop_cancels_after_that_block(sim):
    with quorl.open() as board:
        board.fill(0, 0, 0)
        with pytest.raises(quorl.Cancelled) as stopped:
            board.write(b"\xaa" * FRAME_BYTES, progress=lambda sent, total: sent >= 2 * BLOCK)
    assert stopped.value.status == quorl.errors.CANCELLED and stopped.value.sent == 2 * BLOCK
    assert isinstance(stopped.value, quorl.Error)
    memory = frame_memory(sim)
    assert memory[: 2 * BLOCK] == b"\xaa" * (2 * BLOCK) and memory[2 * BLOCK:].count(0) == \
        FRAME_BYTES - 2 * BLOCK


def test_what_a_progress_callback_raises_stops_the_frame_and_is_raised(sim):
    def fails(sent, total):
        raise KeyError("from the callback")

    with quorl.open() as board:
        with pytest.raises(KeyError, match="from the callback"):
            board.write(b"\x01" * FRAME_BYTES, progress=fails)
    assert data_bytes(trace(sim)) == [BLOCK]


def test_the_progress_callback_may_not_close_its_own_board_nor_send_to_it(sim):
    with quorl.open() as board:
        with pytest.raises(RuntimeError, match="own progress callback"):
            board.fill(1, 1, 1, progress=lambda sent, total: board.close())
        with pytest.raises(quorl.Busy):
            board.fill(1, 1, 1, progress=lambda sent, total: board.fill(2, 2, 2))
        assert board.fill(3, 3, 3) == FRAME_BYTES
    assert data_bytes(trace(sim)) == [BLOCK, BLOCK, *[BLOCK] * 234, 1536]


def test_a_close_from_another_thread_stops_the_frame_in_flight(sim):
    board = quorl.open()
    closer = threading.Thread(target=board.close)

    def slowly(sent, total):
        if sent == BLOCK:
            closer.start()
        time.sleep(0.01)  # the whole frame takes seconds: the close comes well before its end

    with pytest.raises(quorl.Cancelled):
        board.write(b"\x05" * FRAME_BYTES, progress=slowly)
    closer.join()
    assert sum(data_bytes(trace(sim))) < FRAME_BYTES
    with pytest.raises(ValueError, match="closed"):
        board.write(b"\x05")
    # Closed when close returns: the index opens again.
    with quorl.open(0):
        pass


def test_a_close_from_another_thread_stops_a_frame_sent_without_a_callback(sim, monkeypatch):
    # 20 ms a block: the whole frame would take nearly 5 s.
    monkeypatch.setenv("QUORL_SIM_DELAY_US", "20000")
    board = quorl.open()

    def close_once_sending():
        while not data_bytes(trace(sim)):
            time.sleep(0.001)
        board.close()

    closer = threading.Thread(target=close_once_sending)
    closer.start()
    with pytest.raises(quorl.Cancelled):
        board.write(b"\x05" * FRAME_BYTES)
    closer.join()
    assert sum(data_bytes(trace(sim))) < FRAME_BYTES
    with pytest.raises(quorl.Closed):
        board.fill(0, 0, 0)


def test_a_failed_write_says_how_much_reached_the_board(sim, monkeypatch):
    monkeypatch.setenv("QUORL_SIM_FAIL", "write0@3")
    with quorl.open() as board:
        with pytest.raises(quorl.BoardIO) as failed:
            board.write(b"\x02" * FRAME_BYTES)
    assert failed.value.status == quorl.errors.IO and failed.value.sent == 2 * BLOCK
    assert f"{2 * BLOCK} of {FRAME_BYTES} bytes sent" in str(failed.value)


def test_a_prefix_leaves_the_rest_of_the_frame(sim):
    with quorl.open() as board:
        board.fill(255, 255, 255)
        assert board.write(b"\x00" * 5000) == 5000
    memory = frame_memory(sim)
    assert memory[:5000] == bytes(5000) and memory[5000:] == b"\xff" * (FRAME_BYTES - 5000)


@pytest.mark.parametrize("frame", [b"", b"\x00" * (FRAME_BYTES + 1)], ids=["empty", "over"])
def test_a_frame_of_no_bytes_or_over_a_frame_is_refused_before_sending(sim, frame):
    with quorl.open() as board:
        with pytest.raises(ValueError):
            board.write(frame)
    assert data_bytes(trace(sim)) == []


def frames_differing_at(*offsets):
    frame = bytearray(FRAME_BYTES)
    for offset in offsets:
        frame[offset] ^= 0xFF
    return bytes(frame)


def test_partial_sends_the_changed_prefix_since_the_last_frame(sim):
    with quorl.open() as board:
        first = board.show(frames_differing_at(), partial=True)
        changed = board.show(frames_differing_at(10, 9999), partial=True)
        unchanged = board.show(frames_differing_at(10, 9999), partial=True)
        whole = board.show(frames_differing_at(10), partial=False)
    assert (first, changed, unchanged, whole) == (FRAME_BYTES, 10000, 0, FRAME_BYTES)
    moved = data_bytes(trace(sim))
    assert sum(moved) == 2 * FRAME_BYTES + 10000
    assert moved[235:238] == [BLOCK, BLOCK, 10000 - 2 * BLOCK]
    assert frame_memory(sim) == frames_differing_at(10)


def test_partial_counts_from_a_fill_and_a_prefix_this_board_sent(sim):
    with quorl.open() as board:
        board.fill(0, 0, 0)
        board.write(b"\x07" * 3)
        # Against the fill and the prefix: only up to the byte at 600 differs.
        assert board.show(b"\x07" * 3 + frames_differing_at(600)[3:], partial=True) == 601
    with quorl.open() as board:
        # A new handle knows nothing of the board's memory: the whole frame.
        assert board.show(frames_differing_at(600), partial=True) == FRAME_BYTES


def test_partial_after_a_failed_frame_sends_the_whole_next_one(sim, monkeypatch):
    monkeypatch.setenv("QUORL_SIM_FAIL", "write0@240")
    with quorl.open() as board:
        board.show(frames_differing_at(), partial=True)
        # Its 5th block fails.
        with pytest.raises(quorl.BoardIO):
            board.show(frames_differing_at(900000), partial=True)
        assert board.show(frames_differing_at(900000), partial=True) == FRAME_BYTES


def test_the_attribute_by_name_code_or_enum_reaches_the_register(sim):
    with quorl.open() as board:
        assert board.attribute is quorl.Attribute.NO_CHANGE
        board.attribute = "REVERSE"
        assert board.attribute is quorl.Attribute.REVERSE
        board.attribute = 1
        assert board.attribute is quorl.Attribute.ONLY_R
        board.attribute = quorl.Attribute.NOT_DISPLAY
        for wrong, error in [("reverse", ValueError), (7, quorl.Invalid), (None, TypeError),
                             ("REVERSE\0", quorl.Invalid)]:
            with pytest.raises(error):
                board.attribute = wrong
        assert board.attribute is quorl.Attribute.NOT_DISPLAY
    registers = [line for line in trace(sim) if line.startswith("write1")]
    assert registers == ["write1 0 1 [50] -> 1 ok", "write1 0 1 [10] -> 1 ok",
                         "write1 0 1 [60] -> 1 ok"]


@pytest.mark.parametrize("code", [2**32 + 5, 2**31, -1, -2**32, 2**64 + 1],
                         ids=["REVERSE through an int", "int's top", "-1", "-2**32", "2**64+1"])
def test_an_attribute_code_out_of_range_is_refused_before_the_register_hears_of_it(sim, code):
    with quorl.open() as board:
        board.attribute = "ONLY_G"
        with pytest.raises(quorl.Invalid, match=str(code)):
            board.attribute = code
        assert board.attribute is quorl.Attribute.ONLY_G
    assert [line for line in trace(sim) if line.startswith("write1")] == \
        ["write1 0 1 [20] -> 1 ok"]


def test_the_attribute_reads_back_as_its_name(sim):
    with quorl.open() as board:
        assert str(board.attribute) == f"{board.attribute}" == "NO_CHANGE"
        for value in ("REVERSE", 5, quorl.Attribute.REVERSE):
            board.attribute = value
            got = board.attribute
            assert got is quorl.Attribute.REVERSE and got == "REVERSE" and got == 5
            assert str(got) == f"{got}" == "REVERSE" and f"{got:>8}" == " REVERSE"
            assert got != "ONLY_R" and got != 1 and got != "reverse"
        # Still the code where a code is asked for.
        assert {quorl.Attribute.REVERSE: "in"}[5] == "in" and int(board.attribute) == 5


def test_the_attribute_names_are_the_librarys():
    library = quorl._library.quorl()
    for attribute in quorl.Attribute:
        assert library.quorl_attribute_name(attribute.value).decode() == attribute.name
    assert library.quorl_attribute_name(len(quorl.Attribute)) is None


def test_name_and_boards_list_the_simulated_boards(sim, monkeypatch):
    monkeypatch.setenv("QUORL_SIM_BOARDS", "3")
    names = [f"Simulated board (no hardware), picture in {folder}{os.sep}screen.png"
             for folder in (sim, sim / "1", sim / "2")]
    with quorl.open(1) as board:
        assert board.name == names[1] and board.index == 1
        # One this process has open is listed as it is.
        assert quorl.boards() == [quorl.BoardInfo(index, name) for index, name in
                                  enumerate(names)]
    monkeypatch.setenv("QUORL_SIM_FAIL", "1:open")
    assert [info.index for info in quorl.boards()] == [0, 2]


@pytest.mark.parametrize(
    "index, error, status",
    [(5, quorl.NoDevice, quorl.errors.NO_DEVICE), (16, quorl.Invalid, quorl.errors.INVALID),
     (-1, quorl.Invalid, quorl.errors.INVALID),
     # Through ctypes' unsigned, board 0.
     (2**32, quorl.Invalid, quorl.errors.INVALID)],
)
def test_an_index_that_does_not_open(index, error, status):
    with pytest.raises(error) as refused:
        quorl.open(index)
    assert refused.value.status == status and str(index) in str(refused.value)


def test_a_board_open_twice_is_busy_and_a_closed_one_refuses(sim):
    board = quorl.open()
    with pytest.raises(quorl.Busy):
        quorl.open(0)
    board.close()
    board.close()
    for call in (lambda: board.fill(0, 0, 0), lambda: board.write(b"\x00"),
                 lambda: setattr(board, "attribute", 0)):
        with pytest.raises(ValueError, match="closed"):
            call()
    with quorl.open():
        pass


def test_every_call_on_a_closed_board_is_a_quorl_error(sim, tmp_path):
    board = quorl.open()
    board.close()
    board.close()
    calls = {
        "fill": lambda: board.fill(0, 0, 0),
        "write": lambda: board.write(b"\x00"),
        "show": lambda: board.show(bytes(FRAME_BYTES)),
        "show, partial": lambda: board.show(bytes(FRAME_BYTES), partial=True),
        # Said before the path is looked at.
        "display a missing path": lambda: board.display(tmp_path / "missing.png"),
        "attribute": lambda: setattr(board, "attribute", "REVERSE"),
    }
    for name, call in calls.items():
        with pytest.raises(quorl.Closed, match="board 0 is closed") as refused:
            call()
        assert isinstance(refused.value, quorl.Error) and isinstance(refused.value, ValueError)
        assert refused.value.status == quorl.errors.INVALID, name
    # What it knows without the board is still there.
    assert (board.index, board.size, board.mode) == (0, (800, 600), "RGB")
    assert board.attribute is quorl.Attribute.NO_CHANGE and "closed" in repr(board)
    assert data_bytes(trace(sim)) == []


@pytest.mark.parametrize("colour, error", [((256, 0, 0), ValueError), ((0, -1, 0), ValueError),
                                           ((0, 0, 1.5), TypeError), ((0, 0, 2**64), ValueError),
                                           ((257, 0, 0), quorl.Invalid)])
def test_fill_refuses_a_component_out_of_range(sim, colour, error):
    with quorl.open() as board:
        with pytest.raises(error):
            board.fill(*colour)
    assert data_bytes(trace(sim)) == []


def test_no_bridge_library_is_a_no_library_error_with_the_reason(tmp_path):
    # A libquorl with no bridge beside it, none on the loader path, and the file named in
    # QUORL_BRIDGE_LIBRARY not there: an installed bridge is not loaded either.
    missing = str(tmp_path / "nowhere" / "libch341dll.so")
    done = run_python(
        "import quorl\n"
        "for call in (quorl.open, quorl.boards):\n"
        "    try:\n"
        "        call()\n"
        "    except quorl.NoLibrary as error:\n"
        "        print(type(error).__name__, error.status, error)\n",
        {"QUORL_LIBRARY": str(lone_libquorl(tmp_path)),
         "LD_LIBRARY_PATH": path_without("libch341dll.so"), "QUORL_BRIDGE_LIBRARY": missing},
    )
    lines = done.stdout.splitlines()
    assert done.returncode == 0 and len(lines) == 2, done.stdout + done.stderr
    for line in lines:
        assert line.startswith("NoLibrary -1 the bridge library is missing") and \
            f"{missing} could not be loaded" in line
