#!/usr/bin/env python3
"""Shows a picture on a board through the quorl package.

    show.py [--fit contain|cover|stretch] [--rotate 0|90|180|270] [--device N] [PICTURE]

PICTURE is any picture quorl-show reads (PNG, JPEG, WebP, GIF, BMP, TGA, PNM) or a raw frame of
960,000 bytes; without one, a colour gradient is drawn. The package is the installed one (see
python/README.md), else the one in this clone's python/ folder; the libraries are found as the
package finds them (QUORL_LIBRARY, then the system loader, then beside the package)."""

import argparse
import os
import sys

try:
    import quorl
except ImportError:
    # Run from a clone without the package installed: the package beside the examples.
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "python")
    if not os.path.isfile(os.path.join(source, "quorl", "__init__.py")):
        sys.exit("show.py: the quorl package is not installed (see python/README.md)")
    sys.path.insert(0, source)
    import quorl


def gradient() -> bytes:
    """Red across, green to blue down, as RGB rows."""
    rows = []
    for y in range(quorl.HEIGHT):
        blue = y * 255 // (quorl.HEIGHT - 1)
        rows.append(b"".join(bytes((x * 255 // (quorl.WIDTH - 1), 255 - blue, blue))
                             for x in range(quorl.WIDTH)))
    return b"".join(rows)


def main() -> None:
    parser = argparse.ArgumentParser(description="Shows a picture on a quorl board.")
    parser.add_argument("picture", nargs="?", help="a picture or a raw frame; none: a gradient")
    parser.add_argument("--fit", default="contain", choices=["contain", "cover", "stretch"])
    parser.add_argument("--rotate", default=0, type=int, choices=[0, 90, 180, 270])
    parser.add_argument("--device", default=0, type=int, help="the board's index, 0 to 15")
    arguments = parser.parse_args()
    try:
        with quorl.open(arguments.device) as board:
            print(board.name)
            if arguments.picture is None:
                board.write(quorl.pack(gradient()))
            else:
                board.show(arguments.picture, fit=arguments.fit, rotate=arguments.rotate)
        print(f"shown with libquorl {quorl.library_version()}")
    except quorl.Error as error:
        sys.exit(f"show.py: {error}")


if __name__ == "__main__":
    main()
