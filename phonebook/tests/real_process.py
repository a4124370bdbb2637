#!/usr/bin/python3
"""Runs the built Абонентник as a user does, in a private virtual X server: a copy of the program with a `base`
folder beside it, entries added with the mouse, the window closed the way a window manager closes
it (or by SIGTERM, SIGHUP or SIGINT), then the data files checked byte for byte. Then the ways a
phone book gets into trouble, one function each: a second start, unreadable files of every kind, a
full disk, stray files, changes by other programs, links, owners, UTF-16, hard ends. Also kills the
program with SIGKILL at moments spread over a large save at close and over background saves, and
checks that the next start finds a whole old or new pair. Rows that need root skip with a message.

    real_process.py PROGRAM

Exits with 77 (skipped) when Xvfb is not installed."""
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts'))
from xsession import SessionBus, VirtualDisplay, stop, wait_for  # noqa: E402
from Xlib import X  # noqa: E402

SKIPPED = 77
PROGRAM_NAME = 'Абонентник'
NAME_PROMPT = 'Введите имя абонента'
NUMBER_PROMPT = 'Введите номер абоенета'
ADD_BUTTON_CENTRE = (192 + 60, 80 + 20)  # Command1 at 2880, 1200 twips, 1815 x 615


def cp1251_lines(lines):
    return b''.join(line.encode('cp1251') + b'\r\n' for line in lines)


def start(session, folder, env=None, windows=1):
    """Starts the program in a folder and waits for its window (and the message boxes it shows)."""
    process = subprocess.Popen([os.path.join(folder, PROGRAM_NAME)], cwd=folder,
                               env=env or session.environment(LC_ALL='C.UTF-8'),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    found = wait_for(lambda: len(session.windows_of(process.pid)) >= windows or process.poll() is not None,
                     timeout=30)
    if not found or process.poll() is not None:
        process.kill()
        raise AssertionError('the window of %s did not appear: %s' % (PROGRAM_NAME, process.communicate()))
    time.sleep(0.5)  # let the first paint and input set-up finish
    return process, main_window(session, process)


def main_window(session, process):
    """The phone book's own window among those of a process (a message box is titled without the space)."""
    for window in session.windows_of(process.pid):
        if session.title(window) == PROGRAM_NAME + ' ':
            return window
    return None


def dialog(session, process, timeout=10):
    """The message box or question a process shows, once it is there."""
    def find():
        for window in session.windows_of(process.pid):
            if session.title(window) == PROGRAM_NAME:
                return window
        return None
    found = wait_for(find, timeout=timeout)
    assert found, 'no message box appeared'
    return found


def dismiss(session, process):
    """Closes the message box or question by its close button, which answers No or Не закрывать."""
    box = dialog(session, process)
    session.close(box)
    assert wait_for(lambda: box not in session.windows_of(process.pid), timeout=10), 'the box did not close'
    time.sleep(0.3)


def answer_yes(session, process):
    """Answers the open question with its Yes button ("Да"), from the keyboard: No has the focus,
    Tab moves it to Yes, Space presses it. (Its letter is Cyrillic, which the virtual keyboard lacks.)"""
    box = dialog(session, process)
    session.x.set_input_focus(box, X.RevertToParent, X.CurrentTime)
    session.x.sync()
    time.sleep(0.2)
    session.press('Tab')
    time.sleep(0.1)
    session.press('space')
    assert wait_for(lambda: process.poll() is not None or box not in session.windows_of(process.pid), timeout=10)


def end_with(process, number):
    process.send_signal(number)
    finish(process)


def finish(process):
    """Waits for the program to end on its own; it must exit cleanly and print nothing."""
    out, err = process.communicate(timeout=60)
    assert process.returncode == 0, 'exit code %d, stderr %r' % (process.returncode, err)
    assert out == b'' and err == b'', 'the program printed %r %r' % (out, err)


class Book:
    """A temporary folder with a copy of the program and a `base` folder beside it."""

    def __init__(self, program, names, numbers, session=None):
        self.folder = tempfile.mkdtemp(prefix='phonebook-')
        # One environment for every start on this book: later starts find the running window
        # through the user's runtime folder, as on a desktop.
        self.env = session.environment(LC_ALL='C.UTF-8') if session else None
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

    def path(self, name):
        return os.path.join(self.base, name)

    def remove(self):
        shutil.rmtree(self.folder)


DEVICES = {'zero device': (1, 5), 'random device': (1, 9)}


def own_device(book, kind):
    """A device node of the test's own beside the book, as /dev holds the kernel's: a fault that let the
    program follow a link to it replaces or writes this node, never the machine's. Its path, or None when it
    cannot be made here (not root, or a file system mounted without devices)."""
    path = os.path.join(book.folder, 'device')
    if os.geteuid() != 0:
        return None
    os.mknod(path, 0o666 | stat.S_IFCHR, os.makedev(*DEVICES[kind]))
    try:
        os.close(os.open(path, os.O_RDONLY | os.O_NONBLOCK))
    except OSError:
        os.remove(path)
        return None
    return path


def identity(path):
    status = os.lstat(path)
    return status.st_ino, status.st_mode, status.st_rdev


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
    """Row 12: SIGINT (Ctrl+C) saves as SIGTERM and SIGHUP do."""
    book = Book(program, cp1251_lines(['Анна']), cp1251_lines(['1']))
    process, window = start(session, book.folder)
    session.click(window, ADD_BUTTON_CENTRE)
    process.send_signal(number)
    finish(process)
    assert book.pair() == (cp1251_lines(['Анна', NAME_PROMPT]), cp1251_lines(['1', NUMBER_PROMPT])), book.pair()
    book.remove()
    print('PASS: %s saves as a close does' % signal.Signals(number).name)


def kills_leave_whole_pairs(session, program, old, new, delays, close_after_add):
    """For each delay: a book holding `old`, an add (and a close when asked), SIGKILL after the
    delay; neither file may be truncated, and the next start must find `old` or `new` whole and
    leave nothing behind. Returns what each kill left, for the report."""
    seen = []
    for delay in delays:
        book = Book(program, *old, session)
        process, window = start(session, book.folder, book.env)
        session.click(window, ADD_BUTTON_CENTRE)
        if close_after_add:
            session.close(window)
        time.sleep(delay)
        process.kill()
        process.communicate()
        on_disk = book.pair()
        assert on_disk[0] in (old[0], new[0]) and on_disk[1] in (old[1], new[1]), 'a file was truncated'
        pending = book.leftovers()
        process, window = start(session, book.folder, book.env)
        session.close(window)
        finish(process)
        after = book.pair()
        assert after in (old, new), 'after a kill %.2f s after an add the next start found a mixed pair' % delay
        assert book.leftovers() == [], book.leftovers()
        seen.append('%.2fs: %s%s' % (delay, 'new' if after == new else 'old',
                                     ' (left %s)' % ','.join(pending) if pending else ''))
        book.remove()
    return seen


def test_killed_during_save(session, program):
    count = 200000
    names, numbers = big_book(count)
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

    seen = kills_leave_whole_pairs(session, program, old, new, (closing * step / 12 for step in range(12)),
                                   close_after_add=True)
    print('PASS: killed during a close of %d entries (%.2f s), the next start found a whole pair: %s'
          % (count, closing, '; '.join(seen)))


def utf16_lines(lines, codec):
    bom = b'\xff\xfe' if codec == 'utf-16-le' else b'\xfe\xff'
    return bom + b''.join((line + '\r\n').encode(codec) for line in lines)


def big_book(count):
    names = ['Абонент номер %06d, улица Длинная, дом %d' % (i, i % 97) for i in range(count)]
    numbers = ['+7 (900) %03d-%02d-%02d' % (i % 1000, i % 100, i % 37) for i in range(count)]
    return names, numbers


def wait_for_pair(book, expected, timeout=5):
    """Waits until the files hold the expected pair; the time it took, or None."""
    began = time.monotonic()
    if wait_for(lambda: book.pair() == expected, timeout=timeout, step=0.02):
        return time.monotonic() - began
    return None


def stacking(session, windows):
    """The places of windows in the stacking order, bottom first."""
    order = [child.id for child in session.x.screen().root.query_tree().children]
    return [order.index(window.id) for window in windows]


def test_second_start_raises_the_first(session, program):
    """Row 1: a second start on the same folder brings the running window to the front (through
    the session bus) and exits; another folder is independent."""
    book = Book(program, cp1251_lines(['Анна']), cp1251_lines(['1']), session)
    first, window = start(session, book.folder, book.env)
    session.click(window, ADD_BUTTON_CENTRE)
    # Another folder opens its own window, at the same place, over the first.
    other = Book(program, cp1251_lines(['Борис']), cp1251_lines(['2']), session)
    third, other_window = start(session, other.folder, other.env)
    session.click(other_window, ADD_BUTTON_CENTRE)
    below, above = stacking(session, [window, other_window])
    assert below < above, 'the second folder\'s window did not open on top'
    second = subprocess.Popen([os.path.join(book.folder, PROGRAM_NAME)], cwd=book.folder, env=book.env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    finish(second)
    assert session.windows_of(second.pid) == []
    assert wait_for(lambda: stacking(session, [window, other_window])[0] > stacking(session, [other_window])[0],
                    timeout=5), 'the running window was not raised'
    assert first.poll() is None and len(session.windows_of(first.pid)) == 1
    # A start that cannot reach the running window (no session bus) says so and ends, also when
    # an end signal comes while it says so.
    lost = subprocess.Popen([os.path.join(book.folder, PROGRAM_NAME)], cwd=book.folder,
                            env=session.environment(LC_ALL='C.UTF-8', DBUS_SESSION_BUS_ADDRESS='unix:path=/nonexistent'),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    dialog(session, lost, timeout=20)
    end_with(lost, signal.SIGTERM)
    session.close(window)
    session.close(other_window)
    finish(first)
    finish(third)
    assert book.pair() == (cp1251_lines(['Анна', NAME_PROMPT]), cp1251_lines(['1', NUMBER_PROMPT])), book.pair()
    assert other.pair() == (cp1251_lines(['Борис', NAME_PROMPT]), cp1251_lines(['2', NUMBER_PROMPT]))
    assert book.leftovers() == [] and other.leftovers() == [], (book.leftovers(), other.leftovers())
    book.remove()
    other.remove()
    print('PASS: row 1, a second start on the same folder raised the running window over another and exited '
          'without a window; one that could not reach it said so and ended on SIGTERM; the other folder kept its '
          'own window and entries')


def test_simultaneous_starts_and_sigterm(session, program):
    """Row 2: two starts at once on 100 000 entries give one window; SIGTERM then saves one whole pair."""
    names, numbers = big_book(100000)
    old = (cp1251_lines(names), cp1251_lines(numbers))
    new = (cp1251_lines(names + [NAME_PROMPT]), cp1251_lines(numbers + [NUMBER_PROMPT]))
    for run in range(5):
        book = Book(program, *old, session)
        processes = [subprocess.Popen([os.path.join(book.folder, PROGRAM_NAME)], cwd=book.folder, env=book.env,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE) for _ in range(2)]
        assert wait_for(lambda: any(p.poll() is not None for p in processes), timeout=30), 'neither start gave way'
        ended = [p for p in processes if p.poll() is not None]
        running = [p for p in processes if p.poll() is None]
        assert len(ended) == 1 and len(running) == 1, 'both starts ended'
        finish(ended[0])
        assert wait_for(lambda: main_window(session, running[0]), timeout=30), 'no window'
        time.sleep(0.5)
        session.click(main_window(session, running[0]), ADD_BUTTON_CENTRE)
        end_with(running[0], signal.SIGTERM)
        assert book.pair() == new, 'run %d: the pair after SIGTERM is not the window\'s' % run
        assert book.leftovers() == [], book.leftovers()
        book.remove()
    print('PASS: row 2, two simultaneous starts on 100000 entries gave one window five times in five, '
          'and SIGTERM saved a whole pair')


def test_unreadable_file(session, program, kind):
    """Rows 3, 9, 10: a file that cannot be read is reported, neither file is written, end signals still end it."""
    book = Book(program, cp1251_lines(['Анна']), cp1251_lines(['1', '2']), session)
    target = 'tel.dll' if kind in DEVICES else 'ab.dll'
    device = own_device(book, kind) if kind in DEVICES else None
    if kind in DEVICES and device is None:
        book.remove()
        print('SKIP: rows 3/9/10 with a link to a %s: no device node can be made here (needs root and a file '
              'system that opens devices)' % kind)
        return
    os.remove(book.path(target))
    if kind == 'folder':
        os.mkdir(book.path(target))
    elif kind == 'fifo':
        os.mkfifo(book.path(target))
    else:
        os.symlink(device, book.path(target))
        device_before = identity(device)
    other = 'tel.dll' if target == 'ab.dll' else 'ab.dll'
    before = book.read(other)
    process, window = start(session, book.folder, book.env, windows=2)
    assert window is not None, 'the window did not appear beside the message'
    with open('/proc/%d/status' % process.pid, 'rb') as status:  # the name is cut inside a letter
        resident = int([line.split()[1] for line in status if line.startswith(b'VmRSS:')][0])
    assert resident < 200 * 1024, 'the program holds %d KiB' % resident
    dismiss(session, process)
    session.click(window, ADD_BUTTON_CENTRE)
    time.sleep(1.5)  # no background save either
    session.close(window)
    dismiss(session, process)  # "Закрыть программу без сохранения?" answered No: the window stays
    assert process.poll() is None and main_window(session, process) is not None
    session.close(window)
    dialog(session, process)
    if kind == 'folder':
        answer_yes(session, process)  # "Да": closes without saving
        finish(process)
    else:
        end_with(process, signal.SIGTERM)  # with the question open: closes without writing
    assert book.read(other) == before
    if kind == 'folder':
        assert os.path.isdir(book.path(target))
    elif kind == 'fifo':
        assert stat.S_ISFIFO(os.lstat(book.path(target)).st_mode)
    else:
        assert os.readlink(book.path(target)) == device
        assert identity(device) == device_before, 'the device node was replaced'
    assert book.leftovers() == [], book.leftovers()
    book.remove()
    print('PASS: rows 3/9/10, %s as %s: reported, %d KiB resident, neither file written, "Нет" kept the '
          'window, %s' % (kind, target, resident, '"Да" closed it' if kind == 'folder' else 'SIGTERM ended it'))


def test_unreadable_for_user(session, program):
    """Row 3 for a normal user: a names file of mode 000. As root the program runs as nobody (65534)."""
    user = os.geteuid()
    setpriv = shutil.which('setpriv')
    if user == 0 and not setpriv:
        print('SKIP: row 3 with mode 000 needs a user whom permissions stop; running as root without setpriv')
        return
    book = Book(program, cp1251_lines(['Анна']), cp1251_lines(['1', '2']))
    env = session.environment(LC_ALL='C.UTF-8')
    command = [os.path.join(book.folder, PROGRAM_NAME)]
    if user == 0:
        for path in (book.folder, book.base, book.path('ab.dll'), book.path('tel.dll'), env['XDG_RUNTIME_DIR']):
            os.chown(path, 65534, 65534)
        command = [setpriv, '--reuid=65534', '--regid=65534', '--clear-groups'] + command
        env['HOME'] = book.folder
    os.chmod(book.path('ab.dll'), 0)
    process = subprocess.Popen(command, cwd=book.folder, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    assert wait_for(lambda: len(session.windows_of(process.pid)) >= 2 or process.poll() is not None, timeout=30)
    assert process.poll() is None, process.communicate()
    window = main_window(session, process)
    dismiss(session, process)
    session.click(window, ADD_BUTTON_CENTRE)
    time.sleep(1.5)
    session.close(window)
    dismiss(session, process)
    assert process.poll() is None
    end_with(process, signal.SIGTERM)
    os.chmod(book.path('ab.dll'), 0o600)
    assert book.pair() == (cp1251_lines(['Анна']), cp1251_lines(['1', '2'])), book.pair()
    assert book.leftovers() == [], book.leftovers()
    book.remove()
    print('PASS: row 3, a names file of mode 000 read by %s: reported, neither file written'
          % ('nobody (run from root)' if user == 0 else 'this user'))


def test_full_disk(session, program):
    """Row 4: the disk is full; the save fails, the question keeps the window, nothing is half written."""
    book = Book(program, b'', b'', session)
    count = 10000
    names = ['Имя %d' % i for i in range(count)]
    numbers = ['%07d' % i for i in range(count)]
    # A tmpfs is sticky and writable by all unless told otherwise: this one is the user's.
    mount = ['mount', '-t', 'tmpfs', '-o', 'size=1m,mode=0755', 'tmpfs', book.base]
    if os.geteuid() != 0 or subprocess.run(mount, stderr=subprocess.DEVNULL).returncode != 0:
        print('SKIP: row 4 needs root to mount a small tmpfs for a full disk')
        book.remove()
        return
    try:
        book.write('ab.dll', cp1251_lines(names))
        book.write('tel.dll', cp1251_lines(numbers))
        old = book.pair()
        filler = os.open(book.path('filler'), os.O_WRONLY | os.O_CREAT)
        try:
            while True:
                os.write(filler, b'x' * 512)
        except OSError:
            pass
        os.close(filler)
        process, window = start(session, book.folder, book.env)
        session.click(window, ADD_BUTTON_CENTRE)
        time.sleep(1.5)  # the background save fails quietly
        session.close(window)
        dismiss(session, process)  # "Не удалось сохранить …" answered No
        assert process.poll() is None
        assert book.pair() == old
        session.close(window)
        answer_yes(session, process)  # "Да": close without saving
        finish(process)
        assert book.pair() == old
        assert book.leftovers() == ['filler'], book.leftovers()
        os.remove(book.path('filler'))
        process, window = start(session, book.folder, book.env)
        session.click(window, ADD_BUTTON_CENTRE)
        session.close(window)
        finish(process)
        assert book.pair() == (cp1251_lines(names + [NAME_PROMPT]), cp1251_lines(numbers + [NUMBER_PROMPT]))
        assert book.leftovers() == [], book.leftovers()
    finally:
        subprocess.run(['umount', book.base])
    book.remove()
    print('PASS: row 4, a full disk: the save failed, "Нет" kept the window, "Да" closed it, both files of '
          '10000 entries stayed whole, and after freeing space the next start saved')


def test_stray_leftover(session, program):
    """Row 5: a stray tel.dll.new beside a good pair is never promoted."""
    book = Book(program, cp1251_lines(['Анна']), cp1251_lines(['1']), session)
    book.write('tel.dll.new', b'')
    book.write('.tel.dll.abonentnik-Xx12Yy', b'9\r\n')  # one of ours, from a save without its record
    process, window = start(session, book.folder, book.env)
    session.close(window)
    finish(process)
    assert book.pair() == (cp1251_lines(['Анна']), cp1251_lines(['1'])), book.pair()
    assert book.leftovers() == ['tel.dll.new'] and book.read('tel.dll.new') == b''
    book.remove()
    print('PASS: row 5, a stray tel.dll.new stayed as it was and was not renamed; our own stray file was removed')


def test_outside_change(session, program):
    """Row 6: files rewritten by another program while the window is open are not overwritten unasked."""
    book = Book(program, cp1251_lines(['Анна']), cp1251_lines(['1']), session)
    process, window = start(session, book.folder, book.env)
    book.write('tel.dll', b'99\r\n')
    session.click(window, ADD_BUTTON_CENTRE)
    time.sleep(1.5)
    assert book.pair() == (cp1251_lines(['Анна']), b'99\r\n'), 'a background save wrote over the change'
    session.close(window)
    dismiss(session, process)  # the three-way question answered "Не закрывать"
    assert process.poll() is None
    session.close(window)
    dialog(session, process)
    end_with(process, signal.SIGTERM)
    assert book.pair() == (cp1251_lines(['Анна']), b'99\r\n'), book.pair()
    book.remove()
    print('PASS: row 6, a change by another program survived the background save, the question at close '
          'and SIGTERM')


def test_symlinked_file(session, program):
    """Row 7: a symlinked names file stays a link and its target gets the new names."""
    book = Book(program, b'', cp1251_lines(['1']), session)
    synced = os.path.join(book.folder, 'synced')
    os.mkdir(synced)
    with open(os.path.join(synced, 'names.txt'), 'wb') as f:
        f.write(cp1251_lines(['Анна']))
    os.remove(book.path('ab.dll'))
    os.symlink('../synced/names.txt', book.path('ab.dll'))
    process, window = start(session, book.folder, book.env)
    session.click(window, ADD_BUTTON_CENTRE)
    session.close(window)
    finish(process)
    assert os.readlink(book.path('ab.dll')) == '../synced/names.txt'
    assert book.pair() == (cp1251_lines(['Анна', NAME_PROMPT]), cp1251_lines(['1', NUMBER_PROMPT]))
    assert os.listdir(synced) == ['names.txt'] and book.leftovers() == []
    book.remove()
    print('PASS: row 7, the link stayed a link and its target holds the new names')


def test_owner_and_mode(session, program):
    """Row 8: files of another owner and group, mode 0640, keep all three after a save by root."""
    if os.geteuid() != 0:
        print('SKIP: row 8 needs root to give the files to another user')
        return
    book = Book(program, cp1251_lines(['Анна']), cp1251_lines(['1']), session)
    for name in ('ab.dll', 'tel.dll'):
        os.chown(book.path(name), 65534, 65534)
        os.chmod(book.path(name), 0o640)
    process, window = start(session, book.folder, book.env)
    session.click(window, ADD_BUTTON_CENTRE)
    session.close(window)
    finish(process)
    for name in ('ab.dll', 'tel.dll'):
        status = os.stat(book.path(name))
        assert (status.st_uid, status.st_gid, stat.S_IMODE(status.st_mode)) == (65534, 65534, 0o640), \
            (name, status.st_uid, status.st_gid, oct(status.st_mode))
    assert book.pair() == (cp1251_lines(['Анна', NAME_PROMPT]), cp1251_lines(['1', NUMBER_PROMPT]))
    book.remove()
    print('PASS: row 8, owner 65534:65534 and mode 0640 kept by a save as root')


def test_utf16(session, program, codec):
    """Row 11: a names file in UTF-16 with a byte-order mark is read as such and written back so."""
    book = Book(program, utf16_lines(['Анна', 'Zoë'], codec), cp1251_lines(['1', '2']), session)
    process, window = start(session, book.folder, book.env)
    session.click(window, ADD_BUTTON_CENTRE)
    session.close(window)
    finish(process)
    assert book.read('ab.dll') == utf16_lines(['Анна', 'Zoë', NAME_PROMPT], codec), book.read('ab.dll')
    book.remove()
    print('PASS: row 11, %s with its mark read and written back in it' % codec)


def test_hard_ends(session, program):
    """Row 12: SIGKILL, a lost X server and SIGINT lose nothing older than the quiet period."""
    expected = (cp1251_lines(['Анна', NAME_PROMPT]), cp1251_lines(['1', NUMBER_PROMPT]))
    book = Book(program, cp1251_lines(['Анна']), cp1251_lines(['1']), session)
    process, window = start(session, book.folder, book.env)
    session.click(window, ADD_BUTTON_CENTRE)
    took = wait_for_pair(book, expected)
    assert took is not None, 'the edit did not reach the disk'
    process.kill()
    process.communicate()
    assert book.pair() == expected
    process, window = start(session, book.folder, book.env)  # takes over the lock of the killed one
    session.close(window)
    finish(process)
    book.remove()

    book = Book(program, cp1251_lines(['Анна']), cp1251_lines(['1']))
    with VirtualDisplay('800x600') as private:
        process, window = start(private, book.folder)
        private.click(window, ADD_BUTTON_CENTRE)
        lost_took = wait_for_pair(book, expected)
        assert lost_took is not None, 'the edit did not reach the disk'
    process.communicate(timeout=30)  # the X server is gone: the program ends as it can
    assert book.pair() == expected
    book.remove()
    print('PASS: row 12, an add was on disk %.2f s later, before a SIGKILL, and %.2f s later before the X server '
          'went away' % (took, lost_took))


def test_killed_during_background_save(session, program):
    """SIGKILL at moments spread over a background save of 200 000 entries leaves a whole pair."""
    names, numbers = big_book(200000)
    old = (cp1251_lines(names), cp1251_lines(numbers))
    new = (cp1251_lines(names + [NAME_PROMPT]), cp1251_lines(numbers + [NUMBER_PROMPT]))
    # How long an add takes to reach the disk here, from the click to the new pair in place.
    book = Book(program, *old, session)
    process, window = start(session, book.folder, book.env)
    session.click(window, ADD_BUTTON_CENTRE)
    took = wait_for_pair(book, new, timeout=30)
    assert took is not None, 'the background save did not happen'
    session.close(window)
    finish(process)
    book.remove()

    seen = kills_leave_whole_pairs(session, program, old, new, (took * step / 12 for step in range(14)),
                                   close_after_add=False)
    print('PASS: killed during a background save of %d entries (on disk %.2f s after the add), the next start '
          'found a whole pair: %s' % (len(names), took, '; '.join(seen)))


def test_close_without_edits(session, program):
    """Table row 1: opening and closing without an edit writes nothing, asks nothing, and leaves an LF file
    without a final newline, a change by another program and the inodes as they were."""
    names, numbers = b'\xc0\xed\xed\xe0\n\xc1\xee\xf0\xe8\xf1', b'1\n2'
    book = Book(program, names, numbers, session)
    inodes = [os.stat(book.path(name)).st_ino for name in ('ab.dll', 'tel.dll')]
    process, window = start(session, book.folder, book.env)
    book.write('tel.dll', b'3\n4')  # another program, in place: same inode
    session.close(window)
    finish(process)
    assert book.pair() == (names, b'3\n4'), book.pair()
    assert [os.stat(book.path(name)).st_ino for name in ('ab.dll', 'tel.dll')] == inodes
    assert book.leftovers() == [], book.leftovers()
    for number in (signal.SIGTERM, None):  # an end signal, and a background tick's worth of waiting
        process, window = start(session, book.folder, book.env)
        time.sleep(1.5)
        if number:
            end_with(process, number)
        else:
            session.close(window)
            finish(process)
        assert book.pair() == (names, b'3\n4') and book.leftovers() == []
    read_only = os.geteuid() != 0
    if read_only:
        os.chmod(book.base, 0o555)
        process, window = start(session, book.folder, book.env)
        session.close(window)
        finish(process)  # no "Не удалось сохранить" question: it would keep the process running
        os.chmod(book.base, 0o755)
    book.remove()
    print('PASS: table row 1, a close, SIGTERM and a wait without an edit left both files byte for byte and '
          'inode for inode, kept another program\'s change and asked nothing%s'
          % ('' if read_only else ' (SKIP the read-only folder part: root writes anyway)'))


def test_closed_standard_descriptors(session, program):
    """Started with stdin, stdout and stderr closed, the program keeps 0, 1 and 2 for itself: its signal
    catcher, lock, files and sockets take other numbers, and the window works as always."""
    book = Book(program, cp1251_lines(['Анна']), b'1\r\n', session)
    process = subprocess.Popen([os.path.join(book.folder, PROGRAM_NAME)], cwd=book.folder, env=book.env,
                               preexec_fn=lambda: [os.close(fd) for fd in (0, 1, 2)])
    try:
        assert wait_for(lambda: main_window(session, process), timeout=30), 'no window with 0, 1 and 2 closed'
        held = {fd: os.readlink('/proc/%d/fd/%d' % (process.pid, fd)) for fd in (0, 1, 2)}
        assert held == {fd: '/dev/null' for fd in (0, 1, 2)}, 'the standard descriptors are %r' % held
        session.close(main_window(session, process))
        assert process.wait(30) == 0, 'exit code %d' % process.returncode
    finally:
        stop(process)
    assert book.pair() == (cp1251_lines(['Анна']), b'1\r\n'), book.pair()
    book.remove()
    print('PASS: with 0, 1 and 2 closed they held /dev/null while the window was open, and it closed with exit '
          'code 0')


def test_utf16_without_mark(session, program, codec):
    """Table row 2: UTF-16 without a byte-order mark is read as two names and written back without a mark."""
    names = b''.join((line + '\r\n').encode(codec) for line in ['Анна', 'Zoë'])
    book = Book(program, names, cp1251_lines(['1', '2']), session)
    process, window = start(session, book.folder, book.env)
    session.click(window, ADD_BUTTON_CENTRE)
    session.close(window)
    finish(process)
    expected = b''.join((line + '\r\n').encode(codec) for line in ['Анна', 'Zoë', NAME_PROMPT])
    assert book.pair() == (expected, cp1251_lines(['1', '2', NUMBER_PROMPT])), book.pair()
    book.remove()
    print('PASS: table row 2, %s without a mark: the add is line 3 of both files, written back without a mark'
          % codec)


def test_lock_path(session, program, kind):
    """Table rows 3 and 4: a lock path no living window holds never keeps the book shut, and one that is not
    a regular file is neither followed nor waited on: the window opens and says so."""
    book = Book(program, cp1251_lines(['Анна']), cp1251_lines(['1']), session)
    lock = book.path('.abonentnik.lock')
    contents = {'empty': b'', 'garbage': b'\x00\xff garbage', 'another host': b'4242\nabonentnik\nfar-away\n'}
    if kind in contents or kind == 'stale, read-only folder':
        with open(lock, 'wb') as f:
            f.write(contents.get(kind, b'1\nabonentnik\nhere\n'))
    elif kind == 'dangling symlink':
        os.symlink(book.path('nowhere'), lock)
    elif kind == 'symlink to a zero device':
        device = own_device(book, 'zero device')
        if device is None:
            book.remove()
            print('SKIP: table rows 3/4 with a lock linked to a zero device: no device node can be made here')
            return
        os.symlink(device, lock)
        device_before = identity(device)
    elif kind == 'folder':
        os.mkdir(lock)
    elif kind == 'fifo':
        os.mkfifo(lock)
    regular = kind in contents or kind == 'stale, read-only folder'
    if kind == 'stale, read-only folder':
        os.chmod(lock, 0o444)
        os.chmod(book.base, 0o555)
    process, window = start(session, book.folder, book.env, windows=1 if regular else 2)
    assert window is not None, 'no phone book window'
    if not regular:
        dismiss(session, process)  # the message about the lock path
    session.click(window, ADD_BUTTON_CENTRE)
    session.close(window)
    os.chmod(book.base, 0o755)
    finish(process)
    assert book.pair() == (cp1251_lines(['Анна', NAME_PROMPT]), cp1251_lines(['1', NUMBER_PROMPT])), book.pair()
    if kind == 'folder':
        assert os.path.isdir(lock)
    elif kind == 'fifo':
        assert stat.S_ISFIFO(os.lstat(lock).st_mode)
    elif not regular:
        assert os.path.islink(lock) and not os.path.exists(book.path('nowhere'))
    if kind == 'symlink to a zero device':
        assert identity(device) == device_before, 'the device node was replaced'
    book.remove()
    print('PASS: table rows 3/4, a lock file that is %s: the window opened%s and saved'
          % (kind, '' if regular else ', said what is wrong with the lock path'))


def test_record_missing_a_temporary(session, program):
    """Table row 5: a commit record whose names temporary file is missing is not applied, and kept with the
    numbers temporary file it names."""
    book = Book(program, cp1251_lines(['Анна']), cp1251_lines(['1']), session)
    numbers_temporary = book.path('.tel.dll.abonentnik-Ab12Cd')
    with open(numbers_temporary, 'wb') as f:
        f.write(cp1251_lines(['1', '2']))
    status = os.stat(numbers_temporary)
    quote = lambda path: urllib.parse.quote(os.fsencode(path), safe='').encode()
    record = b'abonentnik commit 2\n'
    record += b'\t'.join([quote(book.path('.ab.dll.abonentnik-Xy34Zw')), quote(book.path('ab.dll')), b'12', b'1', b'1'])
    record += b'\n' + b'\t'.join([quote(numbers_temporary), quote(book.path('tel.dll')), str(status.st_size).encode(),
                                   str(status.st_dev).encode(), str(status.st_ino).encode()]) + b'\nend\n'
    book.write('.abonentnik-commit', record)
    process, window = start(session, book.folder, book.env, windows=2)
    dismiss(session, process)  # "… ничего не потеряно."
    session.close(window)
    finish(process)
    assert book.pair() == (cp1251_lines(['Анна']), cp1251_lines(['1'])), book.pair()
    assert book.leftovers() == ['.abonentnik-commit', '.tel.dll.abonentnik-Ab12Cd'], book.leftovers()
    book.remove()
    print('PASS: table row 5, a record missing its names file was kept with its numbers file, both data files stayed, '
          'the user was told')


def test_foreign_link_in_shared_folder(session, program):
    """Table row 6: in a folder others may write to, a tel.dll that is another user's link to a private file is
    not followed: the book says it cannot read it and writes neither file."""
    if os.geteuid() != 0:
        print('SKIP: table row 6 needs root to make a link owned by another user')
        return
    book = Book(program, cp1251_lines(['Анна']), cp1251_lines(['1']), session)
    private = os.path.join(book.folder, 'private')
    with open(private, 'wb') as f:
        f.write(b'secret\n')
    os.chmod(private, 0o600)
    os.remove(book.path('tel.dll'))
    os.symlink(private, book.path('tel.dll'))
    os.lchown(book.path('tel.dll'), 65534, 65534)
    os.chmod(book.base, 0o1777)
    process, window = start(session, book.folder, book.env, windows=2)
    dismiss(session, process)  # "Не удалось прочитать файл …"
    session.click(window, ADD_BUTTON_CENTRE)
    time.sleep(1.5)
    session.close(window)
    answer_yes(session, process)  # close without saving
    finish(process)
    with open(private, 'rb') as f:
        assert f.read() == b'secret\n'
    assert book.read('ab.dll') == cp1251_lines(['Анна']) and os.path.islink(book.path('tel.dll'))
    book.remove()
    print('PASS: table row 6, another user\'s link in a sticky shared folder was not followed, the private file '
          'and the names file stayed as they were')


def start_traced(session, book, faults):
    """Starts the program under strace with syscall faults; the strace process and one standing for the
    program, whose windows are looked up by its own process id."""
    # LeakSanitizer cannot run under ptrace: a sanitizer build is traced without it.
    env = dict(book.env, ASAN_OPTIONS=':'.join(filter(None, [book.env.get('ASAN_OPTIONS'), 'detect_leaks=0'])))
    tracer = subprocess.Popen(['strace', '-f', '-qq', '-o', '/dev/null'] + faults
                              + [os.path.join(book.folder, PROGRAM_NAME)], cwd=book.folder, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    class Program:
        pid = None
    program = Program()

    def shown():
        try:
            with open('/proc/%d/task/%d/children' % (tracer.pid, tracer.pid)) as children:
                program.pid = int(children.read().split()[0])
        except (IndexError, OSError):
            return False
        return main_window(session, program) is not None
    assert wait_for(shown, timeout=60), 'the traced program showed no window'
    time.sleep(0.5)
    return tracer, program, main_window(session, program)


def test_failed_rename_after_record(session, program):
    """Table rows 7 and 8: a background save whose rename of tel.dll fails with EIO after the record is told at
    once; the same program completes the record, so after its close the pair on disk is whole."""
    if not shutil.which('strace'):
        print('SKIP: table rows 7/8 need strace to inject a failing rename')
        return
    book = Book(program, cp1251_lines(['Анна']), cp1251_lines(['1']), session)
    # strace counts each thread's calls: on a save's thread the renames are ab.dll's, then tel.dll's (the
    # record is created under its own name, not renamed).
    tracer, traced, window = start_traced(session, book,
                                          ['-e', 'trace=renameat', '-e', 'inject=renameat:error=EIO:when=2'])
    session.click(window, ADD_BUTTON_CENTRE)
    dialog(session, traced, timeout=5)  # told at once, with the window still open
    assert tracer.poll() is None
    mixed = book.pair()
    dismiss(session, traced)
    session.close(window)
    out, err = tracer.communicate(timeout=60)
    assert tracer.returncode == 0, err
    after = (cp1251_lines(['Анна', NAME_PROMPT]), cp1251_lines(['1', NUMBER_PROMPT]))
    assert book.pair() == after, book.pair()
    assert book.leftovers() == [], book.leftovers()
    book.remove()
    print('PASS: table rows 7/8, a failed rename was told at once (the pair on disk then: %s) and the same '
          'program left the new pair whole at close, with no record left' %
          ('mixed' if mixed == (after[0], cp1251_lines(['1'])) else 'whole'))


def test_hung_save(session, program):
    """Table row 9: a save that never finishes (an fsync held for a minute) does not hold the close: after a
    few seconds the program asks, "Нет" closes it, and the pair on disk is whole."""
    if not shutil.which('strace'):
        print('SKIP: table row 9 needs strace to hold a save')
        return
    old = (cp1251_lines(['Анна']), cp1251_lines(['1']))
    new = (cp1251_lines(['Анна', NAME_PROMPT]), cp1251_lines(['1', NUMBER_PROMPT]))
    book = Book(program, *old, session)
    tracer, traced, window = start_traced(session, book, ['-e', 'trace=fsync', '-e', 'inject=fsync:delay_enter=60000000'])
    session.click(window, ADD_BUTTON_CENTRE)
    session.close(window)
    began = time.monotonic()
    dialog(session, traced, timeout=20)
    asked = time.monotonic() - began
    dismiss(session, traced)  # "Нет": close without waiting

    def main_thread_ended():
        try:
            with open('/proc/%d/stat' % traced.pid, 'rb') as status:
                return status.read().rsplit(b')', 1)[1].split()[0] in (b'Z', b'X')
        except OSError:
            return True
    # The held save thread stays stopped by strace, which would keep it so for the minute; a hung disk
    # would keep it likewise. The program itself has ended: no window, its main thread gone.
    assert wait_for(main_thread_ended, timeout=10), 'the program did not end after "Нет"'
    ended = time.monotonic() - began
    assert session.windows_of(traced.pid) == []
    tracer.kill()
    tracer.communicate(timeout=30)
    assert wait_for(lambda: not os.path.exists('/proc/%d' % traced.pid), timeout=30)
    assert book.pair() in (old, new), 'a mixed pair'
    process, window = start(session, book.folder, book.env)
    session.close(window)
    finish(process)
    assert book.pair() in (old, new) and book.leftovers() == [], (book.pair(), book.leftovers())
    book.remove()
    print('PASS: table row 9, with the save held in fsync the close asked after %.1f s, ended %.1f s after the '
          'close request, and the pair was whole' % (asked, ended))


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    program = os.path.abspath(sys.argv[1])
    if not shutil.which('Xvfb'):
        print('SKIP: Xvfb is not installed (Debian package xvfb), the program cannot be run')
        return SKIPPED
    # A session bus, through which a second start hands over to the open window.
    with VirtualDisplay('1024x768') as session, SessionBus() as bus:
        session.bus_address = bus.address
        test_window_manager_close(session, program)
        for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            test_end_signal(session, program, number)
        with session.expecting_boxes():  # the start that lost the hand-over says that the book is open
            test_second_start_raises_the_first(session, program)
        test_simultaneous_starts_and_sigterm(session, program)
        with session.expecting_boxes():  # the messages and questions these rows are about
            for kind in ('folder', 'fifo', 'zero device', 'random device'):
                test_unreadable_file(session, program, kind)
            test_unreadable_for_user(session, program)
            test_full_disk(session, program)
        test_stray_leftover(session, program)
        with session.expecting_boxes():
            test_outside_change(session, program)
        test_symlinked_file(session, program)
        test_owner_and_mode(session, program)
        for codec in ('utf-16-le', 'utf-16-be'):
            test_utf16(session, program, codec)
        test_hard_ends(session, program)
        test_killed_during_save(session, program)
        test_killed_during_background_save(session, program)
        test_close_without_edits(session, program)
        test_closed_standard_descriptors(session, program)
        for codec in ('utf-16-le', 'utf-16-be'):
            test_utf16_without_mark(session, program, codec)
        with session.expecting_boxes():
            for kind in ('empty', 'garbage', 'another host', 'stale, read-only folder', 'dangling symlink', 'folder',
                         'fifo', 'symlink to a zero device'):
                test_lock_path(session, program, kind)
            test_record_missing_a_temporary(session, program)
            test_foreign_link_in_shared_folder(session, program)
            test_failed_rename_after_record(session, program)
            test_hung_save(session, program)
    return 0


if __name__ == '__main__':
    sys.exit(main())
