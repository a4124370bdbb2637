"""A private virtual X server and the few X requests the suite's scripts need: finding a
program's windows, reading their titles, closing them as a window manager does, pressing keys
and taking pictures. Needs Debian's xvfb and python3-xlib."""
import os
import struct
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.append('/usr/lib/python3/dist-packages')
from Xlib import X, XK, Xatom, display as xdisplay  # noqa: E402
from Xlib.ext import xtest  # noqa: E402
from Xlib.protocol import event as xevent  # noqa: E402


class VirtualDisplay:
    """Starts Xvfb on a free display number; ends it on exit."""

    def __init__(self, size='1600x1200'):
        self.size = size
        self.server = None
        self.name = None
        self.x = None

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(
            ['Xvfb', '-displayfd', str(write_end), '-screen', '0', self.size + 'x24', '-nolisten', 'tcp',
             '-noreset'], pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        self.name = ':' + os.read(read_end, 16).decode().strip()
        os.close(read_end)
        self.x = xdisplay.Display(self.name)
        return self

    def __exit__(self, *exc):
        if self.x:
            self.x.close()
        stop(self.server)

    def environment(self, **extra):
        env = dict(os.environ, DISPLAY=self.name, QT_QPA_PLATFORM='xcb',
                   XDG_RUNTIME_DIR=tempfile.mkdtemp(prefix='xsession-'),
                   DBUS_SESSION_BUS_ADDRESS='unix:path=/nonexistent')
        env.pop('WAYLAND_DISPLAY', None)
        env.update(extra)
        return env

    def windows_of(self, pid):
        """The mapped top-level windows of a process, oldest first."""
        pid_atom = self.x.intern_atom('_NET_WM_PID')
        found = []
        for window in self.x.screen().root.query_tree().children:
            try:
                if window.get_attributes().map_state != X.IsViewable:
                    continue
                prop = window.get_full_property(pid_atom, Xatom.CARDINAL)
                if prop and prop.value[0] == pid:
                    found.append(window)
            except Exception:  # a window may vanish while we look
                continue
        return found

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

    def picture(self, window):
        """The window's content as PNG bytes."""
        geometry = window.get_geometry()
        image = window.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap, 0xffffffff)
        rgb = bytearray(geometry.width * geometry.height * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = image.data[2::4], image.data[1::4], image.data[0::4]
        return png(geometry.width, geometry.height, bytes(rgb))


def wait_for(condition, timeout=20.0, step=0.05):
    """Polls until condition() gives something true, and returns it; None after the timeout."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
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
