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


ATTRIBUTES = ["NO_CHANGE", "ONLY_R", "ONLY_G", "ONLY_B", "RGB2GRAY", "REVERSE", "NOT_DISPLAY"]


def fake_libquorl(folder, version="0.4.0", lacks="", attributes=ATTRIBUTES,
                  panel=(800, 600, 960000)):
    """A libquorl of every call the package declares, empty but for its version, its attribute
    names and its panel; without `lacks`."""
    compiler = shutil.which("cc")
    if compiler is None:
        pytest.skip("no C compiler to make a libquorl with")
    names = ", ".join(f'"{name}"' for name in attributes)
    bodies = {
        "quorl_version": f'const char* quorl_version(void) {{ return "{version}"; }}\n',
        "quorl_attribute_name":
            f"static const char* names[] = {{{names}}};\n"
            "const char* quorl_attribute_name(int code) {\n"
            "    return code >= 0 && code < (int)(sizeof names / sizeof *names) ? names[code]"
            " : NULL;\n}\n",
        "quorl_panel":
            "void quorl_panel(unsigned* width, unsigned* height, size_t* bytes) {\n"
            f"    *width = {panel[0]}; *height = {panel[1]}; *bytes = {panel[2]};\n}}\n",
    }
    source = folder / "fake.c"
    source.write_text("#include <stddef.h>\n" + "".join(
        bodies.get(name, f"void {name}(void) {{}}\n") for name in quorl._library._QUORL_CALLS
        if name != lacks))
    library = folder / "libquorl.so.0"
    subprocess.run([compiler, "-shared", "-fPIC", str(source), "-o", str(library)], check=True)
    return library


@pytest.mark.parametrize("lacks, version, says", [
    ("quorl_panel", "0.4.0", "it lacks quorl_panel"),
    ("", "0.3.9", "it is 0.3.9")])
def test_a_libquorl_older_than_the_package_needs_is_refused_at_load(tmp_path, lacks, version,
                                                                    says):
    library = fake_libquorl(tmp_path, version, lacks)
    done = run_python(SAYS_WHY.format(call="quorl.boards()"), {"QUORL_LIBRARY": str(library)})
    assert done.returncode == 0, done.stderr
    assert f"older than 0.4.0, which this package needs: {says}" in done.stdout


@pytest.mark.parametrize("attributes, says", [
    (ATTRIBUTES[:3] + ["ONLY_BLUE"] + ATTRIBUTES[4:], "attribute 3 'ONLY_BLUE', not ONLY_B"),
    (ATTRIBUTES[:6], "attribute 6 none, not NOT_DISPLAY")],
    ids=["renamed", "one fewer"])
def test_a_libquorl_that_names_the_attributes_otherwise_is_refused_at_load(tmp_path, attributes,
                                                                          says):
    library = fake_libquorl(tmp_path, attributes=attributes)
    done = run_python(SAYS_WHY.format(call="quorl.pack(bytes(3))"), {"QUORL_LIBRARY": str(library)})
    assert done.returncode == 0, done.stderr
    assert f"is not one this package knows: it names {says}" in done.stdout


def test_a_libquorl_that_names_an_attribute_more_is_taken(tmp_path):
    library = fake_libquorl(tmp_path, attributes=ATTRIBUTES + ["LATER"])
    done = run_python(SAYS_WHY.format(call="quorl.pack(bytes(3))"), {"QUORL_LIBRARY": str(library)})
    assert done.stdout == "loaded\n", done.stdout + done.stderr


def test_the_panel_is_the_one_libquorl_gives_read_when_first_asked_for(tmp_path):
    library = fake_libquorl(tmp_path, panel=(640, 480, 614400))
    code = ("import quorl\n"
            "print(quorl.WIDTH, quorl.HEIGHT, quorl.FRAME_BYTES, len(quorl.pack(bytes(9))))\n"
            "try:\n"
            "    quorl.PANEL\n"
            "except AttributeError as error:\n"
            "    print(error)\n")
    done = run_python(code, {"QUORL_LIBRARY": str(library)})
    assert done.stdout == "640 480 614400 6\nmodule 'quorl' has no attribute 'PANEL'\n", \
        done.stdout + done.stderr
    # Importing needs no library; asking for the panel does.
    done = run_python(SAYS_WHY.format(call="quorl.WIDTH"),
                      {"QUORL_LIBRARY": str(tmp_path / "missing.so")})
    assert done.stdout.startswith("-1\nlibquorl (") and "missing.so" in done.stdout, \
        done.stdout + done.stderr
    # The build's: the header's.
    assert (quorl.WIDTH, quorl.HEIGHT, quorl.FRAME_BYTES) == (800, 600, 960000)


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
