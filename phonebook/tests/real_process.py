#!/usr/bin/python3
"""Runs the built Абонентник as a user does, in a private virtual X server: a copy of the program with a `base`
folder beside it, entries added with the mouse, the window closed the way a window manager closes
it (or by SIGTERM or SIGHUP), then the data files checked. Also kills the program with SIGKILL at
moments spread over a large save and checks that the next start finds a whole old or new pair.

    real_process.py PROGRAM

Exits with 77 (skipped) when Xvfb is not installed."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts'))
from xsession import VirtualDisplay, wait_for  # noqa: E402

SKIPPED = 77
PROGRAM_NAME = 'Абонентник'
NAME_PROMPT = 'Введите имя абонента'
NUMBER_PROMPT = 'Введите номер абоенета'
ADD_BUTTON_CENTRE = (192 + 60, 80 + 20)  # Command1 at 2880, 1200 twips, 1815 x 615


def cp1251_lines(lines):
    return b''.join(line.encode('cp1251') + b'\r\n' for line in lines)


def start(session, folder):
    """Starts the program in a folder and waits for its window."""
    process = subprocess.Popen([os.path.join(folder, PROGRAM_NAME)], cwd=folder,
                               env=session.environment(LC_ALL='C.UTF-8'),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    windows = wait_for(lambda: session.windows_of(process.pid) or process.poll() is not None, timeout=30)
    if not isinstance(windows, list):
        process.kill()
        raise AssertionError('the window of %s did not appear: %s' % (PROGRAM_NAME, process.communicate()))
    time.sleep(0.5)  # let the first paint and input set-up finish
    return process, windows[0]


def finish(process):
    """Waits for the program to end on its own; it must exit cleanly and print nothing."""
    out, err = process.communicate(timeout=60)
    assert process.returncode == 0, 'exit code %d, stderr %r' % (process.returncode, err)
    assert out == b'' and err == b'', 'the program printed %r %r' % (out, err)


class Book:
    """A temporary folder with a copy of the program and a `base` folder beside it."""

    def __init__(self, program, names, numbers):
        self.folder = tempfile.mkdtemp(prefix='phonebook-')
        shutil.copy2(program, os.path.join(self.folder, PROGRAM_NAME))
        self.base = os.path.join(self.folder, 'base')
        os.mkdir(self.base)
        self.write('ab.dll', names)
        self.write('tel.dll', numbers)

    def write(self, name, data):
        with open(os.path.join(self.base, name), 'wb') as f:
            f.write(data)

    def read(self, name):
        with open(os.path.join(self.base, name), 'rb') as f:
            return f.read()

    def pair(self):
        return self.read('ab.dll'), self.read('tel.dll')

    def leftovers(self):
        return sorted(set(os.listdir(self.base)) - {'ab.dll', 'tel.dll'})

    def remove(self):
        shutil.rmtree(self.folder)


def test_window_manager_close(session, program):
    names = ['Иванов, Иван', '', '  "Пётр"  ']
    numbers = ['+7 (900) 111-22-33', '', '42']
    book = Book(program, cp1251_lines(names), cp1251_lines(numbers)[:-2])  # last line unterminated
    process, window = start(session, book.folder)
    session.click(window, ADD_BUTTON_CENTRE)
    session.click(window, ADD_BUTTON_CENTRE)
    session.close(window)
    finish(process)
    assert book.pair() == (cp1251_lines(names + [NAME_PROMPT] * 2), cp1251_lines(numbers + [NUMBER_PROMPT] * 2)), book.pair()
    assert book.leftovers() == [], book.leftovers()
    book.remove()
    print('PASS: closed by the window manager, fixture and two added entries saved')


def test_end_signal(session, program, number):
    book = Book(program, cp1251_lines(['Анна']), cp1251_lines(['1']))
    process, window = start(session, book.folder)
    session.click(window, ADD_BUTTON_CENTRE)
    process.send_signal(number)
    finish(process)
    assert book.pair() == (cp1251_lines(['Анна', NAME_PROMPT]), cp1251_lines(['1', NUMBER_PROMPT])), book.pair()
    book.remove()
    print('PASS: %s saves as a close does' % signal.Signals(number).name)


def test_killed_during_save(session, program):
    count = 200000
    names = ['Абонент номер %06d, улица Длинная, дом %d' % (i, i % 97) for i in range(count)]
    numbers = ['+7 (900) %03d-%02d-%02d' % (i % 1000, i % 100, i % 37) for i in range(count)]
    old = (cp1251_lines(names), cp1251_lines(numbers))
    new = (cp1251_lines(names + [NAME_PROMPT]), cp1251_lines(numbers + [NUMBER_PROMPT]))
    # How long closing takes here, from the close request to the end of the process.
    book = Book(program, *old)
    process, window = start(session, book.folder)
    session.click(window, ADD_BUTTON_CENTRE)
    began = time.monotonic()
    session.close(window)
    finish(process)
    closing = time.monotonic() - began
    assert book.pair() == new
    book.remove()

    seen = []
    for delay in (closing * step / 12 for step in range(12)):
        book = Book(program, *old)
        process, window = start(session, book.folder)
        session.click(window, ADD_BUTTON_CENTRE)
        session.close(window)
        time.sleep(delay)
        process.kill()
        process.communicate()
        on_disk = book.pair()
        assert on_disk[0] in (old[0], new[0]) and on_disk[1] in (old[1], new[1]), 'a file was truncated'
        pending = book.leftovers()

        process, window = start(session, book.folder)
        session.close(window)
        finish(process)
        after = book.pair()
        assert after in (old, new), 'after a kill %.2f s into closing the next start found a mixed pair' % delay
        assert book.leftovers() == [], book.leftovers()
        seen.append('%.2fs: %s%s' % (delay, 'new' if after == new else 'old',
                                     ' (left %s)' % ','.join(pending) if pending else ''))
        book.remove()
    print('PASS: killed during a close of %d entries (%.2f s), the next start found a whole pair: %s'
          % (count, closing, '; '.join(seen)))


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    program = os.path.abspath(sys.argv[1])
    if not shutil.which('Xvfb'):
        print('SKIP: Xvfb is not installed (Debian package xvfb), the program cannot be run')
        return SKIPPED
    with VirtualDisplay('1024x768') as session:
        test_window_manager_close(session, program)
        test_end_signal(session, program, signal.SIGTERM)
        test_end_signal(session, program, signal.SIGHUP)
        test_killed_during_save(session, program)
    return 0


if __name__ == '__main__':
    sys.exit(main())
