#!/usr/bin/python3
"""The suite's programs, read from programs.json: id (build target), name, source folder, English
summary, desktop id, and what the tests and screenshots expect of each window: its caption, the
window size in pixels that shows every control (None where the stored client area already does),
the message the program shows after its window has closed (None if it shows none), and the part
of the window that shows the current time (None if none).
   Usage: programs.py            lists the programs, one a line: name, summary
          programs.py --id NAME  prints the build target of the program NAME"""
import json
import os
import sys
from collections import namedtuple

ID_PREFIX = 'io.github.orvantik.'

Program = namedtuple('Program', 'id name folder summary desktop_id caption full_size parting time_shown')


def _load():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'programs.json')
    with open(path, encoding='utf-8') as source:
        entries = json.load(source)['programs']
    return [Program(e['id'], e['name'], e['folder'], e['summary'], ID_PREFIX + e['id'], e['caption'],
                    tuple(e['full_size']) if 'full_size' in e else None, e.get('parting'),
                    tuple(e['time_shown']) if 'time_shown' in e else None)
            for e in entries]


PROGRAMS = _load()


def main(args):
    if not args:
        width = max(len(p.name) for p in PROGRAMS)
        for program in PROGRAMS:
            print('%-*s  %s' % (width, program.name, program.summary))
        return 0
    if len(args) == 2 and args[0] == '--id':
        for program in PROGRAMS:
            if program.name == args[1]:
                print(program.id)
                return 0
        return 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
