#!/usr/bin/python3
"""Draws each built program's window as scripts/screenshots does, at the given Qt scale factor,
and compares it pixel for pixel with its picture in docs/ (the one for the running Qt where it
has its own), the part of the clock that shows the time aside: a moved button, a changed border
or colour fails. A window that differs is named with the number of differing pixels; its picture
and one of the differences (the drawn window faded, the differing pixels red) are kept in
OUT_DIR. After a deliberate change, scripts/screenshots --renew draws the pictures anew.
   Usage: window_pictures.py BIN_DIR SCALE OUT_DIR"""
import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'scripts'))
import window_pictures  # noqa: E402
from window_pictures import Picture  # noqa: E402


def problem(program, scale, drawn, qt, out_dir):
    """What is wrong with the window's picture, or None."""
    if drawn is None:
        return 'no window appeared'
    expected_path = window_pictures.expected_path(program, scale, qt)
    if not os.path.exists(expected_path):
        return 'no picture %s' % expected_path
    expected = Picture.read(expected_path)
    differing = drawn.differing(expected, window_pictures.time_box(program, scale))
    if not differing:
        return None
    name = window_pictures.file_name(program, scale)
    drawn_path = os.path.join(out_dir, name)
    drawn.write(drawn_path)
    if (drawn.width, drawn.height) != (expected.width, expected.height):
        return 'drawn %dx%d, %s is %dx%d; drawn: %s' % (drawn.width, drawn.height, expected_path, expected.width,
                                                        expected.height, drawn_path)
    marked_path = drawn_path[:-len('.png')] + '-differences.png'
    drawn.marked(differing).write(marked_path)
    return '%d pixels differ from %s; drawn: %s, differences: %s' % (len(differing), expected_path, drawn_path,
                                                                   marked_path)


def main(bin_dir, scale, out_dir):
    scale = float(scale)
    shutil.rmtree(out_dir, ignore_errors=True)
    os.makedirs(out_dir)
    qt = window_pictures.qt_version()
    own = window_pictures.folder(scale, qt)
    print('Qt %s, scale %g: the pictures in %s%s' % (qt, scale, window_pictures.folder(scale),
                                                    '' if own == window_pictures.folder(scale) else ', before them ' + own))
    failures = 0
    for program, drawn in window_pictures.draw(bin_dir, scale):
        found = problem(program, scale, drawn, qt, out_dir)
        print('%s %s%s' % ('FAIL' if found else 'PASS', program.name, ': ' + found if found else ''), flush=True)
        failures += bool(found)
    return 1 if failures else 0


if __name__ == '__main__':
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
