#!/usr/bin/python3
"""Runs every built program with --help, --version and an unknown option, headless, and checks
what each prints and its exit code; --help and --version need no display, and Qt's own options
given beside them must be taken by Qt.
   Usage: command_line.py BIN_DIR VERSION"""
import os
import subprocess
import sys
import tempfile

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
    for option in ('--no-such-option', '-no-such-option'):
        code, out, err = run(path, option, env=env)
        if code != 1 or out or 'no-such-option' not in err:
            found.append('%s: exit %d, stdout %r, stderr %r' % (option, code, out, err))
    # Qt takes its options out of the command line before the program reads it.
    qt_env = {k: v for k, v in env.items() if k != 'QT_QPA_PLATFORM'}
    code, out, err = run(path, '-platform', 'offscreen', '-style', 'Windows', '--version', env=qt_env)
    if (code, out) != (0, '%s %s\n' % (program.name, version)):
        found.append("with Qt's options: exit %d, stdout %r, stderr %r" % (code, out, err))
    return found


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
