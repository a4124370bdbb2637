"""A private virtual X server and the few X requests the suite's scripts need: finding a
program's windows, reading their titles, closing them as a window manager does, pressing keys
and taking pictures; also a private session bus. Needs Debian's xvfb and python3-xlib, and
dbus-daemon for the bus.

Every wait_for also watches the virtual displays open in its thread for message boxes: a box
that the test has not declared (VirtualDisplay.expecting_boxes, or boxes_expected for a whole
session) fails the wait at once with its title and program, instead of letting it run into its
time limit."""
import contextlib
import os
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

sys.path.append('/usr/lib/python3/dist-packages')
from Xlib import X, XK, Xatom, display as xdisplay  # noqa: E402
from Xlib.ext import xtest  # noqa: E402
from Xlib.protocol import event as xevent  # noqa: E402

guarded = threading.local()  # the displays entered in a thread, which its waits watch for boxes


def displays_of_thread():
    if not hasattr(guarded, 'displays'):
        guarded.displays = []
    return guarded.displays


class UnexpectedBox(AssertionError):
    """A message box came up that the test had not declared."""


class VirtualDisplay:
    """Starts Xvfb on a free display number and connects to it; ends it on exit.

    Xvfb reports its display number as soon as it has chosen one, yet under load the first
    connection can still be refused (the server not yet listening, or a number whose socket
    belongs to a server that is going away). So the connection is retried while the server
    lives, and a server that dies or never accepts is replaced by a new one on a fresh number."""

    ATTEMPTS = 4            # servers started before giving up
    CONNECT_TIMEOUT = 10.0  # seconds one server has to accept a connection

    def __init__(self, size='1600x1200', boxes_expected=False):
        self.size = size
        self.boxes_expected = boxes_expected  # a session that meets boxes by design: none is unexpected
        self.expected = 0  # how many expecting_boxes blocks are open
        self.box_kinds = {}  # window id: whether it is a box; fixed before a window is mapped
        self.server = None
        self.name = None
        self.x = None
        self.errors = None
        self.bus_address = 'unix:path=/nonexistent'  # no session bus, unless a test gives one

    def __enter__(self):
        failures = []
        for _ in range(self.ATTEMPTS):
            reason = self._start()
            if reason is None:
                if failures:
                    print(f'xsession: using {self.name} after: ' + '; '.join(failures), file=sys.stderr)
                displays_of_thread().append(self)
                return self
            failures.append(f'{self.name or "no display"}: {reason}')
            stop(self.server)
            self.errors.close()
            self.server, self.name, self.errors = None, None, None
        raise RuntimeError('xsession: no virtual X server accepted a connection after '
                           f'{self.ATTEMPTS} starts; ' + '; '.join(failures))

    def _start(self):
        """Starts one server and connects to it; the reason it failed, or None."""
        read_end, write_end = os.pipe()
        self.errors = tempfile.TemporaryFile()  # a file, not a pipe: a full pipe would stall the server
        try:
            self.server = subprocess.Popen(
                ['Xvfb', '-displayfd', str(write_end), '-screen', '0', self.size + 'x24', '-nolisten', 'tcp',
                 '-noreset'], pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=self.errors)
        finally:
            os.close(write_end)
        with os.fdopen(read_end, 'rb') as reported:
            number = reported.readline().decode().strip()  # empty when the server died first
        if not number.isdigit():
            return f'Xvfb exited with {self.server.wait()} before choosing a display ({self._server_error()})'
        self.name = ':' + number
        deadline = time.monotonic() + self.CONNECT_TIMEOUT
        delay = 0.01
        while True:
            try:
                self.x = xdisplay.Display(self.name)
                return None
            except Exception as error:  # refused, reset or not yet there: the server may still come up
                last = f'{type(error).__name__}: {error}'
            if self.server.poll() is not None:
                return f'Xvfb exited with {self.server.returncode} ({self._server_error()}); last: {last}'
            if time.monotonic() > deadline:
                return f'refused connections for {self.CONNECT_TIMEOUT:.0f} s; last: {last}'
            time.sleep(delay)
            delay = min(delay * 2, 0.2)

    def _server_error(self):
        """The last line Xvfb wrote to its error output, once it has exited."""
        self.errors.seek(0)
        lines = self.errors.read().decode(errors='replace').strip().splitlines()
        return lines[-1] if lines else 'no message'

    def __exit__(self, *exc):
        if self in displays_of_thread():
            displays_of_thread().remove(self)
        if self.x:
            self.x.close()
        stop(self.server)
        if self.errors:
            self.errors.close()

    def environment(self, **extra):
        env = dict(os.environ, DISPLAY=self.name, QT_QPA_PLATFORM='xcb',
                   XDG_RUNTIME_DIR=tempfile.mkdtemp(prefix='xsession-'),
                   XDG_CONFIG_HOME=tempfile.mkdtemp(prefix='xsession-config-'),
                   DBUS_SESSION_BUS_ADDRESS=self.bus_address)
        env.pop('WAYLAND_DISPLAY', None)
        env.update(extra)
        return env

    def start_window_manager(self, env):
        """Starts openbox on this server and waits until it manages the screen; the process, for
        stop()."""
        manager = subprocess.Popen(['openbox', '--sm-disable'], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        check = self.x.intern_atom('_NET_SUPPORTING_WM_CHECK')
        if not wait_for(lambda: self.x.screen().root.get_full_property(check, Xatom.WINDOW)):
            stop(manager)
            raise RuntimeError('xsession: openbox did not start')
        time.sleep(0.5)  # let openbox finish taking over the screen
        return manager

    def states(self, window):
        """The window's _NET_WM_STATE atoms by name (_NET_WM_STATE_MAXIMIZED_VERT ...)."""
        prop = window.get_full_property(self.x.intern_atom('_NET_WM_STATE'), Xatom.ATOM)
        return {self.x.get_atom_name(atom) for atom in (prop.value if prop else [])}

    def maximize(self, window, on=True):
        """Asks the window manager to maximize the window, or to make it normal again, as its
        title bar's button does."""
        atoms = [self.x.intern_atom(name) for name in ('_NET_WM_STATE', '_NET_WM_STATE_MAXIMIZED_HORZ',
                                                        '_NET_WM_STATE_MAXIMIZED_VERT')]
        message = xevent.ClientMessage(window=window, client_type=atoms[0],
                                       data=(32, [1 if on else 0, atoms[1], atoms[2], 1, 0]))
        self.x.screen().root.send_event(message, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
        self.x.sync()

    def frame_extents(self, window):
        """The borders the window manager draws around the window: left, right, top, bottom."""
        prop = window.get_full_property(self.x.intern_atom('_NET_FRAME_EXTENTS'), Xatom.CARDINAL)
        return tuple(prop.value) if prop else (0, 0, 0, 0)

    def top_levels(self):
        """The top-level windows, oldest first: under a window manager those in its frames."""
        clients = self.x.screen().root.get_full_property(self.x.intern_atom('_NET_CLIENT_LIST'), Xatom.WINDOW)
        return ([self.x.create_resource_object('window', w) for w in clients.value] if clients
                else self.x.screen().root.query_tree().children)

    def windows_of(self, pid):
        """The mapped top-level windows of a process, oldest first; under a window manager those
        in its frames."""
        pid_atom = self.x.intern_atom('_NET_WM_PID')
        found = []
        for window in self.top_levels():
            try:
                if window.get_attributes().map_state != X.IsViewable:
                    continue
                prop = window.get_full_property(pid_atom, Xatom.CARDINAL)
                if prop and prop.value[0] == pid:
                    found.append(window)
            except Exception:  # a window may vanish while we look
                continue
        return found

    @contextlib.contextmanager
    def expecting_boxes(self):
        """Declares that message boxes may come up, and be waited for, while the block runs."""
        self.expected += 1
        try:
            yield
        finally:
            self.expected -= 1

    def check_boxes(self):
        """Raises UnexpectedBox for a mapped message box nobody declared: a top-level window
        transient for another or of the dialog type. One listing per call; a window's kind is read
        once it is mapped (a program sets it before), and kept while the window is listed."""
        if self.boxes_expected or self.expected:
            return
        windows = self.top_levels()
        present = {window.id for window in windows}
        self.box_kinds = {id: kind for id, kind in self.box_kinds.items() if id in present}
        for window in windows:
            try:
                kind = self.box_kinds.get(window.id)
                if kind is False or window.get_attributes().map_state != X.IsViewable:
                    continue
                if kind is None:
                    kind = self.box_kinds[window.id] = self.is_box(window)
                if kind:
                    raise UnexpectedBox(self.describe_box(window))
            except UnexpectedBox:
                raise
            except Exception:  # a window may vanish while we look
                self.box_kinds.pop(window.id, None)

    def is_box(self, window):
        if window.get_full_property(Xatom.WM_TRANSIENT_FOR, Xatom.WINDOW):
            return True
        kinds = window.get_full_property(self.x.intern_atom('_NET_WM_WINDOW_TYPE'), Xatom.ATOM)
        return bool(kinds) and self.x.intern_atom('_NET_WM_WINDOW_TYPE_DIALOG') in kinds.value

    def describe_box(self, window):
        prop = window.get_full_property(self.x.intern_atom('_NET_WM_PID'), Xatom.CARDINAL)
        program = 'an unknown program'
        if prop:
            try:
                with open('/proc/%d/cmdline' % prop.value[0], 'rb') as cmdline:
                    program = '%s (pid %d)' % (os.path.basename(cmdline.read().split(b'\0')[0].decode()),
                                               prop.value[0])
            except OSError:
                program = 'pid %d' % prop.value[0]
        return 'unexpected message box %r of %s on %s' % (self.title(window), program, self.name)

    def title(self, window):
        prop = window.get_full_property(self.x.intern_atom('_NET_WM_NAME'), self.x.intern_atom('UTF8_STRING'))
        if prop is None:
            return ''
        value = prop.value
        return value.decode('utf-8') if isinstance(value, bytes) else str(value)

    def icon_sizes(self, window):
        """The sizes of the icon a window offers the window manager (_NET_WM_ICON)."""
        prop = window.get_full_property(self.x.intern_atom('_NET_WM_ICON'), Xatom.CARDINAL)
        data, sizes = list(prop.value) if prop else [], []
        while len(data) >= 2:
            width, height = data[0], data[1]
            sizes.append((width, height))
            data = data[2 + width * height:]
        return sizes

    def close(self, window):
        """Asks a window to close, as a window manager's close button does (WM_DELETE_WINDOW)."""
        protocols = self.x.intern_atom('WM_PROTOCOLS')
        delete = self.x.intern_atom('WM_DELETE_WINDOW')
        message = xevent.ClientMessage(window=window, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(message, event_mask=X.NoEventMask)
        self.x.sync()

    def click(self, window, point):
        """A left click at a point of a window, as the user's mouse makes it."""
        at = self.x.screen().root.translate_coords(window, *point)
        xtest.fake_input(self.x, X.MotionNotify, x=at.x, y=at.y)
        xtest.fake_input(self.x, X.ButtonPress, 1)
        xtest.fake_input(self.x, X.ButtonRelease, 1)
        self.x.sync()
        time.sleep(0.1)

    def press(self, key_name):
        code = self.x.keysym_to_keycode(XK.string_to_keysym(key_name))
        xtest.fake_input(self.x, X.KeyPress, code)
        xtest.fake_input(self.x, X.KeyRelease, code)
        self.x.sync()

    def resize(self, window, width, height):
        window.configure(width=width, height=height)
        self.x.sync()

    def pixels(self, window):
        """The window's content: its width, height and 8-bit RGB rows."""
        geometry = window.get_geometry()
        image = window.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap, 0xffffffff)
        rgb = bytearray(geometry.width * geometry.height * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = image.data[2::4], image.data[1::4], image.data[0::4]
        return geometry.width, geometry.height, bytes(rgb)


class SessionBus:
    """A private D-Bus session bus (Debian's dbus-daemon) for as long as it is entered; its
    address is in `address`."""

    def __init__(self):
        self.daemon = None
        self.address = None

    def __enter__(self):
        self.daemon = subprocess.Popen(['dbus-daemon', '--session', '--nofork', '--print-address=1'],
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.address = self.daemon.stdout.readline().decode().strip()
        if not self.address:
            raise RuntimeError('xsession: dbus-daemon exited with %s before giving its address' % self.daemon.wait())
        return self

    def __exit__(self, *exc):
        stop(self.daemon)
        self.daemon.stdout.close()


def check_each_program(bin_dir, programs, check):
    """Runs check(session, path, program, home) for each program in one private virtual X server,
    with a scratch home folder; prints PASS or FAIL with the problem it returns (or the failed
    assertion) for each, and returns the exit code: 1 when any failed or is missing."""
    failures = 0
    with VirtualDisplay() as session, tempfile.TemporaryDirectory() as home:
        for program in programs:
            path = os.path.join(bin_dir, program.name)
            try:
                problem = check(session, path, program, home) if os.path.exists(path) else 'missing'
            except AssertionError as error:
                problem = str(error)
            print('%s %s%s' % ('FAIL' if problem else 'PASS', program.name, ': ' + problem if problem else ''))
            failures += bool(problem)
    return 1 if failures else 0


def wait_for(condition, timeout=20.0, step=0.05):
    """Polls until condition() gives something true, and returns it; None after the timeout.
    Raises UnexpectedBox as soon as an undeclared message box is on a display of this thread."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for session in displays_of_thread():
            session.check_boxes()
        result = condition()
        if result:
            return result
        time.sleep(step)
    return None


def stop(process):
    if process and process.poll() is None:
        process.terminate()
        try:
            process.wait(3)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def png(width, height, rgb):
    stride = width * 3
    raw = b''.join(b'\x00' + rgb[row * stride:(row + 1) * stride] for row in range(height))

    def chunk(tag, data):
        return struct.pack('>I', len(data)) + tag + data + struct.pack('>I', zlib.crc32(tag + data) & 0xffffffff)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))
