#!/usr/bin/python3
"""Runs every built program with --help, --version and an unknown option, headless, and checks
what each prints and its exit code; no answer needs a display, Qt's own options given beside them
must be taken by Qt, and short options combine. Each program also runs under its ASCII id (a link
beside it), which is then its process name.
   Usage: command_line.py BIN_DIR VERSION"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'scripts'))
from programs import PROGRAMS  # noqa: E402


def run(path, *args, env):
    done = subprocess.run([path, *args], env=env, capture_output=True, timeout=30)
    return done.returncode, done.stdout.decode(), done.stderr.decode()


def problems(path, program, version, env):
    found = []
    # --help and --version answer before any display is opened, as in a terminal without one.
    no_display = {k: v for k, v in env.items() if k not in ('QT_QPA_PLATFORM', 'DISPLAY', 'WAYLAND_DISPLAY')}
    code, out, err = run(path, '--help', env=no_display)
    if code != 0 or err or not out.startswith('Использование: %s [параметры]\n' % program.name):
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
    return found + ascii_name_problems(path, program, version, env)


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
    with tempfile.TemporaryDirectory() as runtime:
        os.chmod(runtime, 0o700)
        env = dict(os.environ, QT_QPA_PLATFORM='offscreen', LC_ALL='C.UTF-8', XDG_RUNTIME_DIR=runtime)
        for program in PROGRAMS:
            path = os.path.join(bin_dir, program.name)
            found = problems(path, program, version, env) if os.path.exists(path) else ['missing']
            print('%s %s%s' % ('FAIL' if found else 'PASS', program.name, ''.join('\n  ' + f for f in found)))
            failures += bool(found)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
