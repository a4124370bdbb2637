#!/usr/bin/python3
"""Runs each program under a real screen reader, Orca, and checks what it speaks: in a private
virtual X server with openbox, a private session bus and accessibility bus, and speech-dispatcher
speaking with espeak-ng into ALSA's null device. Each row of CASES starts a program, presses keys
as a user does, and waits for Orca to speak the expected words (the `SPEECH OUTPUT:` lines of its
debug log). Skips (exit code 77) where Orca is not installed.   Usage: screen_reader.py BIN_DIR [PROGRAM...]

Orca refuses to start beside another Orca of the same user anywhere on the machine, and writes its
debug file only when its buffer fills or it exits. So it is started through a few lines that load
its launcher without that check and with the debug file written line by line, with its own home
and XDG folders; at the end it is terminated."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'scripts'))
from programs import PROGRAMS  # noqa: E402
from xsession import SessionBus, VirtualDisplay, stop, wait_for  # noqa: E402
from Xlib import X, XK, Xatom  # noqa: E402
from Xlib.ext import xtest  # noqa: E402

ORCA = '/usr/bin/orca'
ORCA_STARTS = 3  # attempts to start Orca, which under load may time out
QUIET = 2.5  # seconds after the last expected words in which they must not come again
SKIP = 77

# Loads Orca's launcher as a module, without its search for other Orcas of this user (another
# session's Orca is none of ours) and with its debug file line-buffered, then runs it.
LAUNCHER = '''
import builtins, sys
launcher = {"__name__": "orca_launcher", "__file__": sys.argv[1]}
launcher["open"] = lambda path, mode="r": builtins.open(path, mode, buffering=1)
exec(compile(open(sys.argv[1]).read(), sys.argv[1], "exec"), launcher)
launcher["otherOrcas"] = lambda: []
launcher["setProcessName"] = lambda name: None
sys.argv = sys.argv[1:]
sys.exit(launcher["main"]())
'''

SPEECHD_CONF = '''
DefaultModule espeak-ng
AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"
AudioOutputMethod "alsa"
AudioALSADevice "null"
DefaultLanguage "ru"
LogLevel 1
'''

# One row per program and action: the program, the keys pressed one after another once its window
# has been spoken ("shift+Tab" holds Shift), and the words Orca must then speak, in that order, the
# last of them once only.
CASES = [
    ('Арифмикон', ['2', 'Tab', 'space'], ['Сложение', 'Результат 2']),
    ('Арифмикон', ['3', '0', 'Tab'] + ['Tab'] * 6 + ['space'], ['Sin', 'синус угла в градусах', 'Результат 0.4999996']),
    ('Арифмикон', ['alt', 'Down', 'Right'], ['Настройка цвета', 'Цветовая схема', 'Синий']),
    ('Арифмикон', ['F10', 'Down'], ['Настройка цвета', 'Цветовая схема']),
    ('Арифмушка', ['3', 'Tab', 'Tab', 'space'], ['Разность', 'Результат 3']),
    ('Арифмушка', ['alt', 'Right', 'Down', 'Return'], ['Справка', 'О программе', 'Программа создана Ломтарским']),
    ('Абонентник', ['Tab', 'Tab', 'i', 'v', 'a', 'n', 'shift+Tab', 'shift+Tab', 'space'],
     ['Добавить', 'Добавлено: ivan']),
    ('Абонентник', ['Tab', 'Tab', 'i', 'v', 'a', 'n', 'shift+Tab', 'shift+Tab', 'space', 'Tab', 'Down', 'Tab',
                    'Tab', 'space'], ['Добавлено: ivan', 'ivan', 'Удалить', 'Удалено: ivan']),
    ('Решение', ['1', 'Tab', '0', 'Tab', '1', 'Tab', 'space'],
     ['РЕЗУЛЬТАТ', 'Корень X1 нет вещественных корней']),
    ('Решение', ['1', 'Tab', 'minus', '3', 'Tab', '2', 'Tab', 'space'], ['Корень X1 2, Корень X2 1']),
    ('Пробелица', ['a', 'space', 'b', 'Tab', 'Tab', 'space'], ['Считать', 'Число пробелов 2']),
    ('температура', ['Tab', 'Right'], ['Температура по Цельсию', 'Градусы Цельсия 1, Градусы Фаренгейта 33.8']),
    ('температура', ['Tab', 'Left', 'Left'], ['Градусы Цельсия -1, Градусы Фаренгейта 30.2',
                                              'Градусы Цельсия -2, Градусы Фаренгейта 28.4']),
    ('Вращать', ['space'], ['Первая цифра', 'Вторая цифра', 'Третья цифра']),
    ('часы', ['space'], ['Дата и время 2']),  # and no more than once: the refresh is not spoken
    ('Полиглотик', ['Tab', 'Down'], ['England', 'Выбранная страна England, Приветствие Hello, Programmer!']),
    ('Расписание', ['Down'], ['понедельник', 'Уроки математика, физика, информатика']),
    ('Начертайка', ['Tab'], ['Bold', 'полужирный шрифт']),
    ('привет', ['space'], ['Текст приветствия Привет']),
    # Flat review (keypad 7: to the line above, and read it) reads a value with its purpose. Last,
    # as Orca stays in flat review and then no longer speaks the next program's window.
    ('температура', ['Tab', 'Right', 'KP_Home'], ['Градусы Цельсия 1 Градусы Фаренгейта 33.8']),
]


class Orca:
    """Orca with its accessibility bus, speech-dispatcher and window manager, for as long as it is
    entered; `spoken()` is what it has spoken since the last `mark()`."""

    def __init__(self, session, bus, home):
        self.session, self.bus, self.home = session, bus, home
        self.log = os.path.join(home, 'orca-debug.log')
        self.processes = []
        self.offset = 0

    def environment(self, **extra):
        return self.session.environment(
            HOME=self.home, XDG_DATA_HOME=os.path.join(self.home, 'data'),
            XDG_CONFIG_HOME=os.path.join(self.home, 'config'), XDG_CACHE_HOME=os.path.join(self.home, 'cache'),
            XDG_RUNTIME_DIR=self.runtime, DBUS_SESSION_BUS_ADDRESS=self.bus.address,
            LC_ALL='C.UTF-8', LANG='C.UTF-8', NO_AT_BRIDGE='0', GTK_MODULES='', **extra)

    def __enter__(self):
        self.runtime = tempfile.mkdtemp(prefix='orca-run-', dir=self.home)
        os.chmod(self.runtime, 0o700)
        conf = os.path.join(self.home, 'config', 'speech-dispatcher')
        os.makedirs(conf)
        with open(os.path.join(conf, 'speechd.conf'), 'w') as out:
            out.write(SPEECHD_CONF)
        env = self.environment()
        self.start(['openbox'], env)
        self.start(['/usr/libexec/at-spi-bus-launcher', '--launch-immediately'], env)
        address = wait_for(lambda: self.a11y_address(env), timeout=20)
        if not address:
            raise RuntimeError('screen_reader: the accessibility bus did not come up')
        for attempt in range(1, ORCA_STARTS + 1):
            orca = self.start(['/usr/bin/python3', '-c', LAUNCHER, ORCA, '--debug-file=' + self.log, '--debug'], env)
            if wait_for(lambda: 'ORCA: Starting ATSPI registry.' in self.text() or orca.poll() is not None,
                        timeout=60) and orca.poll() is None:
                return self
            print('screen_reader: Orca did not start (attempt %d, exit code %s)' % (attempt, orca.poll()),
                  file=sys.stderr)
            stop(orca)
        raise RuntimeError('screen_reader: Orca did not start after %d attempts' % ORCA_STARTS)

    def __exit__(self, *exc):
        for process in reversed(self.processes):
            stop(process)

    def start(self, command, env):
        process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(process)
        return process

    @staticmethod
    def a11y_address(env):
        found = subprocess.run(['dbus-send', '--session', '--print-reply=literal', '--dest=org.a11y.Bus',
                                '/org/a11y/bus', 'org.a11y.Bus.GetAddress'], env=env, capture_output=True,
                               text=True, timeout=10)
        return found.stdout.strip() if found.returncode == 0 else None

    def text(self):
        try:
            with open(self.log, encoding='utf-8', errors='replace') as log:
                return log.read()
        except FileNotFoundError:
            return ''

    def mark(self):
        self.offset = len(self.text())

    def spoken(self):
        return [m.group(1) for m in re.finditer(r"SPEECH OUTPUT: '(.*?)' ?(?:[\[{].*)?$", self.text()[self.offset:],
                                                re.MULTILINE)]

    def wait_to_hear(self, words, timeout=15):
        """Waits until Orca has spoken every word, in order, since the mark; True if it did."""
        def heard():
            said = ' '.join(self.spoken())
            position = 0
            for word in words:
                position = said.find(word, position)
                if position < 0:
                    return False
                position += len(word)
            return True
        return bool(wait_for(heard, timeout=timeout, step=0.1))


def windows_of(session, pid):
    """The program's windows that the window manager lists (openbox reparents them into its frames)."""
    clients = session.x.screen().root.get_full_property(session.x.intern_atom('_NET_CLIENT_LIST'), Xatom.WINDOW)
    pid_atom = session.x.intern_atom('_NET_WM_PID')
    found = []
    for window in (session.x.create_resource_object('window', w) for w in (clients.value if clients else [])):
        try:
            prop = window.get_full_property(pid_atom, Xatom.CARDINAL)
        except Exception:  # a window may vanish while we look
            continue
        if prop and prop.value[0] == pid:
            found.append(window)
    return found


def press(session, keys):
    """Presses a key, or a key with modifiers held ("shift+Tab"), as the user's keyboard does."""
    codes = [session.x.keysym_to_keycode(XK.string_to_keysym(
        {'shift': 'Shift_L', 'ctrl': 'Control_L', 'alt': 'Alt_L'}.get(name, name))) for name in keys.split('+')]
    for code in codes:
        xtest.fake_input(session.x, X.KeyPress, code)
    for code in reversed(codes):
        xtest.fake_input(session.x, X.KeyRelease, code)
    session.x.sync()


def run_case(orca, program_dir, program, keys, words):
    """Runs one row; None when Orca spoke the words, else what went wrong."""
    process = subprocess.Popen([os.path.join(program_dir, program)], env=orca.environment(),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        orca.mark()
        windows = wait_for(lambda: windows_of(orca.session, process.pid))
        if not windows:
            return 'no window appeared'
        # The window's title is spoken once Orca has taken it in; only then do keys reach it.
        title = orca.session.title(windows[0]).strip()
        if not orca.wait_to_hear([title], timeout=20):
            return 'Orca did not speak the window "%s"; it spoke %s' % (title, orca.spoken())
        # Large enough to show every control, as flat review reads only what is on screen.
        full_size = next((p.full_size for p in PROGRAMS if p.name == program), None)
        if full_size:
            orca.session.resize(windows[0], *full_size)
        time.sleep(0.5)
        orca.mark()
        for key in keys:
            press(orca.session, key)
            time.sleep(0.25)
        if not orca.wait_to_hear(words):
            return 'expected %s, Orca spoke %s' % (words, orca.spoken())
        time.sleep(QUIET)
        if ' '.join(orca.spoken()).count(words[-1]) > 1:
            return 'spoke "%s" more than once: %s' % (words[-1], orca.spoken())
        return None
    finally:
        stop(process)


def main():
    if not os.path.exists(ORCA):
        print('SKIP: Orca is not installed (scripts/install-deps test installs it)')
        return SKIP
    failures = 0
    with VirtualDisplay() as session, SessionBus() as bus, tempfile.TemporaryDirectory() as home, \
            Orca(session, bus, home) as orca:
        chosen = sys.argv[2:]  # program names, to run only their rows
        for program, keys, words in (case for case in CASES if not chosen or case[0] in chosen):
            # Each row runs its program from a folder of its own: the phone book keeps its files
            # beside it.
            program_dir = tempfile.mkdtemp(dir=home)
            shutil.copy2(os.path.join(sys.argv[1], program), program_dir)
            problem = run_case(orca, program_dir, program, keys, words)
            print('%s %s %s%s' % ('FAIL' if problem else 'PASS', program, ' '.join(keys),
                                  ': ' + problem if problem else ''))
            print('    Orca spoke: ' + ' | '.join(orca.spoken()))
            failures += bool(problem)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
