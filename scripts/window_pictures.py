"""The windows' pictures as docs/ shows them, for scripts/screenshots (which writes them) and
tests/window_pictures.py (which compares them): each program started in a private 2400x1800
virtual X server in Russian, with a phone book of three entries, its window enlarged where its
controls lie beyond the stored client area, and pictured once it has stopped changing.

The pictures in docs/ (docs/2x/ at scale 2) are drawn with REFERENCE_QT; a Qt that draws a window
differently has its own picture of that window only, in docs/qtMAJOR.MINOR/ (and its 2x/)."""
import os
import struct
import subprocess
import sys
import tempfile
import time
import zlib

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
from programs import PROGRAMS  # noqa: E402
from xsession import VirtualDisplay, png, stop, wait_for  # noqa: E402

DOCS = os.path.normpath(os.path.join(here, '..', 'docs'))
REFERENCE_QT = '6.4'  # Debian 12's

# A window is pictured once it has looked the same for this long (its part that shows the time aside).
STILL_FOR = 0.6   # seconds
LOOK_EVERY = 0.1  # seconds


class Picture:
    """A picture as 8-bit RGB rows."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    @classmethod
    def read(cls, path):
        """Reads a PNG file as scripts/screenshots writes it: 8-bit RGB, rows unfiltered."""
        with open(path, 'rb') as source:
            data = source.read()
        chunks, at = {}, 8
        while at < len(data):
            length, tag = struct.unpack('>I4s', data[at:at + 8])
            chunks[tag] = chunks.get(tag, b'') + data[at + 8:at + 8 + length]
            at += 12 + length
        width, height, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', chunks[b'IHDR'])
        raw = zlib.decompress(chunks[b'IDAT'])
        stride = width * 3
        if (depth, colour, interlace) != (8, 2, 0) or any(raw[row * (stride + 1)] for row in range(height)):
            raise ValueError('%s: not a picture as scripts/screenshots writes it (8-bit RGB, rows unfiltered)' % path)
        return cls(width, height, b''.join(raw[row * (stride + 1) + 1:(row + 1) * (stride + 1)] for row in range(height)))

    def write(self, path):
        with open(path, 'wb') as out:
            out.write(png(self.width, self.height, self.rgb))

    def without(self, box):
        """The picture with the box (x, y, width, height) painted black."""
        if not box:
            return self
        x, y, width, height = box
        rgb, stride = bytearray(self.rgb), self.width * 3
        x, right = min(x, self.width) * 3, min(x + width, self.width) * 3
        for row in range(y, min(y + height, self.height)):
            rgb[row * stride + x:row * stride + right] = bytes(right - x)
        return Picture(self.width, self.height, bytes(rgb))

    def differing(self, other, moving=None):
        """The numbers of the pixels that differ from those of the other picture, the moving box
        aside; every pixel if the sizes differ."""
        if (self.width, self.height) != (other.width, other.height):
            return range(self.width * self.height)
        mine, theirs = self.without(moving).rgb, other.without(moving).rgb
        stride, found = self.width * 3, []
        for row in range(self.height):
            start = row * stride
            if mine[start:start + stride] != theirs[start:start + stride]:
                found.extend(start // 3 + i for i in range(self.width)
                             if mine[start + 3 * i:start + 3 * i + 3] != theirs[start + 3 * i:start + 3 * i + 3])
        return found

    def marked(self, pixels):
        """The picture faded, with the given pixels in red: where it differs from another."""
        fade = bytes(255 - (255 - value) // 4 for value in range(256))
        rgb = bytearray(self.rgb.translate(fade))
        for pixel in pixels:
            rgb[3 * pixel:3 * pixel + 3] = b'\xff\x00\x00'
        return Picture(self.width, self.height, bytes(rgb))


def qt_version():
    """The running Qt's MAJOR.MINOR."""
    version = subprocess.run(['qtpaths6', '--qt-version'], capture_output=True, text=True, check=True).stdout
    return '.'.join(version.strip().split('.')[:2])


def file_name(program, scale):
    return program.name + ('' if scale == 1 else '@%gx' % scale) + '.png'


def folder(scale, qt=REFERENCE_QT):
    """The folder of the pictures drawn with that Qt."""
    base = DOCS if qt == REFERENCE_QT else os.path.join(DOCS, 'qt' + qt)
    return base if scale == 1 else os.path.join(base, '%gx' % scale)


def expected_path(program, scale, qt):
    """The picture the window must look like with that Qt: its own, or else the reference one."""
    own = os.path.join(folder(scale, qt), file_name(program, scale))
    return own if os.path.exists(own) else os.path.join(folder(scale), file_name(program, scale))


def time_box(program, scale):
    """The part of the window that shows the time, in its pixels at that scale; None if it has none."""
    return tuple(round(value * scale) for value in program.time_shown) if program.time_shown else None


def draw(bin_dir, scale, programs=PROGRAMS):
    """Starts each program as the pictures show it and yields it with its window's Picture, or
    with None if no window appeared."""
    with VirtualDisplay('2400x1800') as session, tempfile.TemporaryDirectory(prefix='window-pictures-') as home:
        data = os.path.join(home, 'data')
        for program in programs:
            env = session.environment(LANG='ru_RU.UTF-8', LC_ALL='', LANGUAGE='ru', HOME=home, XDG_DATA_HOME=data,
                                      QT_SCALE_FACTOR='%g' % scale, QT_ENABLE_HIGHDPI_SCALING='1')
            prepare_phone_book(data)
            process = subprocess.Popen([os.path.join(bin_dir, program.name)], env=env, stderr=subprocess.DEVNULL)
            try:
                windows = wait_for(lambda: session.windows_of(process.pid))
                if not windows:
                    yield program, None
                    continue
                window = windows[0]
                if program.full_size:
                    width, height = (round(v * scale) for v in program.full_size)
                    session.resize(window, width, height)
                    wait_for(lambda: window.get_geometry().width == width and window.get_geometry().height == height)
                yield program, still_picture(session, window, time_box(program, scale))
            finally:
                stop(process)


def still_picture(session, window, moving):
    """The window's picture once it has looked the same for STILL_FOR seconds, the moving box
    aside (a window is drawn a while after it appears or is resized); the last one after 20 s."""
    deadline = time.monotonic() + 20
    look, since = None, None
    while True:
        picture = Picture(*session.pixels(window))
        now = time.monotonic()
        if picture.without(moving).rgb != look:
            look, since = picture.without(moving).rgb, now
        if now - since >= STILL_FOR or now > deadline:
            return picture
        time.sleep(LOOK_EVERY)


def prepare_phone_book(data):
    """The phone book's data folder is named like the program, its book in the folder `base`."""
    phone_book = next(program for program in PROGRAMS if program.folder == 'phonebook')
    base = os.path.join(data, phone_book.name, 'base')
    os.makedirs(base, exist_ok=True)
    entries = [('Иванов Пётр', '+7 495 123-45-67'), ('Смирнова Анна', '+7 812 765-43-21'),
               ('Кузнецов Илья', '8 (383) 222-33-44')]
    for name, column in (('ab.dll', 0), ('tel.dll', 1)):
        with open(os.path.join(base, name), 'wb') as out:
            out.write(b''.join(entry[column].encode('cp1251') + b'\r\n' for entry in entries))
