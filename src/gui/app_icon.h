#pragma once
// Icon 128, the program's icon. There is no icon file: it is drawn (a small telescope on
// its mount against a night-sky disc) so that it scales to any size the desktop asks for.

#include <QIcon>
#include <QPixmap>

namespace talvane {

QPixmap talvaneIconPixmap(int size);
QIcon talvaneIcon();

}  // namespace talvane
