#!/usr/bin/env python3
"""The Windows installer under wine: installs silently into the test's prefix with a station
folder (/STATION=), the Start-menu entry starts Talvane in that folder, the installed examples
name COM ports, the installed talvane.exe accepts an installed example station with
--check-config, an installation over it keeps the station folder chosen before, and the
uninstaller removes what was installed and leaves the station folder alone.

Usage: installer_test.py WINE_RUN PACKAGE_DIR
PACKAGE_DIR holds talvane-VERSION-win64.exe (the package step of tests/windows/installer.cmake).
Waits are bounded and generous (wine starts slowly); no duration is asserted.
"""

import glob
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

STEP_LIMIT_S = 180
# What an installation holds, relative to its folder.
INSTALLED = [
    "bin/talvane.exe", "bin/talvane-ctl.exe", "bin/talvane-peer.exe", "bin/talvane-debugview.exe",
    "examples/TalvaneSim.txt", "examples/nordal-halden-wheel/TalvaneControlFile.txt",
    "docs/README.md", "docs/operators-guide.md", "docs/control-file-keywords.md",
    "docs/operations.md", "Uninstall.exe",
]
MENU_ENTRIES = ["Talvane.lnk", "Talvane debug view.lnk", "Operator's guide.lnk", "Uninstall.lnk"]
# The operator's own file in the station folder, which no uninstaller may take.
STATION_FILE = "TalvaneControlFile.txt"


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


def shortcut_working_folder(path):
    """The working folder a Windows shortcut (.lnk) starts its program in: the WORKING_DIR of
    its string data, in UTF-16 or in the system's 8-bit code page; None when it names none."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 0x4C or struct.unpack_from("<I", data, 0)[0] != 0x4C:
        raise Failure("%s is no shell link" % path)
    flags = struct.unpack_from("<I", data, 0x14)[0]
    offset = 0x4C
    if flags & 0x1:  # HasLinkTargetIDList: a size, then the list
        offset += 2 + struct.unpack_from("<H", data, offset)[0]
    if flags & 0x2:  # HasLinkInfo: a size that counts itself
        offset += struct.unpack_from("<I", data, offset)[0]
    unicode = bool(flags & 0x80)
    # The strings in their order: name, relative path, working folder, arguments, icon.
    for bit in (0x4, 0x8, 0x10):
        if not flags & bit:
            if bit == 0x10:
                return None
            continue
        count = struct.unpack_from("<H", data, offset)[0]
        size = count * (2 if unicode else 1)
        text = data[offset + 2:offset + 2 + size]
        offset += 2 + size
        if bit == 0x10:
            return text.decode("utf-16-le" if unicode else "cp1252").rstrip("\0")
    return None


def check_menu(drive_c, station):
    menus = menu_folders(drive_c)
    if len(menus) != 1:
        raise Failure("expected one Start-menu folder Talvane, found %r" % menus)
    absent = [e for e in MENU_ENTRIES if not os.path.isfile(os.path.join(menus[0], e))]
    if absent:
        raise Failure("Start-menu entries missing: %r (found %r)" % (absent, os.listdir(menus[0])))
    working = shortcut_working_folder(os.path.join(menus[0], "Talvane.lnk"))
    if working is None or working.rstrip("\\").lower() != station.lower():
        raise Failure("the Start-menu entry Talvane starts in %r, not in the station folder %r" % (working, station))


def check_examples(install_dir):
    """Every installed control file that names a serial port names it as Windows does (a head
    without one names none); the SkyScan example its first COM port."""
    files = glob.glob(os.path.join(install_dir, "examples", "*", "TalvaneControlFile.txt"))
    if not files:
        raise Failure("no example control files installed")
    for path in files:
        with open(path, encoding="utf-8") as f:
            ports = re.findall(r'^PHCommPort\s+"([^"]*)"', f.read(), re.MULTILINE)
        if any(port and not re.fullmatch(r"COM[0-9]+", port) for port in ports):
            raise Failure("%s names the port %r, not a COM port" % (path, ports))
    with open(os.path.join(install_dir, "examples", "quenar-skyscan", "TalvaneControlFile.txt"), encoding="utf-8") as f:
        if not re.search(r'^PHCommPort\s+"COM1"', f.read(), re.MULTILINE):
            raise Failure("the SkyScan example does not name COM1")


def check(wine_run, package_dir, drive_c, install_dir, station_dir):
    installers = glob.glob(os.path.join(package_dir, "talvane-*-win64.exe"))
    if len(installers) != 1:
        raise Failure("expected one talvane-*-win64.exe in %s, found %r" % (package_dir, installers))
    windows_dir = "C:\\" + os.path.basename(install_dir)
    # A space in the station folder's name, as "My station" would have.
    windows_station = "C:\\" + os.path.basename(station_dir)
    os.makedirs(station_dir)
    with open(os.path.join(station_dir, STATION_FILE), "w") as f:
        f.write("// the operator's own\n")

    status, said = run(wine_run, [installers[0], "/S", "/STATION=" + windows_station, "/D=" + windows_dir])
    if status != 0:
        raise Failure("the installer ended with status %d:\n%s" % (status, said))
    missing = [f for f in INSTALLED if not os.path.isfile(os.path.join(install_dir, f))]
    if missing:
        raise Failure("not installed: %r" % missing)
    check_menu(drive_c, windows_station)
    check_examples(install_dir)

    station = os.path.join(install_dir, "examples", "nordal-halden-wheel")
    status, said = run(wine_run, [os.path.join(install_dir, "bin", "talvane.exe"), "--check-config"], cwd=station)
    if status != 0 or "Pointing head type specified by Talvane control file is Halden" not in said:
        raise Failure("the installed talvane.exe --check-config ended with %d:\n%s" % (status, said))

    # Installed again over it without naming a station (an upgrade): the uninstaller of the
    # installation before runs first, and the station folder chosen then is kept.
    status, said = run(wine_run, [installers[0], "/S", "/D=" + windows_dir])
    if status != 0:
        raise Failure("the second installation ended with status %d:\n%s" % (status, said))
    check_menu(drive_c, windows_station)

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
    if sorted(os.listdir(station_dir)) != [STATION_FILE]:
        raise Failure("the station folder holds %r after uninstalling, not its own file alone" % os.listdir(station_dir))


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
    station_dir = os.path.join(drive_c, "Talvane station %d" % os.getpid())
    try:
        check(wine_run, package_dir, drive_c, install_dir, station_dir)
    except (Failure, subprocess.TimeoutExpired) as failure:
        sys.stderr.write("FAILED: %s\n" % failure)
        return 1
    finally:
        shutil.rmtree(install_dir, ignore_errors=True)
        shutil.rmtree(station_dir, ignore_errors=True)
    print("installed, checked and uninstalled")
    return 0


if __name__ == "__main__":
    sys.exit(main())
