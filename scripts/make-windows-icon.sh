#!/usr/bin/env bash
# Draws the program's icon as the Qt window does (src/gui/app_icon.cpp) and writes it as the
# Windows icon src/gui_win32/talvane.ico (16, 24, 32, 48 and 64 pixels). The .ico is checked
# in, since the Windows build has no Qt; run this again after changing the drawing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cat >"$work/export.cpp" <<'CPP'
#include <QGuiApplication>
#include <QPixmap>
#include <QString>
#include "gui/app_icon.h"
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    for (int size : {16, 24, 32, 48, 64})
        if (!talvane::talvaneIconPixmap(size).save(QString("%1/%2.png").arg(argv[1]).arg(size))) return 1;
    return 0;
}
CPP
# shellcheck disable=SC2046
g++ -std=c++20 -fPIC -I"$root/src" "$work/export.cpp" "$root/src/gui/app_icon.cpp" -o "$work/export" \
  $(pkg-config --cflags --libs Qt6Gui)
QT_QPA_PLATFORM=offscreen "$work/export" "$work"
convert "$work"/{16,24,32,48,64}.png "$root/src/gui_win32/talvane.ico"
echo "Wrote src/gui_win32/talvane.ico"
