#!/usr/bin/python3
"""Starts each built program in a private virtual X server, moves and resizes its window as a
user would, closes it, and starts it again: the window must come back at the same size and
place. A place stored off every screen gives the place of a first start, with the stored size.
Each program's state is in its own file of a private XDG_CONFIG_HOME.
   Usage: window_state.py BIN_DIR"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'scripts'))
from programs import PROGRAMS  # noqa: E402
from xsession import check_each_program, stop, wait_for  # noqa: E402


def geometry(session, window):
    """The window's place on the screen and its size."""
    at = session.x.screen().root.translate_coords(window, 0, 0)
    size = window.get_geometry()
    return (at.x, at.y, size.width, size.height)


def run(session, path, program, env, move_to=None):
    """Starts the program, optionally moves and resizes its window, closes it; the window's
    geometry when it appeared."""
    process = subprocess.Popen([path], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        windows = wait_for(lambda: [w for w in session.windows_of(process.pid)
                                    if session.title(w) == program.caption])
        if not windows:
            raise AssertionError('no window appeared (exit code %s)' % process.poll())
        window = windows[0]
        shown = wait_for(lambda: geometry(session, window))
        if move_to:
            x, y, width, height = move_to
            window.configure(x=x, y=y, width=width, height=height)
            session.x.sync()
            wait_for(lambda: geometry(session, window) == move_to, timeout=5)
        session.close(window)
        if program.parting:
            box = wait_for(lambda: [w for w in session.windows_of(process.pid) if w.id != window.id])
            if box:
                session.close(box[0])
        process.wait(10)
        return shown
    finally:
        stop(process)


def problems(session, path, program, home):
    config = tempfile.mkdtemp(dir=home)
    env = session.environment(LC_ALL='C.UTF-8', HOME=home, XDG_DATA_HOME=os.path.join(home, 'data'),
                              XDG_CONFIG_HOME=config)
    first = run(session, path, program, env, move_to=(333, 222, 640, 480))
    again = run(session, path, program, env)
    if again != (333, 222, 640, 480):
        return 'moved and resized to (333, 222, 640, 480), it came back at %s' % (again,)
    settings = os.path.join(config, 'orvantik', program.id + '.ini')
    if not os.path.isfile(settings):
        return 'no settings file %s' % settings
    with open(settings, 'w') as stored:
        stored.write('[window]\nposition=@Point(9000 -9000)\nsize=@Size(640 480)\n')
    lost = run(session, path, program, env)
    if lost != first[:2] + (640, 480):
        return 'stored off every screen, it opened at %s, not at %s with the stored size' % (lost, first[:2])
    return None


def main():
    return check_each_program(sys.argv[1], PROGRAMS, problems)


if __name__ == '__main__':
    sys.exit(main())
