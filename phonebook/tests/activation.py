#!/usr/bin/python3
"""A second start of the built Абонентник on a folder that is open hands over to the open window
through the session bus, under a window manager that honours startup notification and prevents
focus stealing (openbox): the open window becomes the active one, although another window had
the user's last click, and the launch's startup notification is ended ("remove" of its id). With
no session bus the second start says that the book is open, and ends when the message is closed.
A session bus that accepts connections and never answers holds neither the window nor an end
signal, and a bus name owned by a process that does not hold the book's lock is not taken for
the open window.

    activation.py PROGRAM

Exits with 77 (skipped) when Xvfb, openbox or dbus-daemon is not installed; the test of a foreign
name owner is skipped when python3-dbus or python3-gi is missing."""
import fcntl
import hashlib
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts'))
from xsession import SessionBus, VirtualDisplay, stop, wait_for  # noqa: E402
from Xlib import X, Xatom, display as xdisplay  # noqa: E402
from Xlib.protocol import event as xevent  # noqa: E402

SKIPPED = 77
PROGRAM_NAME = 'Абонентник'


class Desktop:
    """An X connection of the test's own: a window that takes the user's click, the active window
    as the window manager reports it, and the startup messages and activation requests sent to
    the root window."""

    def __init__(self, name):
        self.x = xdisplay.Display(name)
        self.root = self.x.screen().root
        self.root.change_attributes(event_mask=X.PropertyChangeMask)
        self.messages = []
        self.activation_times = []
        self.partial = b''

    def windows_of(self, pid):
        """The windows of a process that the window manager manages (reparented into its frames,
        they are no longer children of the root window)."""
        clients = self.root.get_full_property(self.x.intern_atom('_NET_CLIENT_LIST'), Xatom.WINDOW)
        pid_atom = self.x.intern_atom('_NET_WM_PID')
        found = []
        for window_id in (clients.value if clients else []):
            window = self.x.create_resource_object('window', window_id)
            try:
                prop = window.get_full_property(pid_atom, Xatom.CARDINAL)
            except Exception:  # a window may vanish while we look
                continue
            if prop and prop.value[0] == pid:
                found.append(window)
        return found

    def close(self, window):
        """Asks a window to close, as a window manager's close button does."""
        protocols, delete = self.x.intern_atom('WM_PROTOCOLS'), self.x.intern_atom('WM_DELETE_WINDOW')
        window.send_event(xevent.ClientMessage(window=window, client_type=protocols,
                                               data=(32, [delete, X.CurrentTime, 0, 0, 0])))
        self.x.sync()

    def active(self):
        prop = self.root.get_full_property(self.x.intern_atom('_NET_ACTIVE_WINDOW'), Xatom.WINDOW)
        return prop.value[0] if prop and len(prop.value) else None

    def server_time(self):
        """A current X server time, from a property change of the root window."""
        self.root.change_property(self.x.intern_atom('ACTIVATION_TEST_TIME'), Xatom.STRING, 8, b'now')
        self.x.sync()
        while True:
            event = self.x.next_event()
            if event.type == X.PropertyNotify:
                return event.time
            self._collect(event)

    def other_window(self):
        """Maps a window and makes it the active one, as a user's click would."""
        window = self.root.create_window(700, 400, 200, 150, 0, self.x.screen().root_depth,
                                         background_pixel=self.x.screen().white_pixel)
        window.set_wm_name('other window')
        window.map()
        self.x.sync()
        wait_for(lambda: self._mapped(window))
        request = xevent.ClientMessage(window=window, client_type=self.x.intern_atom('_NET_ACTIVE_WINDOW'),
                                       data=(32, [2, self.server_time(), 0, 0, 0]))  # a pager's request
        self.root.send_event(request, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
        self.x.sync()
        return window

    def _mapped(self, window):
        return window.get_attributes().map_state == X.IsViewable

    def startup_messages(self):
        """The startup notification messages seen on the root window so far."""
        while self.x.pending_events():
            self._collect(self.x.next_event())
        return self.messages

    def activations(self):
        """The times of the requests to activate a window seen on the root window so far, which
        the window manager's focus-stealing prevention compares with the user's last action."""
        self.startup_messages()
        return self.activation_times

    def _collect(self, event):
        if event.type != X.ClientMessage:
            return
        kind = self.x.get_atom_name(event.client_type)
        if kind == '_NET_ACTIVE_WINDOW':
            self.activation_times.append(event.data[1][1])
            return
        if kind not in ('_NET_STARTUP_INFO_BEGIN', '_NET_STARTUP_INFO'):
            return
        if kind == '_NET_STARTUP_INFO_BEGIN':
            self.partial = b''
        self.partial += bytes(event.data[1])
        if b'\0' in self.partial:
            self.messages.append(self.partial.split(b'\0')[0].decode())
            self.partial = b''


def book_folder(program, home):
    """A copy of the program with a phone book folder beside it."""
    folder = tempfile.mkdtemp(dir=home)
    shutil.copy(program, os.path.join(folder, PROGRAM_NAME))
    os.mkdir(os.path.join(folder, 'base'))
    return folder


def main_window(session, desktop, process):
    """The phone book's own window (a message box is titled without the space)."""
    found = wait_for(lambda: [w for w in desktop.windows_of(process.pid) if session.title(w) == PROGRAM_NAME + ' '])
    return found[0] if found else None


def test_second_start_activates_the_first(session, desktop, folder, env):
    path = os.path.join(folder, PROGRAM_NAME)
    first = subprocess.Popen([path], cwd=folder, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        window = main_window(session, desktop, first)
        assert window, 'the first window did not appear'
        other = desktop.other_window()
        assert wait_for(lambda: desktop.active() == other.id), 'the other window did not become active'
        launch_time = desktop.server_time()
        startup_id = 'activation-test-%d_TIME%d' % (os.getpid(), launch_time)
        second = subprocess.run([path], cwd=folder, env=dict(env, DESKTOP_STARTUP_ID=startup_id),
                                capture_output=True, timeout=30)
        assert second.returncode == 0 and not second.stderr, (second.returncode, second.stderr)
        assert wait_for(lambda: desktop.active() == window.id, timeout=5), \
            'the open window was not activated (active: %s)' % desktop.active()
        assert wait_for(lambda: 'remove: ID=' + startup_id in desktop.startup_messages(), timeout=5), \
            'the startup notification was not ended: %s' % desktop.startup_messages()
        assert desktop.activations() == [launch_time], \
            'the activation did not carry the launch time %d: %s' % (launch_time, desktop.activations())
        assert first.poll() is None and len(desktop.windows_of(first.pid)) == 1
        desktop.close(window)
        first.wait(10)
        assert first.returncode == 0, first.stderr.read()
    finally:
        stop(first)
    print('PASS: a second start activated the open window over the one the user had clicked with the '
          "launch's time, and ended its startup notification")


def test_without_session_bus(session, desktop, folder, env):
    path = os.path.join(folder, PROGRAM_NAME)
    env = dict(env, DBUS_SESSION_BUS_ADDRESS='unix:path=/nonexistent')
    first = subprocess.Popen([path], cwd=folder, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    second = None
    try:
        window = main_window(session, desktop, first)
        assert window, 'the first window did not appear'
        second = subprocess.Popen([path], cwd=folder, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        with session.expecting_boxes():
            box = wait_for(lambda: desktop.windows_of(second.pid), timeout=15)
        assert box and session.title(box[0]) == PROGRAM_NAME, 'no message from the second start'
        desktop.close(box[0])
        assert second.wait(10) == 0
        assert first.poll() is None
        desktop.close(window)
        first.wait(10)
    finally:
        stop(first)
        stop(second)
    print('PASS: without a session bus a second start said that the book is open and ended')


class DeafBus:
    """A unix socket that accepts connections and reads what is sent, and never answers: a session
    bus that hangs."""

    def __init__(self, folder):
        self.path = os.path.join(folder, 'deaf-bus')
        self.address = 'unix:path=' + self.path
        self.server = socket.socket(socket.AF_UNIX)
        self.server.bind(self.path)
        self.server.listen(64)
        self.connections = []
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                connection, _ = self.server.accept()
            except OSError:
                return
            self.connections.append(connection)
            threading.Thread(target=self._swallow, args=(connection,), daemon=True).start()

    @staticmethod
    def _swallow(connection):
        try:
            while connection.recv(4096):
                pass
        except OSError:
            pass

    def close(self):
        self.server.close()
        for connection in self.connections:
            connection.close()


# A hang, not a speed: a bus the program waited on held it for 25 s and more.
HANG_SECONDS = 10


def ended_within(process, seconds):
    try:
        process.wait(seconds)
    except subprocess.TimeoutExpired:
        return False
    return True


def test_deaf_bus(session, desktop, folder, env):
    path = os.path.join(folder, PROGRAM_NAME)
    bus = DeafBus(folder)
    env = dict(env, DBUS_SESSION_BUS_ADDRESS=bus.address)
    first = second = None
    try:
        # An end signal at any moment of the start ends it, the lock with it.
        for delay in (0.05, 0.3, 1.0):
            process = subprocess.Popen([path], cwd=folder, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            time.sleep(delay)
            started = time.monotonic()
            process.send_signal(signal.SIGTERM)
            assert ended_within(process, HANG_SECONDS), 'SIGTERM %.2f s after the start was ignored' % delay
            assert process.returncode in (0, -signal.SIGTERM), (process.returncode, process.stderr.read())
            print('SIGTERM %.2f s after a start on a deaf bus: ended in %.2f s' % (delay, time.monotonic() - started))
        started = time.monotonic()
        first = subprocess.Popen([path], cwd=folder, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        window = main_window(session, desktop, first)
        assert window, 'no window'
        print('window on a deaf bus after %.2f s' % (time.monotonic() - started))
        assert time.monotonic() - started < HANG_SECONDS, 'the window waited for the bus'
        # A second start asks the holder over the deaf bus: it says that the book is open, and an
        # end signal while it waits ends it.
        second = subprocess.Popen([path], cwd=folder, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        time.sleep(0.5)
        second.send_signal(signal.SIGTERM)
        assert ended_within(second, HANG_SECONDS) and second.returncode == 0, 'the asking start ignored SIGTERM'
        started = time.monotonic()
        second = subprocess.Popen([path], cwd=folder, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        with session.expecting_boxes():
            box = wait_for(lambda: desktop.windows_of(second.pid), timeout=HANG_SECONDS)
        assert box and session.title(box[0]) == PROGRAM_NAME, 'no message from the second start'
        print('second start on a deaf bus said the book is open after %.2f s' % (time.monotonic() - started))
        desktop.close(box[0])
        assert ended_within(second, HANG_SECONDS) and second.returncode == 0
        started = time.monotonic()
        first.send_signal(signal.SIGTERM)
        assert ended_within(first, HANG_SECONDS) and first.returncode == 0, 'the window ignored SIGTERM'
        print('the window on a deaf bus ended on SIGTERM in %.2f s' % (time.monotonic() - started))
    finally:
        stop(first)
        stop(second)
        bus.close()
    print('PASS: a session bus that never answers held neither a start, nor a window, nor an end signal')


FAKE_OWNER = r"""
import subprocess
import sys
import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

HOLDER = ('import fcntl, sys, time\n'
          'lock = open(sys.argv[1], "wb")\n'
          'fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)\n'
          'print("locked", flush=True)\n'
          'time.sleep(1000)\n')

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
name = sys.argv[1]
holder = None
if len(sys.argv) > 2:  # a process of its own holds the lock until the first Activate
    holder = subprocess.Popen([sys.executable, '-c', HOLDER, sys.argv[2]], stdout=subprocess.PIPE)
    holder.stdout.readline()


class Application(dbus.service.Object):
    @dbus.service.method('org.freedesktop.Application', in_signature='a{sv}')
    def Activate(self, platform_data):
        if holder:
            holder.kill()
            holder.wait()
        print('Activate', flush=True)


bus = dbus.SessionBus()
owned = dbus.service.BusName(name, bus, do_not_queue=True)
Application(bus, '/' + name.replace('.', '/'))
print('ready', flush=True)
GLib.MainLoop().run()
"""


def book_bus_name(folder):
    """The bus name the phone book serves a folder's window under."""
    digest = hashlib.sha256(os.path.realpath(folder).encode()).hexdigest()[:32]
    return 'io.github.orvantik.abonentnik.book_' + digest


def test_name_owner_without_the_lock(session, desktop, folder, env, lock_freed):
    """The book's lock is held by one process, its bus name owned by another of the same user that
    answers Activate: a second start does not take that answer for the open window's. It says
    that the book is open; when the lock came free meanwhile (the owner ends the holder before
    it answers), it opens its own window."""
    path = os.path.join(folder, PROGRAM_NAME)
    base = os.path.join(folder, 'base')
    lock_path = os.path.join(base, '.abonentnik.lock')
    owner = second = None
    with open(lock_path, 'wb') as lock:
        if not lock_freed:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        try:
            owner = subprocess.Popen(['/usr/bin/python3', '-c', FAKE_OWNER, book_bus_name(base)]
                                     + ([lock_path] if lock_freed else []), env=env,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            assert owner.stdout.readline().strip() == 'ready', owner.stderr.read()
            second = subprocess.Popen([path], cwd=folder, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            assert owner.stdout.readline().strip() == 'Activate', 'the start did not ask the name owner'
            if lock_freed:
                window = main_window(session, desktop, second)
                assert window, 'the start did not open its window on the freed lock (%s)' % second.poll()
            else:
                with session.expecting_boxes():
                    found = wait_for(lambda: second.poll() is not None or desktop.windows_of(second.pid),
                                     timeout=HANG_SECONDS)
                assert second.poll() is None, 'the start ended silently (%s)' % second.returncode
                window = found[0]
                assert session.title(window) == PROGRAM_NAME, 'no message from the second start'
            desktop.close(window)
            assert ended_within(second, HANG_SECONDS) and second.returncode == 0
        finally:
            stop(second)
            stop(owner)
    print('PASS: an Activate answered by a process without the lock did not end the start silently: %s'
          % ('the lock came free, its own window opened' if lock_freed else 'it said that the book is open'))


def python_dbus_missing():
    return subprocess.run(['/usr/bin/python3', '-c', 'import dbus, dbus.mainloop.glib; from gi.repository import GLib'],
                          capture_output=True).returncode != 0


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    program = os.path.abspath(sys.argv[1])
    for tool, package in (('Xvfb', 'xvfb'), ('openbox', 'openbox'), ('dbus-daemon', 'dbus-daemon')):
        if not shutil.which(tool):
            print('SKIP: %s is not installed (Debian package %s)' % (tool, package))
            return SKIPPED
    with VirtualDisplay('1024x768') as session, SessionBus() as bus, tempfile.TemporaryDirectory() as home:
        env = session.environment(LC_ALL='C.UTF-8', HOME=home, DBUS_SESSION_BUS_ADDRESS=bus.address)
        manager = subprocess.Popen(['openbox', '--sm-disable'], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            desktop = Desktop(session.name)
            check = desktop.x.intern_atom('_NET_SUPPORTING_WM_CHECK')
            assert wait_for(lambda: desktop.root.get_full_property(check, Xatom.WINDOW)), 'openbox did not start'
            time.sleep(0.5)  # let openbox finish taking over the screen
            test_second_start_activates_the_first(session, desktop, book_folder(program, home), env)
            test_without_session_bus(session, desktop, book_folder(program, home), env)
            test_deaf_bus(session, desktop, book_folder(program, home), env)
            if python_dbus_missing():
                print('SKIP: a foreign bus name owner needs python3-dbus and python3-gi')
            else:
                for lock_freed in (False, True):
                    test_name_owner_without_the_lock(session, desktop, book_folder(program, home), env, lock_freed)
        finally:
            stop(manager)
    return 0


if __name__ == '__main__':
    sys.exit(main())
