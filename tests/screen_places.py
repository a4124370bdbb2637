#!/usr/bin/python3
"""Starts each built program at Qt's scale factor 2 in a private virtual X server with an
accessibility bus, and reads its tree as a magnifier or a screen reader's mouse review does: the
window's extents must be the X window's own, in the screen's pixels (in screen and in window
coordinates), and a hit test at the middle of each button, box and check box, in those pixels,
must find that control (or a part of it).
   Usage: screen_places.py BIN_DIR"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'scripts'))
from programs import PROGRAMS  # noqa: E402
from xsession import SessionBus, VirtualDisplay, stop, wait_for  # noqa: E402

HIT_ROLES = {'push button', 'button', 'text', 'entry', 'check box'}


def extents(node, kind):
    box = node.get_extents(kind)
    return (box.x, box.y, box.width, box.height)


def check(atspi, session, path, env):
    """The problems found with one program's tree, as a list of lines."""
    process = subprocess.Popen([path], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        windows = wait_for(lambda: session.windows_of(process.pid))
        if not windows:
            return ['no window appeared (exit code %s)' % process.poll()]
        at = session.x.screen().root.translate_coords(windows[0], 0, 0)
        size = windows[0].get_geometry()
        window = (at.x, at.y, size.width, size.height)

        def application():
            desktop = atspi.get_desktop(0)
            for i in range(desktop.get_child_count()):
                node = desktop.get_child_at_index(i)
                if node and node.get_process_id() == process.pid and node.get_child_count() > 0:
                    return node
            return None
        app = wait_for(application)
        if not app:
            return ['no accessible application']
        frame = app.get_child_at_index(0)
        time.sleep(0.3)  # the window settles at its place
        problems = []
        on_screen = extents(frame, atspi.CoordType.SCREEN)
        if on_screen != window:
            problems.append('window at %s, its extents %s' % (window, on_screen))
        in_window = extents(frame, atspi.CoordType.WINDOW)
        if in_window != (0, 0) + window[2:]:
            problems.append('window coordinates of the window: %s' % (in_window,))
        client = next(frame.get_child_at_index(i) for i in range(frame.get_child_count())
                      if frame.get_child_at_index(i).get_role_name() == 'filler')
        for i in range(client.get_child_count()):
            control = client.get_child_at_index(i)
            if control.get_role_name() not in HIT_ROLES:
                continue
            x, y, width, height = extents(control, atspi.CoordType.SCREEN)
            middle = (x + width // 2, y + height // 2)
            hit = client.get_accessible_at_point(middle[0], middle[1], atspi.CoordType.SCREEN)
            found = hit
            while found is not None and found.get_parent() is not None and found.get_parent() != client:
                found = found.get_parent()  # the bridge finds the deepest node, a box's scroll bar
            if found is None or (found.get_name(), found.get_index_in_parent()) != (control.get_name(), i):
                problems.append('at the middle %s of "%s" a hit test finds %s'
                                % (middle, control.get_name(), hit and (hit.get_role_name(), hit.get_name())))
        return problems
    finally:
        stop(process)


def main():
    bin_dir = sys.argv[1]
    failures = 0
    with VirtualDisplay('2400x1800') as session, SessionBus() as bus, tempfile.TemporaryDirectory() as home:
        runtime = os.path.join(home, 'run')
        os.mkdir(runtime, 0o700)
        env = session.environment(DBUS_SESSION_BUS_ADDRESS=bus.address, XDG_RUNTIME_DIR=runtime, HOME=home,
                                  XDG_DATA_HOME=os.path.join(home, 'data'), LANG='C.UTF-8', LC_ALL='C.UTF-8',
                                  QT_SCALE_FACTOR='2', QT_LINUX_ACCESSIBILITY_ALWAYS_ON='1', NO_AT_BRIDGE='0')
        launcher = subprocess.Popen(['/usr/libexec/at-spi-bus-launcher', '--launch-immediately'], env=env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            os.environ.update({name: env[name] for name in ('DISPLAY', 'DBUS_SESSION_BUS_ADDRESS')})
            import gi
            gi.require_version('Atspi', '2.0')
            from gi.repository import Atspi
            for program in PROGRAMS:
                problems = check(Atspi, session, os.path.join(bin_dir, program.name), env)
                print('%s %s%s' % ('FAIL' if problems else 'PASS', program.name,
                                   ''.join('\n    ' + problem for problem in problems)))
                failures += bool(problems)
        finally:
            stop(launcher)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
