"""How the package finds its libraries, and what it says when it cannot; that it imports and
packs without PIL and numpy."""

import os
import shutil
import subprocess

import pytest
import quorl
from support import lone_libquorl, path_without, run_python

SAYS_WHY = """
import quorl
try:
    {call}
except quorl.LibraryNotFound as error:
    assert isinstance(error, quorl.NoLibrary) and not isinstance(error, OSError)
    print(error.status)
    print(error)
else:
    print("loaded")
"""


def test_a_missing_quorl_library_named_in_quorl_library_is_said():
    done = run_python(SAYS_WHY.format(call="quorl.open()"),
                      {"QUORL_LIBRARY": "/nowhere/libquorl.so.0"})
    assert done.returncode == 0, done.stderr
    status, message = done.stdout.split("\n", 1)
    assert status == "-1"
    assert "QUORL_LIBRARY, /nowhere/libquorl.so.0" in message and "set QUORL_LIBRARY" in message
    # Named, it is the only place tried.
    assert "system loader" not in message


def blocking(folder, name):
    """A folder holding an empty file by the library's name: the loader stops at it, so that a
    loader path led by it finds no installed library of that name either."""
    folder.mkdir()
    (folder / name).write_bytes(b"")
    return folder


def test_without_libquorl_every_place_tried_is_said_in_order(tmp_path):
    blocked = blocking(tmp_path / "blocked", quorl._library.QUORL_NAME)
    done = run_python(SAYS_WHY.format(call="quorl.boards()"), {
        "QUORL_LIBRARY": None,
        "LD_LIBRARY_PATH": os.pathsep.join([str(blocked),
                                            path_without(quorl._library.QUORL_NAME)])})
    assert done.returncode == 0, done.stderr
    message = done.stdout.split("\n", 1)[1]
    places = ["QUORL_LIBRARY: not set", f"the system loader, {quorl._library.QUORL_NAME}",
              "beside the package, " + os.path.join(os.path.dirname(quorl.__file__),
                                                   quorl._library.QUORL_NAME)]
    found = [message.find(place) for place in places]
    assert -1 not in found and found == sorted(found), message


def test_the_picture_library_is_looked_for_beside_libquorl_then_by_the_loader(tmp_path):
    # A copy of libquorl alone in a folder, and a loader path with no picture library to find.
    library = lone_libquorl(tmp_path)
    blocked = blocking(tmp_path / "blocked", quorl._library.PICTURE_NAME)
    folders = os.pathsep.join([str(blocked), path_without(quorl._library.PICTURE_NAME)])
    code = "import quorl\nwith quorl.open() as board:\n    board.fill(1, 2, 3)\n" + \
        SAYS_WHY.format(call="quorl.encode(b'picture')")
    done = run_python(code, {"QUORL_LIBRARY": str(library),
                             "LD_LIBRARY_PATH": folders})
    assert done.returncode == 0, done.stderr
    message = done.stdout.split("\n", 1)[1]
    beside = tmp_path / quorl._library.PICTURE_NAME
    assert f"beside libquorl, {beside}: not there" in message
    assert f"the system loader, {quorl._library.PICTURE_NAME}: {blocked}" in message
    assert message.find("beside libquorl") < message.find("the system loader")
    # Put there, it is found.
    shutil.copy(quorl._library.library_path(quorl._library.picture(), "quorl_picture_version"),
                beside)
    code = SAYS_WHY.format(call="quorl.picture_format(b'')")
    done = run_python(code, {"QUORL_LIBRARY": str(library),
                             "LD_LIBRARY_PATH": folders})
    assert done.stdout == "loaded\n", done.stdout + done.stderr


@pytest.mark.parametrize("lacks, version, says", [
    ("quorl_list_boards", "0.3.0", "it lacks quorl_list_boards"),
    ("", "0.2.9", "it is 0.2.9")])
def test_a_libquorl_older_than_the_package_needs_is_refused_at_load(tmp_path, lacks, version,
                                                                    says):
    compiler = shutil.which("cc")
    if compiler is None:
        pytest.skip("no C compiler to make an old library with")
    names = [name for name in quorl._library._QUORL_CALLS if name not in (lacks, "quorl_version")]
    source = tmp_path / "old.c"
    source.write_text("".join(f"void {name}(void) {{}}\n" for name in names) +
                      f'const char* quorl_version(void) {{ return "{version}"; }}\n')
    library = tmp_path / "libquorl.so.0"
    subprocess.run([compiler, "-shared", "-fPIC", str(source), "-o", str(library)], check=True)
    done = run_python(SAYS_WHY.format(call="quorl.boards()"), {"QUORL_LIBRARY": str(library)})
    assert done.returncode == 0, done.stderr
    assert f"older than 0.3.0, which this package needs: {says}" in done.stdout


def test_the_package_imports_and_packs_without_pil_and_numpy():
    done = run_python(
        "import sys\n"
        "sys.modules['PIL'] = sys.modules['numpy'] = None\n"
        "import quorl\n"
        "print(quorl.pack(b'\\xff\\xff\\xff').hex(), len(quorl.encode(bytes(960000))))\n"
        "try:\n"
        "    quorl.encode([[0, 0, 0]])\n"
        "except TypeError as error:\n"
        "    print('refused')\n",
        {},
    )
    assert done.returncode == 0, done.stderr
    assert done.stdout == "ffff 960000\nrefused\n"


def test_the_package_is_the_librarys_version():
    assert quorl.__version__ == quorl.library_version()
    assert quorl._library.picture().quorl_picture_version().decode() == quorl.__version__


@pytest.mark.parametrize("status, error", [
    (-1, quorl.NoLibrary), (-2, quorl.NoDevice), (-3, quorl.BoardIO), (-4, quorl.Invalid),
    (-5, quorl.OutOfMemory), (-6, quorl.Cancelled), (-7, quorl.Busy), (-8, quorl.ClearFailed),
    (-9, quorl.PictureError), (-99, quorl.Error)])
def test_each_status_raises_its_class_with_the_librarys_text(status, error):
    raised = quorl._library.status_error(status, 17, "why")
    assert type(raised) is error and raised.sent == 17 and raised.status == status
    assert str(raised) == quorl._library.quorl().quorl_status_text(status).decode() + ": why"
