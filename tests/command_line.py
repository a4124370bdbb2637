#!/usr/bin/python3
"""Runs every built program with --help, --version and an unknown option, headless, and checks
what each prints and its exit code; no answer needs a display, Qt's own options given beside them
must be taken by Qt, and short options combine. Under a single-byte locale (ru_RU.CP1251) the
answers come in its character set, and under each locale of a table the message of output that
cannot be written names the system's reason in the locale's language and character set; output that cannot be written (a full disk, a closed stdout),
and a display that cannot be opened, end with exit code 1 and one Russian line. Each program also
runs under its ASCII id (a link beside it), which is then its process name.
   Usage: command_line.py BIN_DIR VERSION"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'scripts'))
from locales import compile_locale  # noqa: E402
from programs import PROGRAMS  # noqa: E402


def run(path, *args, env, encoding='utf-8'):
    done = subprocess.run([path, *args], env=env, capture_output=True, timeout=30)
    return done.returncode, done.stdout.decode(encoding), done.stderr.decode(encoding)


def cp1251_problems(path, program, version, env, locpath):
    """The answers in code page 1251, each character the page lacks (the "²" of A·x²) as "?";
    an argument typed in that page is named back in it."""
    found = []
    cp1251 = dict(env, LOCPATH=locpath, LC_ALL='ru_RU.CP1251')
    code, out, err = run(path, '--version', env=cp1251, encoding='cp1251')
    if (code, out, err) != (0, '%s %s\n' % (program.name, version), ''):
        found.append('CP1251 --version: exit %d, stdout %r, stderr %r' % (code, out, err))
    _, utf8_help, _ = run(path, '--help', env=env)
    done = subprocess.run([path, '--help'], env=cp1251, capture_output=True, timeout=30)
    if done.returncode != 0 or done.stdout != utf8_help.encode('cp1251', errors='replace'):
        found.append('CP1251 --help: exit %d, stdout %r' % (done.returncode, done.stdout[:80]))
    done = subprocess.run([path, '-ж'.encode('cp1251')], env=cp1251, capture_output=True, timeout=30)
    if done.returncode != 1 or 'Неизвестный параметр «-ж»'.encode('cp1251') not in done.stderr:
        found.append('CP1251 -ж: exit %d, stderr %r' % (done.returncode, done.stderr))
    return found


def no_display_problems(path, program, env):
    """Where no display can be opened, the program says why in one Russian line and ends with
    exit code 1: no abort, no core, no English advice to reinstall."""
    found = []
    bare = {k: v for k, v in env.items()
            if k not in ('QT_QPA_PLATFORM', 'DISPLAY', 'WAYLAND_DISPLAY', 'XDG_SESSION_TYPE')}
    free_display = next(':%d' % n for n in range(4711, 4800) if not os.path.exists('/tmp/.X11-unix/X%d' % n))
    for where, cause in ((bare, 'переменная DISPLAY не задана'),
                         (dict(bare, DISPLAY=free_display), 'не удалось подключиться к X-серверу «%s»' % free_display),
                         (dict(bare, QT_QPA_PLATFORM='no-such-platform'), 'платформа Qt «no-such-platform» не установлена')):
        code, out, err = run(path, env=where)
        expected = '%s: нет графического экрана: %s.\n' % (program.name, cause)
        if (code, out, err) != (1, '', expected):
            found.append('no display: exit %d, stdout %r, stderr %r, wanted %r' % (code, out, err, expected))
    code, out, err = run(path, '-display', free_display, env=dict(bare, DISPLAY=':0'))
    if code != 1 or ('«%s»' % free_display) not in err:
        found.append('-display %s: exit %d, stderr %r' % (free_display, code, err))
    return found


def full_disk_problems(path, program):
    """An answer that cannot be written (stdout on a full disk) is an error, not a success."""
    found = []
    with open('/dev/full', 'w') as full:
        for option in ('--help', '--version'):
            done = subprocess.run([path, option], stdout=full, stderr=subprocess.PIPE, timeout=30)
            err = done.stderr.decode()
            if done.returncode != 1 or not err.startswith('%s: не удалось вывести текст: ' % program.name):
                found.append('%s > /dev/full: exit %d, stderr %r' % (option, done.returncode, err))
    return found


# The locales of the messages' table: its environment, and the character set it writes.
MESSAGE_LOCALES = (
    ('C.UTF-8', {'LC_ALL': 'C.UTF-8'}, 'utf-8'),
    ('ru_RU.UTF-8 by LANG alone', {'LANG': 'ru_RU.UTF-8'}, 'utf-8'),
    ('ru_RU.KOI8-R', {'LC_ALL': 'ru_RU.KOI8-R'}, 'koi8-r'),
    ('ru_RU.CP1251', {'LC_ALL': 'ru_RU.CP1251'}, 'cp1251'),
    ('KOI8-R letters, messages of the C locale', {'LC_CTYPE': 'ru_RU.KOI8-R', 'LC_MESSAGES': 'C'}, 'koi8-r'),
)


def system_reason(env, encoding):
    """What the C library says of a full disk under the environment's locale, as the system
    has it translated."""
    done = subprocess.run([sys.executable, '-c', 'import ctypes, errno, sys\n'
                           'libc = ctypes.CDLL(None)\n'
                           'libc.setlocale(6, b"")\n'
                           'libc.strerror.restype = ctypes.c_char_p\n'
                           'sys.stdout.buffer.write(libc.strerror(errno.ENOSPC))'],
                          env=env, capture_output=True, timeout=30, check=True)
    return done.stdout.decode(encoding)


def message_language_problems(path, program, locpath):
    """The message of an answer that cannot be written, reason and all, in the language and
    character set of the user's locale: LC_MESSAGES names the language, LC_CTYPE the set."""
    found = []
    bare = {k: v for k, v in os.environ.items() if not k.startswith('LC_') and k not in ('LANG', 'LANGUAGE')}
    with open('/dev/full', 'w') as full:
        for name, settings, encoding in MESSAGE_LOCALES:
            env = dict(bare, LOCPATH=locpath, QT_QPA_PLATFORM='offscreen', **settings)
            reason = system_reason(env, encoding)
            russian = env.get('LC_MESSAGES', env.get('LC_ALL', env.get('LANG'))).startswith('ru')
            if russian and not any('а' <= letter <= 'я' for letter in reason.lower()):
                print('SKIP %s, %s: the C library has no Russian messages here (%r)' % (program.name, name, reason))
                continue
            done = subprocess.run([path, '--help'], env=env, stdout=full, stderr=subprocess.PIPE, timeout=30)
            expected = ('%s: не удалось вывести текст: %s\n' % (program.name, reason)).encode(encoding, 'replace')
            if (done.returncode, done.stderr) != (1, expected):
                found.append('%s, --help > /dev/full: exit %d, stderr %r, wanted %r' % (
                    name, done.returncode, done.stderr.decode(encoding, 'replace'), expected.decode(encoding)))
    return found


def closed_descriptor_problems(path, program, version, env):
    """With a standard descriptor closed (`>&-` in a shell) the answer is as with one that cannot be
    written: output that cannot be written is an error with its message, never a success written into
    whatever the program opened meanwhile."""
    found = []
    cannot_write = '%s: не удалось вывести текст: Bad file descriptor\n' % program.name
    version_line = '%s %s\n' % (program.name, version)
    for name, option, closed, expected in (('--help >&-', '--help', 1, (1, '', cannot_write)),
                                           ('--version >&-', '--version', 1, (1, '', cannot_write)),
                                           ('--version <&-', '--version', 0, (0, version_line, '')),
                                           ('--version 2>&-', '--version', 2, (0, version_line, ''))):
        done = subprocess.run([path, option], env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=30,
                              preexec_fn=lambda: os.close(closed))
        answer = (done.returncode, done.stdout.decode(), done.stderr.decode())
        if answer != expected:
            found.append('%s: exit %d, stdout %r, stderr %r, wanted %r' % ((name,) + answer + (expected,)))
    return found


def problems(path, program, version, env):
    found = []
    # --help and --version answer before any display is opened, as in a terminal without one.
    no_display = {k: v for k, v in env.items() if k not in ('QT_QPA_PLATFORM', 'DISPLAY', 'WAYLAND_DISPLAY')}
    code, out, err = run(path, '--help', env=no_display)
    if code != 0 or err or not out.startswith('Использование: %s [параметры]\n' % program.id):
        found.append('--help: exit %d, stdout %r, stderr %r' % (code, out[:80], err))
    elif '--version' not in out or '-style' not in out:
        found.append('--help lists no --version or no Qt options: %r' % out)
    if program.name == 'Абонентник' and not ('ab.dll' in out and '~/.local/share/Абонентник/base' in out):
        found.append('--help does not name the data folder: %r' % out)
    for option in ('--version', '-v'):
        expected = '%s %s\n' % (program.name, version)
        code, out, err = run(path, option, env=no_display)
        if (code, out, err) != (0, expected, ''):
            found.append('%s: exit %d, stdout %r, stderr %r' % (option, code, out, err))
    # Errors are found before any display is needed, so without one they still say what is wrong.
    for option, what in (('--no-such-option', 'Неизвестный параметр «--no-such-option»'),
                         ('-no-such-option', 'Неизвестный параметр «-no-such-option»'),
                         ('-hx', 'Неизвестный параметр «-hx»'),
                         ('--help=foo', 'Параметр «--help» не принимает значения'),
                         ('--version=x', 'Параметр «--version» не принимает значения')):
        for where in (env, no_display):
            code, out, err = run(path, option, env=where)
            if code != 1 or out or what not in err:
                found.append('%s: exit %d, stdout %r, stderr %r' % (option, code, out, err))
    code, out, err = run(path, '-hv', env=no_display)
    if code != 0 or err or not out.startswith('Использование: '):
        found.append('-hv: exit %d, stdout %r, stderr %r' % (code, out[:80], err))
    # Qt takes its options out of the command line before the program reads it.
    qt_env = {k: v for k, v in env.items() if k != 'QT_QPA_PLATFORM'}
    code, out, err = run(path, '-platform', 'offscreen', '-style', 'Windows', '--version', env=qt_env)
    if (code, out) != (0, '%s %s\n' % (program.name, version)):
        found.append("with Qt's options: exit %d, stdout %r, stderr %r" % (code, out, err))
    return found + no_display_problems(path, program, env) + ascii_name_problems(path, program, version, env)


def ascii_name_problems(path, program, version, env):
    """The program started by its ASCII id, a link beside it: it answers the same, and its
    process name (what ps and pgrep -x match) is the id."""
    link = os.path.join(os.path.dirname(path), program.id)
    if os.path.realpath(link) != os.path.realpath(path):
        return ['%s is not a link to %s' % (link, program.name)]
    code, out, err = run(link, '--version', env=env)
    if (code, out, err) != (0, '%s %s\n' % (program.name, version), ''):
        return ['%s --version: exit %d, stdout %r, stderr %r' % (program.id, code, out, err)]
    process = subprocess.Popen([link], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:  # the name is set once the program has been loaded
        deadline = time.monotonic() + 10
        name = None
        while name != program.id and time.monotonic() < deadline and process.poll() is None:
            time.sleep(0.02)
            with open('/proc/%d/comm' % process.pid) as comm:
                name = comm.read().strip()
    finally:
        process.terminate()
        process.wait(10)
    return [] if name == program.id else ['started as %s, the process is named %r' % (program.id, name)]


def main():
    bin_dir, version = sys.argv[1:3]
    failures = 0
    with tempfile.TemporaryDirectory() as runtime, tempfile.TemporaryDirectory() as locales, \
            tempfile.TemporaryDirectory() as home:
        os.chmod(runtime, 0o700)
        # A program started for its process name opens its window: its place and the phone book's
        # files go to a home of the test's own.
        env = dict(os.environ, QT_QPA_PLATFORM='offscreen', LC_ALL='C.UTF-8', XDG_RUNTIME_DIR=runtime, HOME=home,
                   XDG_CONFIG_HOME=os.path.join(home, 'config'), XDG_DATA_HOME=os.path.join(home, 'data'))
        locpath = all(compile_locale(locales, name) for name in ('ru_RU.CP1251', 'ru_RU.KOI8-R', 'ru_RU.UTF-8')) \
            and locales
        if not locpath:
            print('SKIP the rows of Russian locales: localedef cannot build them (Debian package locales)')
        for program in PROGRAMS:
            path = os.path.join(bin_dir, program.name)
            found = ['missing']
            if os.path.exists(path):
                found = problems(path, program, version, env) + full_disk_problems(path, program)
                found += closed_descriptor_problems(path, program, version, env)
                if locpath:
                    found += cp1251_problems(path, program, version, env, locpath)
                    found += message_language_problems(path, program, locpath)
            print('%s %s%s' % ('FAIL' if found else 'PASS', program.name, ''.join('\n  ' + f for f in found)))
            failures += bool(found)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
