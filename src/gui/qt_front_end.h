#pragma once
// The Qt window front end of `talvane`.

#include <memory>

#include "app/talvane_app.h"

namespace talvane {

// Creates the QApplication unless one exists already (tests bring their own); argc must
// outlive the front end, as QApplication requires.
std::unique_ptr<FrontEnd> makeQtFrontEnd(int& argc, char** argv);

}  // namespace talvane
