"""Glibc locales the suite's tests need, compiled into a folder of the test's own (LOCPATH), as
few machines have them; the sources come with Debian's locales package."""
import os
import subprocess


def compile_locale(folder, name):
    """Compiles a locale such as "ru_RU.UTF-8" or "ru_RU.CP1251" into folder; folder, for LOCPATH,
    or None when localedef cannot build it."""
    territory, charset = name.split('.')
    try:
        subprocess.run(['localedef', '-i', territory, '-f', charset, os.path.join(folder, name)],
                       capture_output=True, timeout=120)
    except (OSError, subprocess.TimeoutExpired):
        return None
    # localedef ends with exit code 1 on mere warnings, so the compiled locale is what counts.
    return folder if os.path.exists(os.path.join(folder, name, 'LC_CTYPE')) else None
