#!/usr/bin/python3
"""Starts each built program in a private virtual X server, moves and resizes its window as a
user would, closes it, and starts it again: the window must come back at the same size and
place. A place stored off every screen gives the place of a first start, with the stored size.
Under a window manager (openbox): a window maximized after a move opens maximized and returns to
that place when made normal; a window left partly beyond the edge of a screen that got smaller
(1600x1200, then 800x600) opens wholly on it, title bar and all, as does a first start on an
800x600 and a 640x480 screen, and a start with the place stored off every screen. Under Wayland
(weston, and sway, which tiles every window) the program stores neither place nor size, which
the compositor chooses. Each program's state is in its
own file of a private XDG_CONFIG_HOME.
   Usage: window_state.py BIN_DIR"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'scripts'))
from programs import PROGRAMS  # noqa: E402
from xsession import VirtualDisplay, check_each_program, stop, wait_for  # noqa: E402


def geometry(session, window):
    """The window's place on the screen and its size."""
    at = session.x.screen().root.translate_coords(window, 0, 0)
    size = window.get_geometry()
    return (at.x, at.y, size.width, size.height)


def start(session, path, program, env):
    """Starts the program; the process and its window once it has appeared."""
    process = subprocess.Popen([path], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    windows = wait_for(lambda: [w for w in session.windows_of(process.pid) if session.title(w) == program.caption])
    if not windows:
        stop(process)
        raise AssertionError('no window appeared (exit code %s)' % process.poll())
    return process, windows[0]


def close(session, process, window, program):
    """Closes the window by its close box (and the calculators' parting message) and waits for the end."""
    session.close(window)
    if program.parting:
        with session.expecting_boxes():
            box = wait_for(lambda: [w for w in session.windows_of(process.pid) if w.id != window.id])
        if box:
            session.close(box[0])
    process.wait(10)


def run(session, path, program, env, move_to=None):
    """Starts the program, optionally moves and resizes its window, closes it; the window's
    geometry when it appeared."""
    process, window = start(session, path, program, env)
    try:
        shown = wait_for(lambda: geometry(session, window))
        if move_to:
            window.configure(**dict(zip(('x', 'y', 'width', 'height'), move_to)))
            session.x.sync()
            wait_for(lambda: geometry(session, window) == move_to, timeout=5)
        close(session, process, window, program)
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
    return ended_by_signal_problems(session, path, program, env)


def ended_by_signal_problems(session, path, program, env):
    """SIGTERM, as a session's end sends it, closes the window as its close box does: exit code 0,
    and the window comes back where it was."""
    process, window = start(session, path, program, env)
    try:
        window.configure(x=411, y=244, width=520, height=400)
        session.x.sync()
        wait_for(lambda: geometry(session, window) == (411, 244, 520, 400), timeout=5)
        time.sleep(0.5)  # the program hears of the move through its event queue, as it hears of the signal
        process.terminate()
        code = process.wait(10)
    finally:
        stop(process)
    if code != 0:
        return 'SIGTERM ended it with exit code %d' % code
    again = run(session, path, program, env)
    return None if again == (411, 244, 520, 400) else 'after SIGTERM it came back at %s' % (again,)


def settled_geometry(session, window):
    """The window's geometry once the window manager has stopped moving it."""
    last = None
    for _ in range(40):
        now = geometry(session, window)
        if now == last:
            return now
        last = now
        time.sleep(0.05)
    return last


def maximized_problems(session, path, program, home):
    """Moved, then maximized, then closed: it opens maximized, and made normal it is where it was moved."""
    env = session.environment(LC_ALL='C.UTF-8', HOME=home, XDG_DATA_HOME=os.path.join(home, 'data'),
                              XDG_CONFIG_HOME=tempfile.mkdtemp(dir=home))
    process, window = start(session, path, program, env)
    try:
        window.configure(x=301, y=205)
        session.x.sync()
        moved = wait_for(lambda: (lambda g: g if g[:2] != (0, 0) else None)(settled_geometry(session, window)))
        session.maximize(window)
        if not wait_for(lambda: '_NET_WM_STATE_MAXIMIZED_VERT' in session.states(window), timeout=5):
            return 'the window manager did not maximize the window'
        settled_geometry(session, window)
        close(session, process, window, program)
    finally:
        stop(process)
    process, window = start(session, path, program, env)
    try:
        if not wait_for(lambda: '_NET_WM_STATE_MAXIMIZED_VERT' in session.states(window), timeout=5):
            return 'maximized at the end, it opened with the states %s' % sorted(session.states(window))
        session.maximize(window, on=False)
        wait_for(lambda: '_NET_WM_STATE_MAXIMIZED_VERT' not in session.states(window), timeout=5)
        normal = settled_geometry(session, window)
        close(session, process, window, program)
    finally:
        stop(process)
    return None if normal == moved else 'moved to %s and maximized, made normal it came back at %s' % (moved, normal)


def shrunk_screen_problems(big, small, path, program, home):
    """Left partly beyond the right edge of where a smaller screen ends, it opens on that screen."""
    env_big = big.environment(LC_ALL='C.UTF-8', HOME=home, XDG_DATA_HOME=os.path.join(home, 'data'),
                              XDG_CONFIG_HOME=tempfile.mkdtemp(dir=home))
    process, window = start(big, path, program, env_big)
    try:
        _, _, width, height = settled_geometry(big, window)
        window.configure(x=800 - width + 62, y=100)
        big.x.sync()
        wait_for(lambda: settled_geometry(big, window)[0] == 800 - width + 62, timeout=5)
        close(big, process, window, program)
    finally:
        stop(process)
    env_small = small.environment(**{k: env_big[k] for k in ('LC_ALL', 'HOME', 'XDG_DATA_HOME', 'XDG_CONFIG_HOME')})
    process, window = start(small, path, program, env_small)
    try:
        x, y, shown_width, shown_height = settled_geometry(small, window)
        left, right, top, bottom = small.frame_extents(window)
        close(small, process, window, program)
    finally:
        stop(process)
    frame = (x - left, y - top, x + shown_width + right, y + shown_height + bottom)
    if frame[0] < 0 or frame[1] < 0 or frame[2] > 800 or frame[3] > 600:
        return 'on an 800x600 screen its frame spans %s' % (frame,)
    if (shown_width, shown_height) != (width, height) and width + left + right <= 800 and height + top + bottom <= 600:
        return 'it fits the smaller screen at %dx%d, yet opened at %dx%d' % (width, height, shown_width, shown_height)
    return None


def frame_on_screen(session, path, program, env, screen):
    """Starts the program, closes it; None when its whole frame lay on the screen, else where it lay."""
    process, window = start(session, path, program, env)
    try:
        x, y, width, height = settled_geometry(session, window)
        left, right, top, bottom = session.frame_extents(window)
        close(session, process, window, program)
    finally:
        stop(process)
    frame = (x - left, y - top, x + width + right, y + height + bottom)
    inside = frame[0] >= 0 and frame[1] >= 0 and frame[2] <= screen[0] and frame[3] <= screen[1]
    return None if inside else 'its frame spans %s on a %dx%d screen' % ((frame,) + screen)


def small_screen_problems(session, screen, path, program, home):
    """On a small screen a first start opens with the whole frame on it, and so does a start with
    the place stored off every screen."""
    config = tempfile.mkdtemp(dir=home)
    env = session.environment(LC_ALL='C.UTF-8', HOME=home, XDG_DATA_HOME=os.path.join(home, 'data'),
                              XDG_CONFIG_HOME=config)
    problem = frame_on_screen(session, path, program, env, screen)
    if problem:
        return 'a first start: ' + problem
    settings = os.path.join(config, 'orvantik', program.id + '.ini')
    with open(settings) as stored:
        kept = [line for line in stored if not line.startswith('position=')]
    with open(settings, 'w') as stored:
        stored.writelines(kept + ['position=@Point(9000 -9000)\n'])
    problem = frame_on_screen(session, path, program, env, screen)
    return 'stored off every screen: ' + problem if problem else None


def managed_problems(bin_dir):
    """The rows that need a window manager; the number of programs that failed."""
    if not shutil.which('openbox'):
        print('SKIP the rows under a window manager: openbox is not installed (Debian package openbox)')
        return 0
    failures = 0
    with VirtualDisplay() as big, VirtualDisplay('800x600') as small, VirtualDisplay('640x480') as smallest, \
            tempfile.TemporaryDirectory() as home:
        managers = [session.start_window_manager(session.environment()) for session in (big, small, smallest)]
        try:
            for program in PROGRAMS:
                path = os.path.join(bin_dir, program.name)
                try:
                    problem = '; '.join(filter(None, (
                        maximized_problems(big, path, program, home),
                        shrunk_screen_problems(big, small, path, program, home),
                        small_screen_problems(small, (800, 600), path, program, home),
                        small_screen_problems(smallest, (640, 480), path, program, home))))
                except AssertionError as error:
                    problem = str(error)
                print('%s %s under openbox%s' % ('FAIL' if problem else 'PASS', program.name,
                                                 ': ' + problem if problem else ''))
                failures += bool(problem)
        finally:
            for manager in managers:
                stop(manager)
    return failures


def wayland_run(path, env, settle, **as_user):
    """Starts the program on the compositor, ends it with SIGTERM after `settle` seconds; 0 when it
    then ended well, else what went wrong."""
    process = subprocess.Popen([path], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **as_user)
    try:
        time.sleep(settle)
        if process.poll() is not None:
            return 'ended by itself with %s: %s' % (process.returncode, process.stderr.read().decode(errors='replace'))
        process.terminate()
        code = process.wait(10)
        return code if code == 0 else '%s: %s' % (code, process.stderr.read().decode(errors='replace'))
    finally:
        stop(process)


def stored(config, program):
    with open(os.path.join(config, 'orvantik', program.id + '.ini')) as settings:
        return dict(line.strip().split('=', 1) for line in settings if '=' in line)


def start_weston(runtime, log):
    """weston's headless back-end on the socket wayland-test of the runtime folder, once it has
    come up and stayed up for a moment (it can end while its shell starts on a busy machine);
    None after three attempts."""
    for _ in range(3):
        compositor = subprocess.Popen(['weston', '--backend=headless-backend.so', '--socket=wayland-test',
                                       '--idle-time=0', '--width=1280', '--height=1024'],
                                      env=dict(os.environ, XDG_RUNTIME_DIR=runtime), stdout=log, stderr=log)
        if wait_for(lambda: os.path.exists(os.path.join(runtime, 'wayland-test')), timeout=10):
            time.sleep(1)
            if compositor.poll() is None:
                return compositor
        stop(compositor)
    return None


def wayland_problems(bin_dir):
    """Under a Wayland compositor (weston's headless back-end) a window opens where the
    compositor puts it, at a size it may choose (a tiling one does): a first start stores neither
    place nor size, and a place and size stored by an X11 session are neither used as a place
    nor overwritten; the number of programs that failed."""
    if not shutil.which('weston') or not glob.glob('/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so'):
        print('SKIP the Wayland rows: weston or Qt\'s Wayland plugin is not installed (Debian packages weston, qt6-wayland)')
        return 0
    failures = 0
    with tempfile.TemporaryDirectory() as runtime, tempfile.TemporaryDirectory() as home:
        os.chmod(runtime, 0o700)
        log = open(os.path.join(home, 'weston.log'), 'w+')
        compositor = None
        try:
            for program in PROGRAMS:
                if compositor is None or compositor.poll() is not None:
                    compositor = start_weston(runtime, log)
                    if compositor is None:
                        log.seek(0)
                        print('FAIL weston did not start: ' + log.read()[-2000:])
                        return 1
                fresh, damaged = tempfile.mkdtemp(dir=home), tempfile.mkdtemp(dir=home)
                # LeakSanitizer, in the sanitizer build, finds what libwayland-client and Qt's
                # Wayland plugin leave at exit; the suite's own leaks are looked for in every other run.
                asan = ':'.join(filter(None, [os.environ.get('ASAN_OPTIONS'), 'detect_leaks=0']))
                env = dict(os.environ, ASAN_OPTIONS=asan, XDG_RUNTIME_DIR=runtime, WAYLAND_DISPLAY='wayland-test',
                           QT_QPA_PLATFORM='wayland', LC_ALL='C.UTF-8', HOME=home,
                           XDG_DATA_HOME=os.path.join(home, 'data'), DBUS_SESSION_BUS_ADDRESS='unix:path=/nonexistent')
                env.pop('DISPLAY', None)
                path = os.path.join(bin_dir, program.name)
                problem = None
                code = wayland_run(path, dict(env, XDG_CONFIG_HOME=fresh), 0.7)
                designed = stored(fresh, program) if code == 0 else {}
                os.makedirs(os.path.join(damaged, 'orvantik'))
                with open(os.path.join(damaged, 'orvantik', program.id + '.ini'), 'w') as settings:
                    settings.write('[window]\nposition=@Point(333 222)\nsize=@Size(30000 30000)\n')
                if code != 0:
                    problem = 'a first start ended with %s' % code
                elif set(designed) != {'maximized'}:
                    problem = 'a first start stored %s, wanted only maximized' % designed
                elif (code := wayland_run(path, dict(env, XDG_CONFIG_HOME=damaged), 1.5)) != 0:
                    problem = 'with size=@Size(30000 30000) stored it ended with %s' % code
                else:
                    after = stored(damaged, program)
                    if after.get('position') != '@Point(333 222)' or after.get('size') != '@Size(30000 30000)':
                        problem = 'stored %s, wanted the X11 place and size kept' % after
                failures += told(problem, program, 'under Wayland', compositor, log)
        finally:
            stop(compositor)
            log.close()
    return failures


def told(problem, program, where, compositor, log):
    """Prints one program's verdict under a compositor, with the end of the compositor's log if it
    has ended; whether it failed."""
    if problem and compositor.poll() is not None:
        log.seek(0)
        problem += '; the compositor had ended: ' + log.read()[-2000:]
    print('%s %s %s%s' % ('FAIL' if problem else 'PASS', program.name, where, ': ' + problem if problem else ''))
    return bool(problem)


def start_sway(runtime, home, log, as_user):
    """sway on its headless back-end, with one 1280x1024 output; the socket's name once it is up,
    else None."""
    config = os.path.join(home, 'sway.config')
    with open(config, 'w') as settings:
        settings.write('xwayland disable\noutput HEADLESS-1 resolution 1280x1024\n')
    compositor = subprocess.Popen(['sway', '--config', config],
                                  env=dict(os.environ, XDG_RUNTIME_DIR=runtime, HOME=home, WLR_BACKENDS='headless',
                                           WLR_LIBINPUT_NO_DEVICES='1', WLR_RENDERER='pixman'),
                                  stdout=log, stderr=log, **as_user)
    sockets = wait_for(lambda: [name for name in os.listdir(runtime)
                                if name.startswith('wayland-') and not name.endswith('.lock')], timeout=10)
    return compositor, (sockets[0] if sockets else None)


def tiled_problems(bin_dir):
    """Under a tiling compositor (sway's headless back-end) every window is sized to its tile: the
    program stores no size, so the next X11 session opens the window at its own; the number of
    programs that failed."""
    if not shutil.which('sway') or not glob.glob('/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so'):
        print('SKIP the tiling rows: sway or Qt\'s Wayland plugin is not installed (Debian packages sway, qt6-wayland)')
        return 0
    # sway refuses to run as root; it and the programs then run as nobody, in folders of its own.
    as_user = {'user': 65534, 'group': 65534, 'extra_groups': []} if os.getuid() == 0 else {}
    failures = 0
    with tempfile.TemporaryDirectory() as runtime, tempfile.TemporaryDirectory() as home:
        os.chmod(runtime, 0o700)
        if as_user:
            os.chown(runtime, 65534, 65534)
            os.chown(home, 65534, 65534)
        log = open(os.path.join(home, 'sway.log'), 'w+')
        compositor, socket = start_sway(runtime, home, log, as_user)
        try:
            if socket is None:
                log.seek(0)
                print('FAIL sway did not start: ' + log.read()[-2000:])
                return 1
            asan = ':'.join(filter(None, [os.environ.get('ASAN_OPTIONS'), 'detect_leaks=0']))
            env = dict(os.environ, ASAN_OPTIONS=asan, XDG_RUNTIME_DIR=runtime, WAYLAND_DISPLAY=socket,
                       QT_QPA_PLATFORM='wayland', LC_ALL='C.UTF-8', HOME=home,
                       XDG_DATA_HOME=os.path.join(home, 'data'), DBUS_SESSION_BUS_ADDRESS='unix:path=/nonexistent')
            env.pop('DISPLAY', None)
            for program in PROGRAMS:
                config = tempfile.mkdtemp(dir=home)
                if as_user:
                    os.chown(config, 65534, 65534)
                # A copy in the test's own folder, which nobody can reach wherever the build lies.
                path = shutil.copy2(os.path.join(bin_dir, program.name), home)
                code = wayland_run(path, dict(env, XDG_CONFIG_HOME=config), 1.0, **as_user)
                if code != 0:
                    problem = 'ended with %s' % code
                else:
                    kept = stored(config, program)
                    problem = None if set(kept) == {'maximized'} else 'tiled, it stored %s' % kept
                failures += told(problem, program, 'tiled by sway', compositor, log)
        finally:
            stop(compositor)
            log.close()
    return failures


def main():
    unmanaged = check_each_program(sys.argv[1], PROGRAMS, problems)
    managed = managed_problems(sys.argv[1])
    wayland = wayland_problems(sys.argv[1])
    return 1 if tiled_problems(sys.argv[1]) or wayland or managed or unmanaged else 0


if __name__ == '__main__':
    sys.exit(main())
