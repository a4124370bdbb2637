#!/usr/bin/python3
"""Starts each built program as a user does, in a private virtual X server: its window must
appear with its caption, its icon and its desktop id as WM_CLASS instance (what the desktop
entry's StartupWMClass names), and closing it as a window manager does must end the program, after
the parting message where the program has one. Fails on a crash, a hang, any output on stderr
(Qt's warnings) or a missing window, whatever is installed on the machine. An end signal at each
step of the start where the program waits for another process (the display, a session bus that
never answers, one that answers once and then goes silent) must end it at once with exit code 0.
   Usage: real_process.py BIN_DIR"""
import os
import signal
import socket
import struct
import subprocess
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'scripts'))
from programs import PROGRAMS  # noqa: E402
from xsession import check_each_program, stop, wait_for  # noqa: E402
from Xlib import Xatom  # noqa: E402


class SilentPeer:
    """A local socket the program connects to, which answers as little as its kind says and
    notes when the program is left waiting for an answer: "display", an X server that never
    answers (on the abstract socket of display :number, so that nothing is written); "deaf bus", a
    session bus that never answers; "bus gone silent", one that answers the first Hello of all its
    connections (the one a probe of the bus sees) and nothing after it."""

    def __init__(self, kind, folder):
        self.kind = kind
        self.waiting = threading.Event()
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        if kind == 'display':
            self.display = next(number for number in range(4800, 4900) if self._bound(
                '\0/tmp/.X11-unix/X%d' % number))
        else:
            self.address = 'unix:path=' + os.path.join(folder, 'bus')
            self.server.bind(os.path.join(folder, 'bus'))
        self.server.listen(8)
        self.hello_answered = False
        self.connections = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _bound(self, name):
        try:
            self.server.bind(name)
            return True
        except OSError:
            return False

    def _accept(self):
        while True:
            try:
                connection, _ = self.server.accept()
            except OSError:
                return
            self.connections.append(connection)
            threading.Thread(target=self._serve, args=(connection,), daemon=True).start()

    def _serve(self, connection):
        received = b''
        talking = self.kind == 'bus gone silent'
        authenticated = False
        while True:
            try:
                got = connection.recv(4096)
            except OSError:
                return
            if not got:
                return
            received += got
            if not talking:
                self.waiting.set()
                continue
            while not authenticated and b'\r\n' in received:
                line, received = received.lstrip(b'\0').split(b'\r\n', 1)
                if line.startswith(b'AUTH'):
                    connection.sendall(b'OK 0123456789abcdef0123456789abcdef\r\n')
                elif line == b'NEGOTIATE_UNIX_FD':
                    connection.sendall(b'AGREE_UNIX_FD\r\n')
                elif line == b'BEGIN':
                    authenticated = True
            while authenticated and len(received) >= 16:
                fields_length, = struct.unpack_from('<I', received, 12)
                body_length, serial = struct.unpack_from('<II', received, 4)
                length = 16 + (fields_length + 7) // 8 * 8 + body_length
                if len(received) < length:
                    break
                message, received = received[:length], received[length:]
                if b'Hello\0' in message and not self.hello_answered:
                    self.hello_answered = True
                    connection.sendall(hello_reply(serial))
                elif message[1] == 1 and not message[2] & 1:  # a method call that expects a reply
                    self.waiting.set()

    def close(self):
        self.server.close()
        for connection in self.connections:
            connection.close()


def hello_reply(serial):
    """The bus's answer to Hello: the unique name ":1.1", little-endian."""
    def field(code, signature, value):
        start = bytes([code, 1]) + signature.encode() + b'\0'
        if signature == 'u':
            return start + struct.pack('<I', value)
        if signature == 'g':
            return start + bytes([len(value)]) + value + b'\0'
        return start + struct.pack('<I', len(value)) + value + b'\0'
    fields = b''
    for code, signature, value in ((5, 'u', serial), (6, 's', b':1.1'), (7, 's', b'org.freedesktop.DBus'),
                                   (8, 'g', b's')):
        fields += b'\0' * (-len(fields) % 8) + field(code, signature, value)
    body = struct.pack('<I', 4) + b':1.1\0'
    header = b'l\2\0\1' + struct.pack('<III', len(body), 1, len(fields)) + fields
    return header + b'\0' * (-len(header) % 8) + body


def user_environment(session, home, **extra):
    # Folders of its own for what the desktop shares (icon themes, desktop entries, settings), so
    # that what is installed on the machine, the suite's own package too, changes nothing.
    shared = os.path.join(home, 'shared')
    return session.environment(LC_ALL='C.UTF-8', HOME=home, XDG_DATA_HOME=os.path.join(home, 'data'),
                               XDG_CONFIG_HOME=os.path.join(home, 'config'),
                               XDG_DATA_DIRS=os.path.join(shared, 'data'),
                               XDG_CONFIG_DIRS=os.path.join(shared, 'config'), **extra)


def start_signal_problems(session, path, home):
    """SIGTERM while the start waits for a peer that does not answer: the program ends at once
    with exit code 0 (a hang check: the peers keep silent for longer than the wait here)."""
    found = []
    for kind in ('display', 'deaf bus', 'bus gone silent'):
        peer = SilentPeer(kind, home)
        where = {'DISPLAY': ':%d' % peer.display} if kind == 'display' else {'DBUS_SESSION_BUS_ADDRESS': peer.address}
        process = subprocess.Popen([path], env=user_environment(session, home, **where), stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        try:
            if not peer.waiting.wait(20):
                found.append('%s: the start never waited for it (exit code %s)' % (kind, process.poll()))
                continue
            process.send_signal(signal.SIGTERM)
            try:
                out, err = process.communicate(timeout=10)
            except subprocess.TimeoutExpired:
                found.append('%s: SIGTERM did not end the start' % kind)
                continue
            if (process.returncode, out, err) != (0, b'', b''):
                found.append('%s: after SIGTERM exit code %d, stdout %r, stderr %r' % (kind, process.returncode, out,
                                                                                       err))
        finally:
            stop(process)
            peer.close()
            if kind != 'display':
                os.remove(os.path.join(home, 'bus'))
    return '; '.join(found) or None


def check(session, path, program, home):
    problem = start_signal_problems(session, path, home)
    if problem:
        return problem
    env = user_environment(session, home)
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
            with session.expecting_boxes():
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
