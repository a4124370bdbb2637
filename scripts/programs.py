"""The thirteen programs as a user meets them: name, window caption, the window size in pixels
that shows every control (None where the stored client area already does), and the message the
program shows after its window has closed."""
from collections import namedtuple

Program = namedtuple('Program', 'name caption full_size parting', defaults=(None, None))

PARTING = 'А теперь считайте в уме!'

PROGRAMS = [
    Program('Арифмикон', 'Арифмус', parting=PARTING),
    Program('Арифмушка', 'Арифмус', parting=PARTING),
    Program('Абонентник', 'Абонентник '),
    Program('Решение', 'решение квадратного уранения', (880, 460)),
    Program('Пробелица', 'Пробелица', (700, 425)),
    Program('температура', 'Преобразование температур', (740, 430)),
    Program('Вращать', 'Form1', (790, 485)),
    Program('часы', 'Часы '),
    Program('Полиглотик', 'Полиглотик', (760, 535)),
    Program('Расписание', 'Расписание уроков', (710, 440)),
    Program('Начертайка', 'Начертайка', (665, 520)),
    Program('привет', 'Привет'),
    Program('Реклама', 'Добро пожаловать', (840, 552)),
]
