#!/usr/bin/python3
"""Starts each built program as a user does, in a private virtual X server: its window must
appear with its caption, its icon and its desktop id as WM_CLASS instance (what the desktop
entry's StartupWMClass names), and closing it as a window manager does must end the program, after
the parting message where the program has one. Fails on a crash, a hang, any output on stderr
(Qt's warnings) or a missing window, whatever is installed on the machine.   Usage: real_process.py BIN_DIR"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'scripts'))
from programs import PROGRAMS  # noqa: E402
from xsession import check_each_program, stop, wait_for  # noqa: E402
from Xlib import Xatom  # noqa: E402


def check(session, path, program, home):
    # Folders of its own for what the desktop shares (icon themes, desktop entries, settings), so
    # that what is installed on the machine, the suite's own package too, changes nothing.
    shared = os.path.join(home, 'shared')
    env = session.environment(LC_ALL='C.UTF-8', HOME=home, XDG_DATA_HOME=os.path.join(home, 'data'),
                              XDG_CONFIG_HOME=os.path.join(home, 'config'), XDG_DATA_DIRS=os.path.join(shared, 'data'),
                              XDG_CONFIG_DIRS=os.path.join(shared, 'config'))
    process = subprocess.Popen([path], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        windows = wait_for(lambda: session.windows_of(process.pid))
        if not windows:
            return 'no window appeared (exit code %s)' % process.poll()
        main = windows[0]
        if session.title(main) != program.caption:
            return 'caption %r, expected %r' % (session.title(main), program.caption)
        # The icon follows the window's first frame.
        icon_sizes = [(size, size) for size in (16, 32, 48, 64, 96, 128)]
        if not wait_for(lambda: sorted(session.icon_sizes(main)) == icon_sizes, timeout=10):
            return 'window icon sizes %s, expected 16, 32, 48, 64, 96 and 128' % session.icon_sizes(main)
        wm_class = main.get_full_property(Xatom.WM_CLASS, Xatom.STRING)
        instance = bytes(wm_class.value).split(b'\0')[0].decode() if wm_class else None
        if instance != program.desktop_id:
            return 'WM_CLASS instance %r, expected the desktop id %r' % (instance, program.desktop_id)
        session.close(main)
        if program.parting:
            box = wait_for(lambda: [w for w in session.windows_of(process.pid) if w.id != main.id])
            if not box:
                return 'no parting message after close'
            if any(w.id == main.id for w in session.windows_of(process.pid)):
                return 'the parting message came while the window was still on screen'
            if session.title(box[0]) != program.name:
                return 'message titled %r, expected %r' % (session.title(box[0]), program.name)
            if process.poll() is not None:
                return 'ended before the message was answered'
            session.press('Return')
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            return 'did not end after its window was closed'
        errors = process.stderr.read().decode(errors='replace').strip()
        if process.returncode != 0:
            return 'exit code %d: %s' % (process.returncode, errors)
        if errors:
            return 'printed on stderr: %s' % errors
        return None
    finally:
        stop(process)


def main():
    return check_each_program(sys.argv[1], PROGRAMS, check)


if __name__ == '__main__':
    sys.exit(main())
