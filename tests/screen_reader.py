#!/usr/bin/python3
"""Runs each program under a real screen reader, Orca, and checks what it speaks: in a private
virtual X server with openbox, a private session bus and accessibility bus, and speech-dispatcher
speaking with espeak-ng into ALSA's null device. Each row of CASES starts a program, presses keys
as a user does, and waits for Orca to speak the expected words (the `SPEECH OUTPUT:` lines of its
debug log). The session is a Russian user's, ru_RU.UTF-8 compiled into a folder of the test's own,
or C.UTF-8 where that cannot be built. Skips (exit code 77) where Orca is not installed.
   Usage: screen_reader.py BIN_DIR [PROGRAM...]

Orca refuses to start beside another Orca of the same user anywhere on the machine, and writes its
debug file only when its buffer fills or it exits. So it is started through a few lines that load
its launcher without that check and with the debug file written line by line, with its own home
and XDG folders; at the end it is terminated."""
import contextlib
import gettext
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'scripts'))
from locales import compile_locale  # noqa: E402
from programs import PROGRAMS  # noqa: E402
from xsession import SessionBus, VirtualDisplay, stop, wait_for  # noqa: E402
from Xlib import X, XK  # noqa: E402
from Xlib.ext import xtest  # noqa: E402

ORCA = '/usr/bin/orca'
ORCA_STARTS = 3  # attempts to start Orca, which under load may time out
PROGRAM_STARTS = 2  # a busy machine may start a program before its window reaches Orca, which then never speaks it
QUIET = 2.0  # seconds after the last expected words in which they must not come again
IDLE = 0.3  # seconds without a line in Orca's log after which it has taken in what happened
SKIP = 77

# Loads Orca's launcher as a module, without its search for other Orcas of this user (another
# session's Orca is none of ours) and with its debug file line-buffered, then runs it. The
# launcher opens only that file, with or without further arguments (an encoding in Orca 51).
LAUNCHER = '''
import builtins, sys
launcher = {"__name__": "orca_launcher", "__file__": sys.argv[1]}
launcher["open"] = lambda path, mode="r", *args, **options: builtins.open(
    path, mode, *args, **dict(options, buffering=1))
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
# has been spoken ("shift+Tab" holds Shift; none: what it speaks as it opens), and the words Orca
# must then speak, in that order, the last of them once only, as a Russian session speaks them;
# {braces} name words that depend on the session (ORCA_WORDS, SESSION_PATTERNS).
CASES = [
    # Every row meets an Orca of its own (Orca.restart): F10 opens the first menu before Orca 48
    # has taken in the key (it reads the keys itself), and where an earlier program's ended
    # objects made it take this window's for dead, it says only "F10".
    ('Арифмикон', ['F10', 'Down'], ['Настройка цвета', 'Цветовая схема']),
    ('Арифмикон', ['2', 'Tab', 'space'], ['Сложение {push button}', 'Результат 2']),
    ('Арифмикон', ['3', '0', 'Tab'] + ['Tab'] * 6 + ['space'], ['Sin', 'синус угла в градусах', 'Результат 0,4999996']),
    ('Арифмикон', ['alt', 'Down', 'Right'], ['Настройка цвета', 'Цветовая схема', 'Синий']),
    ('Арифмушка', ['3', 'Tab', 'Tab', 'space'], ['Разность', 'Результат 3']),
    ('Абонентник', ['Tab', 'Tab', 'i', 'v', 'a', 'n', 'shift+Tab', 'shift+Tab', 'space'],
     ['Добавить', 'Добавлено: ivan']),
    ('Абонентник', ['Tab', 'Tab', 'i', 'v', 'a', 'n', 'shift+Tab', 'shift+Tab', 'space', 'Tab', 'Down', 'Tab',
                    'Tab', 'space'], ['Добавлено: ivan', 'ivan', 'Удалить', 'Удалено: ivan']),
    ('Решение', ['1', 'Tab', '0', 'Tab', '1', 'Tab', 'space'],
     ['РЕЗУЛЬТАТ', 'Корень X1 нет вещественных корней']),
    ('Решение', ['1', 'Tab', 'minus', '3', 'Tab', '2', 'Tab', 'space'], ['Корень X1 2, Корень X2 1']),
    ('Пробелица', ['a', 'space', 'b', 'Tab', 'Tab', 'space'], ['Считать', 'Число слов 2']),
    ('температура', ['Tab', 'Right'], ['Температура по Цельсию {scroll bar}', 'Градусы Фаренгейта 33,8']),
    ('температура', ['Tab', 'Left', 'Left'], ['Градусы Фаренгейта 30,2', 'Градусы Фаренгейта 28,4']),
    ('Вращать', ['space'], ['Первая цифра', 'Вторая цифра', 'Третья цифра']),
    ('часы', ['space'], ['Дата и время {date} {time}']),  # and no more than once: the refresh is not spoken
    ('Полиглотик', ['Tab', 'Down'], ['England', 'Приветствие Hello, Programmer!']),
    ('Расписание', ['Down'], ['понедельник', 'Уроки математика, физика, информатика']),
    ('Начертайка', ['Tab'], ['Bold {check box} {not checked}', 'полужирный шрифт']),
    ('привет', ['space'], ['Текст приветствия Привет']),
    # What Очистить did is told; a window without keys says its banner as it opens; the value that
    # the focused control itself says (a scroll bar's, a list's row) is not said again after it.
    ('Пробелица', ['a', 'space', 'b', 'Tab', 'Tab', 'space', 'Tab', 'space'],
     ['Число слов 2', 'Очистить', 'Число слов 0']),
    ('привет', ['Tab', 'space'], ['Очистить', 'Текст приветствия']),
    ('Реклама', [], ['ООО "Orvantik", Пластиковые окна и двери, тёплые полы, отопительные сиситемы']),
    ('температура', ['Tab', 'Right'], ['Температура по Цельсию {scroll bar}', '1']),
    ('Полиглотик', ['Tab', 'Down', 'Down'], ['Germany']),
    ('Расписание', ['Down'], ['понедельник']),
    # Flat review (keypad 7: to the line above, and read it) reads a value with its purpose.
    ('температура', ['Tab', 'Right', 'KP_Home'], ['Градусы Цельсия 1 Градусы Фаренгейта 33,8']),
    # F10 goes the way of Alt: the menus follow Left and Right, one Escape gives the keyboard back
    # to the control that had it, and Escape out of a submenu tells the item it went back to.
    ('Арифмикон', ['F10', 'Right'], ['Настройка цвета', 'О программе']),
    ('Арифмушка', ['F10', 'Left'], ['Настройка цвета', 'О программе']),
    ('Арифмикон', ['F10', 'Escape'], ['Настройка цвета', 'Число 1']),
    ('Арифмикон', ['F10', 'Down', 'Right', 'Escape', 'Escape'], ['Синий', 'Цветовая схема', 'Число 1']),
    # Entering a list tells the row it is on, or that nothing is selected; the next key moves on
    # from that row.
    ('Расписание', ['Down', 'Tab', 'shift+Tab', 'Down'], ['Уроки математика', 'Дни недели', 'понедельник',
                                                          'Уроки история']),
    ('Полиглотик', ['Tab', 'Down', 'shift+Tab', 'Tab', 'Down'], ['Приветствие Hello, Programmer', 'Страны', 'England',
                                                                 'Приветствие Hello, Programmierer']),
    ('Полиглотик', ['Tab'], ['Страны', 'ничего не выбрано']),
    ('Абонентник', ['Tab'] * 5, ['Номера абонентов', 'ничего не выбрано', 'Номер абонента']),
]

# Rows like those of CASES whose keys open a message box, which Orca then reads: the only rows
# where a box is expected.
BOX_CASES = [
    ('Арифмушка', ['alt', 'Right', 'Down', 'Return'], ['Справка', 'О программе', 'Программа создана Ломтарским']),
]

# Tab into a box with text: Orca reads the text once and whole. One row per program, its keys, the
# last of them entering the box, and the box's text, which after that key must be spoken once, and
# not again short of its last character either ("Приве выделен", as Orca read a box whose text came
# in empty runs of attributes).
FILLED_BOXES = [
    ('Решение', ['1', 'Tab', '0', 'Tab', '1', 'Tab', 'space', 'Tab'], 'нет вещественных корней'),
    ('привет', ['space', 'shift+Tab'], 'Привет'),
    ('Арифмушка', ['1', '2', '3', '4', '5', 'Tab', 'shift+Tab'], '12345'),
]

# Orca's own words in the rows, by their English text: the gettext catalog their translation comes
# from, the context of the message, if any, and for a role its libatspi name. Role names are
# libatspi's, in the English of the installed release, which its catalog translates: a push button
# is "push button" in at-spi2-core 2.46 (Debian 12, Orca 43: "нажимаемая кнопка") and "button" from
# 2.56 (Debian 13, Orca 48: "кнопка"). The rest are Orca's.
ORCA_WORDS = {'push button': ('at-spi2-core', None, 'PUSH_BUTTON'), 'check box': ('at-spi2-core', None, 'CHECK_BOX'),
              'scroll bar': ('at-spi2-core', None, 'SCROLL_BAR'), 'not checked': ('orca', 'checkbox', None)}
# The clock's date and time, in Qt's short formats of the locale (with a four-digit year and seconds).
SESSION_PATTERNS = {'date': {True: r'\d\d\.\d\d\.\d{4}', False: r'\d\d? \w+ \d{4}'},
                    'time': {True: r'\d\d:\d\d:\d\d', False: r'\d\d:\d\d:\d\d'}}


def role_name(role):
    """The installed libatspi's English name of a role (Atspi.Role.PUSH_BUTTON: "push button" or
    "button"), as Orca speaks it translated."""
    import gi
    gi.require_version('Atspi', '2.0')
    from gi.repository import Atspi
    return Atspi.role_get_name(getattr(Atspi.Role, role))


class Session:
    """The session's locale, for the programs and Orca, and the words it speaks: a Russian user's,
    ru_RU.UTF-8 compiled into folder, or C.UTF-8 where localedef cannot build it."""

    def __init__(self, folder):
        locpath = compile_locale(folder, 'ru_RU.UTF-8')
        self.russian = bool(locpath)
        if self.russian:
            self.locale = {'LANG': 'ru_RU.UTF-8', 'LANGUAGE': 'ru', 'LOCPATH': locpath}
        else:
            print('screen_reader: localedef cannot build ru_RU.UTF-8 (Debian package locales), so the session '
                  'runs under C.UTF-8: Orca speaks its own words in English, numbers have "."')
            self.locale = {'LANG': 'C.UTF-8', 'LC_ALL': 'C.UTF-8'}
        self.words = {english: self.translated(role_name(role) if role else english, domain, context)
                      for english, (domain, context, role) in ORCA_WORDS.items()}

    def translated(self, english, domain, context):
        """What Orca says for an English word of its own: the Russian of the installed catalog in a
        Russian session."""
        if not self.russian:
            return english
        catalog = gettext.translation(domain, '/usr/share/locale', languages=['ru'], fallback=True)
        return catalog.pgettext(context, english) if context else catalog.gettext(english)

    def pattern(self, words):
        """A row's words as this session speaks them: {names} filled in, and outside Russian the
        decimal comma a point."""
        def part(piece):
            if piece.startswith('{'):
                name = piece[1:-1]
                return re.escape(self.words[name]) if name in self.words else SESSION_PATTERNS[name][self.russian]
            return re.escape(piece if self.russian else re.sub(r'(?<=\d),(?=\d)', '.', piece))
        return re.compile(''.join(part(piece) for piece in re.split(r'(\{[^}]+\})', words)))


class Orca:
    """Orca with its accessibility bus, speech-dispatcher and window manager, for as long as it is
    entered; `spoken()` is what it has spoken since the last `mark()`."""

    def __init__(self, session, bus, home, locale):
        self.session, self.bus, self.home, self.locale = session, bus, home, locale
        self.processes = []
        self.reader, self.starts, self.log, self.offset = None, 0, None, 0

    def environment(self, **extra):
        env = self.session.environment(
            HOME=self.home, XDG_DATA_HOME=os.path.join(self.home, 'data'),
            XDG_CONFIG_HOME=os.path.join(self.home, 'config'), XDG_CACHE_HOME=os.path.join(self.home, 'cache'),
            XDG_RUNTIME_DIR=self.runtime, DBUS_SESSION_BUS_ADDRESS=self.bus.address,
            NO_AT_BRIDGE='0', GTK_MODULES='', **extra)
        for name in [name for name in env if name.startswith('LC_') or name in ('LANGUAGE', 'LOCPATH')]:
            del env[name]  # the caller's locale is none of the session's
        env.update(self.locale)
        return env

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
        self.address = wait_for(lambda: self.a11y_address(env), timeout=20)
        if not self.address:
            raise RuntimeError('screen_reader: the accessibility bus did not come up')
        return self

    def restart(self):
        """Orca anew, with a debug log of its own, once it listens. Each program meets a fresh Orca:
        Orca 48 takes objects of a program just started for those of one that has ended, whose
        addresses its wrappers reuse, for up to a minute, and then skips their focus."""
        env = self.environment()
        if self.reader:
            stop(self.reader)
            # Until the registry has dropped the old Orca's events, they would pass for the new one's.
            wait_for(lambda: not self.listening(self.address, env), timeout=20)
        for attempt in range(1, ORCA_STARTS + 1):
            self.starts += 1
            self.log, self.offset = os.path.join(self.home, 'orca-debug-%d.log' % self.starts), 0
            self.reader = subprocess.Popen(
                ['/usr/bin/python3', '-c', LAUNCHER, ORCA, '--debug-file=' + self.log, '--debug'], env=env,
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            orca = self.reader
            if wait_for(lambda: self.listening(self.address, env) or orca.poll() is not None,
                        timeout=60) and orca.poll() is None:
                return
            print('screen_reader: Orca did not start (attempt %d, exit code %s)' % (attempt, orca.poll()),
                  file=sys.stderr)
            stop(orca)
        raise RuntimeError('screen_reader: Orca did not start after %d attempts' % ORCA_STARTS)

    def __exit__(self, *exc):
        stop(self.reader)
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

    @staticmethod
    def listening(address, env):
        """Whether Orca listens to the programs: it has told the accessibility bus's registry the
        events it takes (programs send only those), window activation and focus among them. The
        same in every Orca, whatever its log says on the way."""
        found = subprocess.run(['dbus-send', '--bus=' + address, '--print-reply', '--dest=org.a11y.atspi.Registry',
                                '/org/a11y/atspi/registry', 'org.a11y.atspi.Registry.GetRegisteredEvents'],
                               env=env, capture_output=True, text=True, timeout=10)
        # The registry spells them its own way ("Object:StateChanged:Focused" for
        # object:state-changed:focused).
        events = {re.sub(r'[-:]', '', event).lower() for event in re.findall(r'string "([^"]*)"', found.stdout)}
        return found.returncode == 0 and {'windowactivate', 'objectstatechangedfocused'} <= events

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

    def wait_to_hear(self, patterns, timeout=30):
        """Waits until Orca has spoken every pattern, in order, since the mark; True if it did."""
        def heard():
            said = ' '.join(self.spoken())
            position = 0
            for pattern in patterns:
                found = pattern.search(said, position)
                if not found:
                    return False
                position = found.end()
            return True
        return bool(wait_for(heard, timeout=timeout, step=0.1))

    def wait_until_idle(self, timeout=10):
        """Waits until Orca's log has not grown for IDLE seconds: Orca has dealt with what happened,
        however busy the machine. It never stays silent while a clock ticks, hence the timeout."""
        size = [-1, time.monotonic()]

        def idle():
            now = len(self.text())
            if now != size[0]:
                size[:] = [now, time.monotonic()]
            return time.monotonic() - size[1] >= IDLE
        wait_for(idle, timeout=timeout, step=0.05)

    def speech_language(self):
        """The language speech-dispatcher last spoke in, as Orca's log reports it."""
        languages = re.findall(r'^\s*SD rate .*, language (\S+)', self.text(), re.MULTILINE)
        return languages[-1] if languages else None


def press(session, keys):
    """Presses a key, or a key with modifiers held ("shift+Tab"), as the user's keyboard does."""
    codes = [session.x.keysym_to_keycode(XK.string_to_keysym(
        {'shift': 'Shift_L', 'ctrl': 'Control_L', 'alt': 'Alt_L'}.get(name, name))) for name in keys.split('+')]
    for code in codes:
        xtest.fake_input(session.x, X.KeyPress, code)
    for code in reversed(codes):
        xtest.fake_input(session.x, X.KeyRelease, code)
    session.x.sync()


def start_spoken(orca, path):
    """Starts a program and waits until Orca has spoken its window; the process, the window and what
    went wrong (the process None then)."""
    process = subprocess.Popen([path], env=orca.environment(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    orca.mark()
    windows = wait_for(lambda: orca.session.windows_of(process.pid), timeout=40)
    # The window's title is spoken once Orca has taken it in; only then do keys reach it.
    title = orca.session.title(windows[0]).strip() if windows else None
    if title and orca.wait_to_hear([re.compile(re.escape(title))], timeout=20):
        return process, windows[0], None
    stop(process)
    return None, None, ('Orca did not speak the window "%s"; it spoke %s' % (title, orca.spoken()) if windows
                        else 'no window appeared')


def run_case(orca, program_dir, program, keys, patterns, start=None):
    """Runs one row; None when Orca spoke the words, else what went wrong. The last words must be
    spoken once only; with `start` (a box's text but its last character), that once only after the
    last key, whole or short of its end."""
    for attempt in range(1, PROGRAM_STARTS + 1):
        process, window, problem = start_spoken(orca, os.path.join(program_dir, program))
        if process:
            break
        print('screen_reader: %s (start %d of %s)' % (problem, attempt, program), file=sys.stderr)
    else:
        return problem
    try:
        # Large enough to show every control, as flat review reads only what is on screen.
        full_size = next((p.full_size for p in PROGRAMS if p.name == program), None)
        if full_size:
            orca.session.resize(window, *full_size)
        orca.wait_until_idle()  # the focused control spoken too, so that it is not taken for a result
        if keys:  # a row without keys hears what the window says as it opens
            orca.mark()
        for number, key in enumerate(keys, 1):
            if start and number == len(keys):
                orca.mark()
            press(orca.session, key)
            orca.wait_until_idle(timeout=5)  # at a user's pace, which a busy machine slows
        if not orca.wait_to_hear(patterns):
            return 'expected %s, Orca spoke %s' % ([p.pattern for p in patterns], orca.spoken())
        time.sleep(QUIET)
        orca.wait_until_idle(timeout=5)  # a repetition that a busy machine delays comes in too
        once = start or patterns[-1]
        if len(once.findall(' '.join(orca.spoken()))) > 1:
            return 'spoke "%s" more than once: %s' % (once.pattern, orca.spoken())
        return None
    finally:
        stop(process)


def main():
    if not os.path.exists(ORCA):
        print('SKIP: Orca is not installed (scripts/install-deps test installs it)')
        return SKIP
    failures = 0
    with tempfile.TemporaryDirectory() as home:
        speech = Session(tempfile.mkdtemp(dir=home))
        print('screen_reader: session %s; Orca\'s words: %s' % (
            speech.locale['LANG'], ', '.join('%s = %s' % pair for pair in speech.words.items())))
        with VirtualDisplay() as session, SessionBus() as bus, Orca(session, bus, home, speech.locale) as orca:
            chosen = sys.argv[2:]  # program names, to run only their rows
            rows = [(program, keys, [speech.pattern(w) for w in words], None, False)
                    for program, keys, words in CASES]
            rows += [(program, keys, [speech.pattern(w) for w in words], None, True)
                     for program, keys, words in BOX_CASES]
            rows += [(program, keys, [speech.pattern(text)], speech.pattern(text[:-1]), False)
                     for program, keys, text in FILLED_BOXES]
            for program, keys, patterns, start, boxed in (row for row in rows if not chosen or row[0] in chosen):
                # Each row runs its program from a folder of its own: the phone book keeps its files
                # beside it.
                program_dir = tempfile.mkdtemp(dir=home)
                shutil.copy2(os.path.join(sys.argv[1], program), program_dir)
                orca.restart()
                with session.expecting_boxes() if boxed else contextlib.nullcontext():
                    problem = run_case(orca, program_dir, program, keys, patterns, start)
                print('%s %s %s%s' % ('FAIL' if problem else 'PASS', program, ' '.join(keys),
                                      ': ' + problem if problem else ''))
                print('    Orca spoke: ' + ' | '.join(orca.spoken()))
                failures += bool(problem)
            # A Russian session's voice is espeak-ng's Russian one.
            language = orca.speech_language()
            if speech.russian:
                wrong = not (language or '').startswith('ru')
                print('%s speech-dispatcher spoke in %s' % ('FAIL' if wrong else 'PASS', language))
                failures += wrong
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
