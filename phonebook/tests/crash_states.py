#!/usr/bin/python3
"""Power-cut test of Абонентник's saves: records real saves of the built program under strace,
enumerates the states a file system may leave on disk if the power fails at any point of each
save, and starts the real program on a copy of each state to see that it opens the old pair or
the new pair, both files byte for byte.

    crash_states.py PROGRAM [SAVE ...]

The persistence model, for a journaling file system that keeps a file's data and a folder's
entries apart until they are flushed (ext4, xfs, btrfs):

  prefix     the calls up to any point, all of them durable, as a killed process leaves them;
  data       at any point, the writes to each file since its last fsync/fdatasync dropped, cut
             short after half of their bytes, or left as zeros of the file's size; for each such
             file alone and for all of them together;
  names      at any point, each creation, rename, link, unlink or removal in a folder since that
             folder's last fsync lost alone, and all of them lost together (a later call that
             needs a lost one, such as the rename of a file whose creation was lost, does
             nothing then);
  early      at any point, a rename durable while the renamed file's unflushed data is not: the
             new name holds an empty file or half of the data.

States are told apart by what the folders hold; each distinct state is checked once. A state
passes when the program, started on a copy of it in a private virtual X server and ended with
SIGTERM without an edit, shows no message, exits cleanly without printing anything, and leaves
both files equal to the pair before the save (OLD) or the pair after it (NEW). Anything else is
MIXED (one file of each), LOST (a file that is neither, such as an empty or cut file), MESSAGE,
CRASH or HANG.

Exits with 77 (skipped) when Xvfb or strace is missing."""
import concurrent.futures
import hashlib
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts'))
from xsession import VirtualDisplay, wait_for  # noqa: E402
from Xlib import X  # noqa: E402
from Xlib.ext import xtest  # noqa: E402

SKIPPED = 77
PROGRAM_NAME = 'Абонентник'
NAME_PROMPT = 'Введите имя абонента'
NUMBER_PROMPT = 'Введите номер абоенета'
ADD_BUTTON = (192 + 60, 80 + 20)     # Command1 at 2880, 1200 twips
DELETE_BUTTON = (192 + 64, 272 + 20)  # Command2 at 2880, 4080 twips
NAME_BOX = (8 + 80, 88 + 9)          # Text1 at 120, 1320 twips
FIRST_NAME = (96 + 40, 136 + 8)      # the first row of List1 at 1440, 2040 twips
WORKERS = 8
SHOWN_FAILURES = 6  # per save; the rest are counted
LOCK_NAME = '.abonentnik.lock'
TRACED = 'open,openat,creat,write,pwrite64,writev,ftruncate,fsync,fdatasync,rename,renameat,renameat2,' \
         'unlink,unlinkat,link,linkat,mkdir,mkdirat,rmdir,fchmod,close'
RECORD_MARK = '.abonentnik-commit'  # the older fixed name, and the start of each record's own name


def cp1251_lines(lines):
    return b''.join(line.encode('cp1251') + b'\r\n' for line in lines)


def utf8_lines(lines):
    return b'\xef\xbb\xbf' + b''.join(line.encode('utf-8') + b'\r\n' for line in lines)


# --- The books a save starts from, as folders relative to the program's folder -----------------

class Layout:
    """A program folder: the program, its `base` (a folder, or a link to one) and the data files,
    each a file or a relative link. `folders` are the folders whose entries a save may change."""

    def __init__(self, names, numbers, linked=False):
        self.names, self.numbers, self.linked = names, numbers, linked
        self.folders = ['store/deep/base', 'store/deep/names'] if linked else ['base']

    def skeleton(self, root, program):
        """The program and the folders, with base a link to a folder two levels down when linked."""
        try:
            os.link(program, os.path.join(root, PROGRAM_NAME))
        except OSError:
            shutil.copy2(program, os.path.join(root, PROGRAM_NAME))
        for folder in self.folders:
            os.makedirs(os.path.join(root, folder))
        if self.linked:
            os.symlink('store/deep/base', os.path.join(root, 'base'))

    def build(self, root, program):
        self.skeleton(root, program)
        if self.linked:
            # ab.dll a link to a file beside the folder base leads to.
            write(os.path.join(root, 'store/deep/names/ab.dll'), self.names)
            os.symlink('../names/ab.dll', os.path.join(root, 'store/deep/base/ab.dll'))
        else:
            write(os.path.join(root, 'base/ab.dll'), self.names)
        write(os.path.join(root, 'base/tel.dll'), self.numbers)


def write(path, data):
    with open(path, 'wb') as f:
        f.write(data)


def read(path):
    try:
        with open(path, 'rb') as f:
            return f.read()
    except OSError as error:
        return 'unreadable: %s' % error.strerror


def pair_of(root):
    return read(os.path.join(root, 'base/ab.dll')), read(os.path.join(root, 'base/tel.dll'))


def records_in(root):
    """The commit records the book's folder holds."""
    return [name for name in os.listdir(os.path.join(root, 'base')) if name.startswith(RECORD_MARK)]


def snapshot(root, layout):
    """What the save's folders hold: name -> ('file', bytes) or ('link', text) or ('folder', None)."""
    found = {}
    for folder in layout.folders:
        for name in os.listdir(os.path.join(root, folder)):
            path = os.path.join(root, folder, name)
            key = folder + '/' + name
            if name == LOCK_NAME:
                continue
            if os.path.islink(path):
                found[key] = ('link', os.readlink(path))
            elif os.path.isdir(path):
                found[key] = ('folder', None)
            else:
                found[key] = ('file', read(path))
    return found


# --- Running the program ------------------------------------------------------------------------

def program_env(session):
    return session.environment(LC_ALL='C.UTF-8', ASAN_OPTIONS='detect_leaks=0')


def windows(session, pid):
    return session.windows_of(pid)


def wait_shown(session, pid, process, timeout=30):
    found = wait_for(lambda: windows(session, pid) or process.poll() is not None, timeout=timeout, step=0.02)
    return bool(found) and process.poll() is None


def traced_window(session, tracer, timeout=60):
    """The window of the program strace runs, the only program on the recording's display, and
    the program's process id from it; (None, None) when none appears."""
    pid_atom = session.x.intern_atom('_NET_WM_PID')

    def find():
        if tracer.poll() is not None:
            return True
        for window in session.x.screen().root.query_tree().children:
            try:
                shown = window.get_attributes().map_state == X.IsViewable
                prop = window.get_full_property(pid_atom, 0) if shown else None
            except Exception:  # a window may vanish while we look
                continue
            if prop and session.title(window) == PROGRAM_NAME + ' ':
                return window, prop.value[0]
        return None
    found = wait_for(find, timeout=timeout, step=0.02)
    return found if isinstance(found, tuple) else (None, None)


def type_character(session, character):
    """Types one character through a spare key code mapped to its Unicode key symbol."""
    code = 250
    session.x.change_keyboard_mapping(code, [(0x1000000 + ord(character),) * 4])
    session.x.sync()
    time.sleep(0.2)
    xtest.fake_input(session.x, X.KeyPress, code)
    xtest.fake_input(session.x, X.KeyRelease, code)
    session.x.sync()
    time.sleep(0.1)


def record(session, program, save, work, attempt=0):
    """Runs one save of the real program under strace; its calls, and the book before and after."""
    layout, act, expected = save['layout'], save['act'], save['new']
    root = os.path.join(work, 'record-%s-%d' % (save['name'], attempt))
    os.mkdir(root)
    layout.build(root, program)
    if save.get('prepare'):
        save['prepare'](session, program, root)
    before = snapshot(root, layout)
    old = pair_of(root)
    log = root + '.strace'
    tracer = subprocess.Popen(['strace', '-f', '-qq', '-o', log, '-e', 'trace=' + TRACED, '-X', 'raw', '-xx',
                               '-s', '1000000', os.path.join(root, PROGRAM_NAME)], cwd=root,
                              env=program_env(session), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    window, pid = traced_window(session, tracer)
    if not window:
        give_up(tracer, pid)
        raise Unrecorded('the traced program showed no window')
    time.sleep(0.5)
    act(session, window)
    if act is not close_after_delete:
        assert wait_for(lambda: pair_of(root) == expected and not records_in(root), timeout=20), \
            'the save did not happen'
        time.sleep(0.3)
        os.kill(pid, signal.SIGTERM)  # nothing left unsaved: the end writes nothing
    out, err = tracer.communicate(timeout=60)
    assert tracer.returncode == 0, 'the traced program ended with %d: %r' % (tracer.returncode, err)
    after = pair_of(root)
    assert after == expected, 'the save left %r' % (after,)
    return parse_trace(log, root, layout), before, old, after


class Unrecorded(Exception):
    """A recording that did not get as far as its save, such as a start that showed no window."""


def give_up(tracer, pid):
    """Ends strace and the program it runs, which would otherwise go on without it."""
    for process in filter(None, (pid, tracer.pid)):
        try:
            os.kill(process, signal.SIGKILL)
        except ProcessLookupError:
            pass
    tracer.communicate(timeout=30)


def record_retrying(session, program, save, work, attempts=3):
    """Records a save, starting again in a fresh folder when the program did not get to it."""
    for attempt in range(attempts):
        try:
            return record(session, program, save, work, attempt)
        except Unrecorded as error:
            print('note: %s, recording again: %s' % (save['name'], error))
    raise AssertionError('%s could not be recorded in %d attempts' % (save['name'], attempts))


def add(session, window):
    session.click(window, ADD_BUTTON)


def nothing(session, window):
    pass


def close_after_delete(session, window):
    session.click(window, FIRST_NAME)
    session.click(window, DELETE_BUTTON)
    session.close(window)


def add_outside_cp1251(session, window):
    session.click(window, NAME_BOX)
    type_character(session, 'Ω')
    session.click(window, ADD_BUTTON)


def half_done_commit(session, program, root):
    """A background save of an add killed between its two renames: strace kills the program as its
    save thread starts its second rename (ab.dll's is the first; the record is created under its
    own name, not renamed)."""
    tracer = subprocess.Popen(['strace', '-f', '-qq', '-o', '/dev/null', '-e', 'trace=renameat',
                               '-e', 'inject=renameat:signal=SIGKILL:when=2', os.path.join(root, PROGRAM_NAME)],
                              cwd=root, env=program_env(session), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    window, pid = traced_window(session, tracer)
    if not window:
        give_up(tracer, pid)
        raise Unrecorded('the program to be killed showed no window')
    time.sleep(0.5)
    session.click(window, ADD_BUTTON)
    tracer.communicate(timeout=30)
    assert records_in(root), 'no half-done save was left'


def older_record_moved(session, program, root):
    """A save cut between its two renames in another program folder, its record rewritten as the
    older version wrote it (each file by absolute path, device and inode), then its base moved
    into this one: the paths name a folder that is gone."""
    before = root + '-before-move'
    os.mkdir(before)
    Layout(*map(cp1251_lines, (OLD_NAMES, OLD_NUMBERS))).build(before, program)
    half_done_commit(session, program, before)
    base = os.path.join(before, 'base')
    [name] = records_in(before)
    steps = []
    for line in read(os.path.join(base, name)).split(b'\n')[1:3]:
        temporary, target, size, _ = (urllib.parse.unquote_to_bytes(field) for field in line.split(b'\t'))
        temporary, target = os.path.join(base.encode(), temporary), os.path.join(base.encode(), target)
        status = os.stat(temporary if os.path.exists(temporary) else target)  # a rename keeps the inode
        steps.append(b'\t'.join([urllib.parse.quote_from_bytes(temporary, safe='').encode(),
                                 urllib.parse.quote_from_bytes(target, safe='').encode(), size,
                                 str(status.st_dev).encode(), str(status.st_ino).encode()]))
    write(os.path.join(base, RECORD_MARK), b'abonentnik commit 2\n' + b'\n'.join(steps) + b'\nend\n')
    os.unlink(os.path.join(base, name))
    shutil.rmtree(os.path.join(root, 'base'))
    os.rename(base, os.path.join(root, 'base'))
    shutil.rmtree(before)


OLD_NAMES = ['Иван', 'Пётр']
OLD_NUMBERS = ['111', '222']
ADDED = (cp1251_lines(OLD_NAMES + [NAME_PROMPT]), cp1251_lines(OLD_NUMBERS + [NUMBER_PROMPT]))
SAVES = [
    {'name': 'background-add', 'layout': Layout(*map(cp1251_lines, (OLD_NAMES, OLD_NUMBERS))), 'act': add,
     'new': ADDED},
    {'name': 'close-delete', 'layout': Layout(*map(cp1251_lines, (OLD_NAMES, OLD_NUMBERS))),
     'act': close_after_delete, 'new': (cp1251_lines(OLD_NAMES[1:]), cp1251_lines(OLD_NUMBERS[1:]))},
    {'name': 'cp1251-to-utf8', 'layout': Layout(*map(cp1251_lines, (OLD_NAMES, OLD_NUMBERS))),
     'act': add_outside_cp1251, 'new': (utf8_lines(OLD_NAMES + ['Ω']), cp1251_lines(OLD_NUMBERS + [NUMBER_PROMPT]))},
    {'name': 'finish-at-start', 'layout': Layout(*map(cp1251_lines, (OLD_NAMES, OLD_NUMBERS))), 'act': nothing,
     'prepare': half_done_commit, 'new': ADDED, 'old': (cp1251_lines(OLD_NAMES), cp1251_lines(OLD_NUMBERS))},
    {'name': 'older-record-moved', 'layout': Layout(*map(cp1251_lines, (OLD_NAMES, OLD_NUMBERS))), 'act': nothing,
     'prepare': older_record_moved, 'new': ADDED, 'old': (cp1251_lines(OLD_NAMES), cp1251_lines(OLD_NUMBERS))},
    {'name': 'linked-folder', 'layout': Layout(*map(cp1251_lines, (OLD_NAMES, OLD_NUMBERS)), linked=True),
     'act': add, 'new': ADDED},
]


# --- Reading the trace --------------------------------------------------------------------------

CALL = re.compile(r'^(\d+) +(\w+)\((.*)\) += (-?\d+|0x[0-9a-f]+|\?)')
O_CREAT, O_TRUNC, O_DIRECTORY, O_PATH, O_ACCMODE = 0o100, 0o1000, 0o200000, 0o10000000, 3
AT_FDCWD = -100


def arguments(text):
    """Splits a call's arguments: strings (as bytes) and numbers."""
    found = []
    for match in re.finditer(r'"((?:\\x[0-9a-f]{2})*)"(\.\.\.)?|(-?0x[0-9a-f]+|-?\d+)|(\[.*?\])', text):
        if match.group(1) is not None:
            found.append(bytes.fromhex(match.group(1).replace('\\x', '')))
        elif match.group(3) is not None:
            number = match.group(3)
            found.append(int(number, 16) if 'x' in number else int(number, 8) if number.startswith('0')
                         and len(number) > 1 else int(number))
        else:
            found.append(match.group(4))
    return found


def joined_lines(log):
    """The trace's calls one a line, each unfinished call joined to its resumption."""
    pending = {}
    with open(log, 'rb') as f:
        for raw in f:
            line = raw.decode('ascii', 'replace').rstrip('\n')
            pid = line.split(' ', 1)[0]
            if line.endswith('<unfinished ...>'):
                pending[pid] = line[:-len('<unfinished ...>')].rstrip()
            elif '<... ' in line and 'resumed>' in line:
                yield pending.pop(pid, '') + line.split('resumed>', 1)[1]
            else:
                yield line


def parse_trace(log, root, layout):
    """The calls that touch the save's folders, as operations on names relative to the program's
    folder: ('create', name), ('write', name, offset, bytes), ('truncate', name, size),
    ('sync', name), ('syncfolder', folder), ('rename', from, to), ('link', from, to),
    ('unlink', name), ('mkdir', name), ('rmdir', name)."""
    real_root = os.path.realpath(root)
    folders = {os.path.realpath(os.path.join(root, folder)): folder for folder in layout.folders}
    opened_as = {}  # fd -> the path it was opened by, for the calls relative to it

    def full_path(folder_fd, path):
        """The path a call names, relative to the folder of `folder_fd` or to the working folder."""
        path = os.fsdecode(path)
        if os.path.isabs(path):
            return path
        base = real_root if folder_fd == AT_FDCWD else opened_as.get(folder_fd)
        return os.path.join(base, path) if base else None

    def name_of(path):
        if path is None:
            return None
        if os.path.realpath(path) in folders:  # a folder itself, also as "." or ".."
            return folders[os.path.realpath(path)]
        real = os.path.realpath(os.path.dirname(path))
        if real in folders and os.path.basename(path) not in (LOCK_NAME, '.', '..'):
            return folders[real] + '/' + os.path.basename(path)
        return None

    def named(call, args, first):
        """The path of the call's argument at `first`, after its folder descriptor for an *at call."""
        if call.endswith('at') or call == 'renameat2':
            return full_path(args[first], args[first + 1])
        return full_path(AT_FDCWD, [a for a in args if isinstance(a, bytes)][first // 2])

    operations = []
    files = {}  # (pid group, fd) -> name; the program's threads share descriptors
    offsets = {}
    for line in joined_lines(log):
        match = CALL.match(line)
        if not match:
            continue
        call, args, result = match.group(2), arguments(match.group(3)), match.group(4)
        failed = result.startswith('-') or result == '?'
        if call in ('open', 'openat', 'creat') and not failed:
            path = named(call, args, 0)
            flags = args[2] if call == 'openat' else args[1] if call == 'open' else 0o1101
            name = name_of(path)
            fd = int(result, 0)
            files.pop(fd, None)
            opened_as[fd] = path
            if name is None or flags & O_PATH:
                continue
            if flags & O_DIRECTORY:
                files[fd] = ('folder', name)
                continue
            files[fd] = ('file', name)
            offsets[fd] = 0
            if flags & O_CREAT:
                operations.append(('create', name))
            if flags & O_TRUNC:
                operations.append(('truncate', name, 0))
        elif call == 'close' and not failed:
            files.pop(args[0], None)
            opened_as.pop(args[0], None)
        elif call in ('write', 'pwrite64') and not failed and files.get(args[0], ('',))[0] == 'file':
            data = args[1][:int(result)]
            offset = args[3] if call == 'pwrite64' else offsets[args[0]]
            if call == 'write':
                offsets[args[0]] += len(data)
            operations.append(('write', files[args[0]][1], offset, data))
        elif call == 'writev' and files.get(args[0], ('',))[0] == 'file':
            raise AssertionError('writev is not modelled: %s' % line)
        elif call == 'ftruncate' and not failed and args[0] in files:
            operations.append(('truncate', files[args[0]][1], args[1]))
        elif call in ('fsync', 'fdatasync') and not failed and args[0] in files:
            kind, name = files[args[0]]
            operations.append(('syncfolder' if kind == 'folder' else 'sync', name))
        elif call in ('rename', 'renameat', 'renameat2', 'link', 'linkat') and not failed:
            source, target = name_of(named(call, args, 0)), name_of(named(call, args, 2))
            if source and target:
                operations.append(('link' if call.startswith('link') else 'rename', source, target))
            elif source or target:
                raise AssertionError('a rename into or out of the save\'s folders: %s' % line)
        elif call in ('unlink', 'unlinkat', 'rmdir', 'mkdir', 'mkdirat') and not failed:
            name = name_of(named(call, args, 0))
            if name:
                removes_folder = call == 'rmdir' or (call == 'unlinkat' and args[-1] & 0x200)
                operations.append(('rmdir' if removes_folder else 'mkdir' if call.startswith('mkdir')
                                   else 'unlink', name))
    return operations


# --- Enumerating crash states -------------------------------------------------------------------

class Disk:
    """Folders as the program sees them: names -> inode numbers, inodes -> contents."""

    def __init__(self, before):
        self.entries, self.inodes, self.kinds = {}, {}, {}
        for name, (kind, value) in before.items():
            inode = len(self.inodes)
            self.entries[name] = inode
            self.inodes[inode] = bytearray(value) if kind == 'file' else value
            self.kinds[inode] = kind

    def copy(self):
        other = Disk({})
        other.entries, other.kinds = dict(self.entries), dict(self.kinds)
        other.inodes = {i: bytearray(v) if isinstance(v, bytearray) else v for i, v in self.inodes.items()}
        return other

    def apply(self, operation):
        kind, name = operation[0], operation[1]
        if kind == 'create':
            if name not in self.entries:
                inode = max(self.inodes, default=-1) + 1
                self.entries[name], self.inodes[inode], self.kinds[inode] = inode, bytearray(), 'file'
        elif kind == 'mkdir':
            inode = max(self.inodes, default=-1) + 1
            self.entries[name], self.inodes[inode], self.kinds[inode] = inode, None, 'folder'
        elif kind == 'write' and name in self.entries:
            data, offset = self.inodes[self.entries[name]], operation[2]
            if len(data) < offset:
                data.extend(bytes(offset - len(data)))
            data[offset:offset + len(operation[3])] = operation[3]
        elif kind == 'truncate' and name in self.entries:
            data = self.inodes[self.entries[name]]
            del data[operation[2]:]
            data.extend(bytes(operation[2] - len(data)))
        elif kind in ('rename', 'link') and name in self.entries:
            self.entries[operation[2]] = self.entries[name]
            if kind == 'rename' and operation[2] != name:
                del self.entries[name]
        elif kind in ('unlink', 'rmdir'):
            self.entries.pop(name, None)

    def state(self):
        """What the folders hold, as snapshot() gives it."""
        return {name: (self.kinds[inode], bytes(self.inodes[inode]) if self.kinds[inode] == 'file'
                       else self.inodes[inode]) for name, inode in self.entries.items()}


NAME_CALLS = ('create', 'rename', 'link', 'unlink', 'mkdir', 'rmdir')


def folder_of(name):
    return name.rsplit('/', 1)[0]


def crash_states(operations, before):
    """Every state of the model at every point, as (kind, point, description, state)."""
    for point in range(len(operations) + 1):
        done = operations[:point]
        yield 'prefix', point, 'all durable', replay(before, done)
        # Calls on names since their folder's last flush, and the data since each file's last flush.
        unsynced_names, synced_folders = [], set()
        for index in range(point - 1, -1, -1):
            operation = done[index]
            kind = operation[0]
            if kind == 'syncfolder':
                synced_folders.add(operation[1])
            elif kind in NAME_CALLS and not ({folder_of(n) for n in operation[1:3] if isinstance(n, str)}
                                             <= synced_folders):
                unsynced_names.append(index)
        unsynced_data = unflushed_writes(done)
        for index in unsynced_names:
            yield 'names', point, 'lost: %s' % describe(done[index]), replay(before, done, lost={index})
        if len(unsynced_names) > 1:
            yield 'names', point, 'all lost', replay(before, done, lost=set(unsynced_names))
        for how in ('dropped', 'cut', 'zeros'):
            for indices in unsynced_data.values():
                yield 'data', point, '%s: %s' % (how, describe(done[indices[0]])), \
                    replay(before, done, data=(set(indices), how))
            if len(unsynced_data) > 1:
                every = set().union(*unsynced_data.values())
                yield 'data', point, '%s: every file' % how, replay(before, done, data=(every, how))
        for index, operation in enumerate(done):
            if operation[0] == 'rename':
                for indices in unsynced_data.values():
                    if writes_reach(done, indices, index):
                        for how in ('dropped', 'cut'):
                            yield 'early', point, '%s persisted before its data (%s)' % (describe(operation), how), \
                                replay(before, done, data=(set(indices), how))


def unflushed_writes(done):
    """For each file written, the indices of its writes since its last flush, following renames:
    a file is one chain of names from its creation through its renames."""
    chains = {}   # name -> chain id
    pending = {}  # chain id -> indices
    next_chain = 0
    for index, operation in enumerate(done):
        kind = operation[0]
        if kind == 'create' or (kind in ('write', 'truncate') and operation[1] not in chains):
            chains[operation[1]] = next_chain
            next_chain += 1
        if kind in ('write', 'truncate'):
            pending.setdefault(chains[operation[1]], []).append(index)
        elif kind == 'sync' and operation[1] in chains:
            pending.pop(chains[operation[1]], None)
        elif kind == 'rename' and operation[1] in chains:
            chains[operation[2]] = chains.pop(operation[1])
        elif kind == 'unlink':
            chains.pop(operation[1], None)
    return {chain: indices for chain, indices in pending.items() if indices}


def writes_reach(done, indices, rename_index):
    """Whether the writes at `indices` went to the file a rename at `rename_index` moves."""
    name = done[indices[0]][1]
    for index in range(indices[0], rename_index):
        if done[index][0] == 'rename' and done[index][1] == name:
            name = done[index][2]
    return done[rename_index][1] == name and indices[0] < rename_index


def replay(before, done, lost=frozenset(), data=None):
    """The state the calls leave, skipping the lost ones, with the writes of `data` changed."""
    disk = Disk(before)
    changed, how = data if data else (set(), None)
    written = {}
    for index, operation in enumerate(done):
        if index in lost:
            continue
        if index in changed:
            name = operation[1]
            if operation[0] == 'write':
                written.setdefault(name, []).append(operation)
            continue
        if operation[0] == 'rename' and operation[1] in written:
            written[operation[2]] = written.pop(operation[1])
        disk.apply(operation)
    for name, writes in written.items():
        if name not in disk.entries or how == 'dropped':
            continue
        data_bytes = disk.inodes[disk.entries[name]]
        size = max(max(w[2] + len(w[3]) for w in writes), len(data_bytes))
        if how == 'zeros':
            data_bytes[:] = bytes(size)
        elif how == 'cut':
            budget = sum(len(w[3]) for w in writes) // 2
            for w in writes:
                piece = w[3][:budget]
                budget -= len(piece)
                if piece:
                    disk.apply(('write', name, w[2], piece))
    return disk.state()


def describe(operation):
    kind = operation[0]
    if kind in ('rename', 'link'):
        return '%s %s -> %s' % (kind, short(operation[1]), short(operation[2]))
    if kind == 'write':
        return 'write %s @%d +%d' % (short(operation[1]), operation[2], len(operation[3]))
    return '%s %s' % (kind, short(operation[1]))


def short(name):
    return re.sub(r'(\.abonentnik-(?:commit-)?)(?!commit$)\w{6}$', r'\1XXXXXX', name)


def state_key(state):
    digest = hashlib.sha256()
    for name in sorted(state):
        kind, value = state[name]
        digest.update(repr((short(name), kind, value if kind != 'file' else hashlib.sha256(value).digest())).encode())
    return digest.hexdigest()


# --- Checking a state with the real program -----------------------------------------------------

local = threading.local()
displays = []


def session_of_thread():
    if not hasattr(local, 'session'):
        local.session = VirtualDisplay('800x600', boxes_expected=True).__enter__()  # notices by design
        displays.append(local.session)
    return local.session


def materialize(root, layout, state, program):
    """A program folder holding a state: the program, the links that lead to the folders, and
    every entry of the state."""
    layout.skeleton(root, program)
    for name, (kind, value) in state.items():
        path = os.path.join(root, name)
        if kind == 'file':
            write(path, value)
        elif kind == 'link':
            os.symlink(value, path)
        else:
            os.makedirs(path, exist_ok=True)


def check(program, layout, state, old, new, work):
    """Starts the program on a copy of a state and ends it without an edit; the verdict."""
    session = session_of_thread()
    root = tempfile.mkdtemp(prefix='state-', dir=work)
    materialize(root, layout, state, program)
    process = subprocess.Popen([os.path.join(root, PROGRAM_NAME)], cwd=root, env=program_env(session),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        if not wait_shown(session, process.pid, process, timeout=20):
            process.kill()
            out, err = process.communicate()
            return 'CRASH' if process.returncode != -signal.SIGKILL else 'HANG', err.decode(errors='replace')[-300:]
        time.sleep(0.4)  # a message about the files is shown right after the window
        shown = windows(session, process.pid)
        process.send_signal(signal.SIGTERM)
        try:
            out, err = process.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
            return 'HANG', 'did not end after SIGTERM'
        if process.returncode != 0 or out or err:
            return 'CRASH', 'exit %d, %r' % (process.returncode, (out + err)[-300:])
        after = pair_of(root)
        told = ' and a message box at start' if len(shown) > 1 else ''
        if after in (old, new):
            return ('MESSAGE', told.replace(' and ', '', 1)) if told else ('OLD' if after == old else 'NEW', '')
        if after[0] in (old[0], new[0]) and after[1] in (old[1], new[1]):
            return 'MIXED', ('names %s, numbers %s' % ('new' if after[0] == new[0] else 'old',
                                                       'new' if after[1] == new[1] else 'old')) + told
        return 'LOST', 'names %r, numbers %r%s' % (after[0][:40], after[1][:40], told)
    finally:
        shutil.rmtree(root, ignore_errors=True)


def explore(program, save, operations, before, old, new, work, pool):
    """Enumerates, deduplicates and checks the states of one recorded save; the failures."""
    distinct, per_kind, fresh_per_kind = {}, {}, {}
    for kind, point, description, state in crash_states(operations, before):
        per_kind[kind] = per_kind.get(kind, 0) + 1
        key = state_key(state)
        if key not in distinct:
            distinct[key] = (kind, point, description, state)
            fresh_per_kind[kind] = fresh_per_kind.get(kind, 0) + 1
    futures = {key: pool.submit(check, program, save['layout'], value[3], old, new, work)
               for key, value in distinct.items()}
    verdicts = {}
    failures = []
    for key, future in futures.items():
        verdict, detail = future.result()
        verdicts[verdict] = verdicts.get(verdict, 0) + 1
        if verdict not in ('OLD', 'NEW'):
            kind, point, description, _ = distinct[key]
            failures.append('%s after call %d of %d (%s, %s): %s %s'
                            % (verdict, point, len(operations), kind, description,
                               describe(operations[point - 1]) if point else 'before any call', detail))
    print('%s: %d calls on the book\'s folders, %d distinct states (%s; new per kind: %s); %s'
          % (save['name'], len(operations), len(distinct),
             ', '.join('%s %d' % item for item in per_kind.items()),
             ', '.join('%s %d' % item for item in fresh_per_kind.items()),
             ', '.join('%s %d' % item for item in sorted(verdicts.items()))))
    sys.stdout.flush()
    return failures


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    program = os.path.abspath(sys.argv[1])
    wanted = sys.argv[2:]
    for tool in ('Xvfb', 'strace'):
        if not shutil.which(tool):
            print('SKIP: %s is not installed, the crash states cannot be recorded or checked' % tool)
            return SKIPPED
    work = tempfile.mkdtemp(prefix='crash-states-')
    # Every state's folder links the program from the work folder. A copy made while other
    # threads start programs may be held open for writing by one of their forks, and its own
    # start then fails with ETXTBSY (the build and the work folder on different file systems).
    shutil.copy2(program, os.path.join(work, PROGRAM_NAME))
    program = os.path.join(work, PROGRAM_NAME)
    failures = []
    began = time.monotonic()
    try:
        with VirtualDisplay('800x600', boxes_expected=True) as session, \
                concurrent.futures.ThreadPoolExecutor(max_workers=WORKERS) as pool:
            for save in SAVES:
                if wanted and save['name'] not in wanted:
                    continue
                operations, before, old, new = record_retrying(session, program, save, work)
                old = save.get('old', old)
                found = explore(program, save, operations, before, old, new, work, pool)
                for failure in found[:SHOWN_FAILURES]:
                    print('FAIL: %s: %s' % (save['name'], failure))
                if len(found) > SHOWN_FAILURES:
                    print('FAIL: %s: %d more failing states' % (save['name'], len(found) - SHOWN_FAILURES))
                failures += found
    finally:
        for display in displays:
            display.__exit__(None, None, None)
        shutil.rmtree(work, ignore_errors=True)
    print('%s: %d failing states, %.0f s' % ('FAIL' if failures else 'PASS', len(failures), time.monotonic() - began))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
