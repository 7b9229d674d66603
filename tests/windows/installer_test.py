#!/usr/bin/env python3
"""The Windows installer under wine: installs silently into the test's prefix, the installed
talvane.exe accepts an installed example station with --check-config, and the uninstaller
removes what was installed.

Usage: installer_test.py WINE_RUN PACKAGE_DIR
PACKAGE_DIR holds talvane-VERSION-win64.exe (the package step of tests/windows/installer.cmake).
Waits are bounded and generous (wine starts slowly); no duration is asserted.
"""

import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time

STEP_LIMIT_S = 180
# What an installation holds, relative to its folder.
INSTALLED = [
    "bin/talvane.exe", "bin/talvane-peer.exe", "bin/talvane-debugview.exe",
    "examples/TalvaneSim.txt", "examples/nordal-halden-wheel/TalvaneControlFile.txt",
    "docs/README.md", "docs/operators-guide.md", "docs/control-file-keywords.md",
    "docs/operations.md", "Uninstall.exe",
]
MENU_ENTRIES = ["Talvane.lnk", "Talvane debug view.lnk", "Operator's guide.lnk", "Uninstall.lnk"]


class Failure(Exception):
    pass


def run(wine_run, args, cwd=None):
    """(exit status, what the program wrote). The output goes through a file, not a pipe: a
    helper that wine starts for a window program (its desktop process) inherits the handles
    and lives on for a while after the program, and a pipe would wait for it."""
    started = time.monotonic()
    with tempfile.TemporaryFile() as output:
        proc = subprocess.run([wine_run, *args], cwd=cwd, stdin=subprocess.DEVNULL, stdout=output,
                              stderr=subprocess.STDOUT, timeout=STEP_LIMIT_S)
        output.seek(0)
        said = output.read().decode("utf-8", "replace")
    # For the record of what the test costs, never checked.
    print("%s: %.1f s" % (os.path.basename(args[0]), time.monotonic() - started))
    return proc.returncode, said


def menu_folders(drive_c):
    return glob.glob(os.path.join(drive_c, "**", "Start Menu", "Programs", "Talvane"), recursive=True)


def check(wine_run, package_dir, drive_c, install_dir):
    installers = glob.glob(os.path.join(package_dir, "talvane-*-win64.exe"))
    if len(installers) != 1:
        raise Failure("expected one talvane-*-win64.exe in %s, found %r" % (package_dir, installers))
    folder = "Talvane%d" % os.getpid()
    windows_dir = "C:\\" + folder

    status, said = run(wine_run, [installers[0], "/S", "/D=" + windows_dir])
    if status != 0:
        raise Failure("the installer ended with status %d:\n%s" % (status, said))
    missing = [f for f in INSTALLED if not os.path.isfile(os.path.join(install_dir, f))]
    if missing:
        raise Failure("not installed: %r" % missing)
    menus = menu_folders(drive_c)
    if len(menus) != 1:
        raise Failure("expected one Start-menu folder Talvane, found %r" % menus)
    absent = [e for e in MENU_ENTRIES if not os.path.isfile(os.path.join(menus[0], e))]
    if absent:
        raise Failure("Start-menu entries missing: %r (found %r)" % (absent, os.listdir(menus[0])))

    station = os.path.join(install_dir, "examples", "nordal-halden-wheel")
    status, said = run(wine_run, [os.path.join(install_dir, "bin", "talvane.exe"), "--check-config"], cwd=station)
    if status != 0 or "Pointing head type specified by Talvane control file is Halden" not in said:
        raise Failure("the installed talvane.exe --check-config ended with %d:\n%s" % (status, said))

    # _?= keeps the uninstaller in place (it would otherwise copy itself away and return at
    # once); so it stays behind, alone.
    status, said = run(wine_run, [os.path.join(install_dir, "Uninstall.exe"), "/S", "_?=" + windows_dir])
    if status != 0:
        raise Failure("the uninstaller ended with status %d:\n%s" % (status, said))
    left = sorted(os.path.relpath(os.path.join(d, f), install_dir)
                  for d, _, files in os.walk(install_dir) for f in files)
    folders = [d for d, _, _ in os.walk(install_dir) if d != install_dir]
    if left != ["Uninstall.exe"] or folders:
        raise Failure("left after uninstalling: %r" % (left + folders))
    if menu_folders(drive_c):
        raise Failure("the Start-menu folder is still there: %r" % menu_folders(drive_c))


def main():
    wine_run, package_dir = sys.argv[1:3]
    prefix = os.environ.get("WINEPREFIX", "")
    if not prefix or not os.path.isdir(prefix):
        sys.stderr.write("FAILED: no WINEPREFIX (scripts/test-windows.sh makes one)\n")
        return 1
    # Wine would otherwise mirror the Start-menu entries into the desktop's menus of the user.
    os.environ["WINEDLLOVERRIDES"] = "winemenubuilder.exe=d"
    drive_c = os.path.join(prefix, "drive_c")
    install_dir = os.path.join(drive_c, "Talvane%d" % os.getpid())
    try:
        check(wine_run, package_dir, drive_c, install_dir)
    except (Failure, subprocess.TimeoutExpired) as failure:
        sys.stderr.write("FAILED: %s\n" % failure)
        return 1
    finally:
        shutil.rmtree(install_dir, ignore_errors=True)
    print("installed, checked and uninstalled")
    return 0


if __name__ == "__main__":
    sys.exit(main())
