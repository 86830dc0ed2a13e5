#!/usr/bin/env python3
"""Shows a picture on a board through the quorl package, or plays an animation.

    show.py [--fit FIT] [--dither DITHER] [--rotate 0|90|180|270] [--loop] [--device N] [PICTURE]

PICTURE is any picture quorl-show reads (PNG, JPEG, WebP, GIF, BMP, TGA, PNM) or a raw frame of
a frame's bytes; an animated GIF or WebP is played through once (--loop: until Ctrl-C). Without
one, a colour gradient is drawn. The fits and dithers are the picture library's (--help lists
them). The package is the installed one (see python/README.md), else the one in this clone's
python/ folder; the libraries are found as the package finds them (QUORL_LIBRARY, then the
system loader, then beside the package)."""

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
    width, height = quorl.WIDTH, quorl.HEIGHT
    rows = []
    for y in range(height):
        blue = y * 255 // (height - 1)
        rows.append(b"".join(bytes((x * 255 // (width - 1), 255 - blue, blue))
                             for x in range(width)))
    return b"".join(rows)


def main() -> None:
    try:
        fits, dithers, turns = quorl.fit_names(), quorl.dither_names(), quorl.rotations()
    except quorl.Error as error:
        sys.exit(f"show.py: {error}")
    parser = argparse.ArgumentParser(description="Shows a picture on a quorl board.")
    parser.add_argument("picture", nargs="?", help="a picture or a raw frame; none: a gradient")
    parser.add_argument("--fit", choices=fits, help="default: the picture library's")
    parser.add_argument("--dither", choices=dithers, help="default: the picture library's")
    parser.add_argument("--rotate", default=0, type=int, choices=turns)
    parser.add_argument("--loop", action="store_true", help="play an animation until Ctrl-C")
    parser.add_argument("--device", default=0, type=int, help="the board's index, 0 to 15")
    arguments = parser.parse_args()
    try:
        with quorl.open(arguments.device) as board:
            print(board.name)
            if arguments.picture is None:
                board.write(quorl.pack(gradient()))
            else:
                shown = board.play(arguments.picture, loop=arguments.loop, fit=arguments.fit,
                                   dither=arguments.dither, rotate=arguments.rotate)
                print(f"{shown} frame{'s' if shown != 1 else ''} shown")
        print(f"shown with libquorl {quorl.library_version()}")
    except quorl.Error as error:
        sys.exit(f"show.py: {error}")
    except KeyboardInterrupt:
        # The board is closed, the animation too; the board keeps the frame it has.
        sys.exit(130)


if __name__ == "__main__":
    main()
