#!/usr/bin/python3
"""A second start of the built Абонентник on a folder that is open hands over to the open window
through the session bus, under a window manager that honours startup notification and prevents
focus stealing (openbox): the open window becomes the active one, although another window had
the user's last click, and the launch's startup notification is ended ("remove" of its id). With
no session bus the second start says that the book is open, and ends when the message is closed.

    activation.py PROGRAM

Exits with 77 (skipped) when Xvfb, openbox or dbus-daemon is not installed."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts'))
from xsession import SessionBus, VirtualDisplay, stop, wait_for  # noqa: E402
from Xlib import X, Xatom, display as xdisplay  # noqa: E402
from Xlib.protocol import event as xevent  # noqa: E402

SKIPPED = 77
PROGRAM_NAME = 'Абонентник'


class Desktop:
    """An X connection of the test's own: a window that takes the user's click, the active window
    as the window manager reports it, and the startup messages sent to the root window."""

    def __init__(self, name):
        self.x = xdisplay.Display(name)
        self.root = self.x.screen().root
        self.root.change_attributes(event_mask=X.PropertyChangeMask)
        self.messages = []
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

    def _collect(self, event):
        if event.type != X.ClientMessage:
            return
        kind = self.x.get_atom_name(event.client_type)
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
        startup_id = 'activation-test-%d_TIME%d' % (os.getpid(), desktop.server_time())
        second = subprocess.run([path], cwd=folder, env=dict(env, DESKTOP_STARTUP_ID=startup_id),
                                capture_output=True, timeout=30)
        assert second.returncode == 0 and not second.stderr, (second.returncode, second.stderr)
        assert wait_for(lambda: desktop.active() == window.id, timeout=5), \
            'the open window was not activated (active: %s)' % desktop.active()
        assert wait_for(lambda: 'remove: ID=' + startup_id in desktop.startup_messages(), timeout=5), \
            'the startup notification was not ended: %s' % desktop.startup_messages()
        assert first.poll() is None and len(desktop.windows_of(first.pid)) == 1
        desktop.close(window)
        first.wait(10)
        assert first.returncode == 0, first.stderr.read()
    finally:
        stop(first)
    print('PASS: a second start activated the open window over the one the user had clicked, and '
          'ended its startup notification')


def test_without_session_bus(session, desktop, folder, env):
    path = os.path.join(folder, PROGRAM_NAME)
    env = dict(env, DBUS_SESSION_BUS_ADDRESS='unix:path=/nonexistent')
    first = subprocess.Popen([path], cwd=folder, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    second = None
    try:
        window = main_window(session, desktop, first)
        assert window, 'the first window did not appear'
        second = subprocess.Popen([path], cwd=folder, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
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
        finally:
            stop(manager)
    return 0


if __name__ == '__main__':
    sys.exit(main())
