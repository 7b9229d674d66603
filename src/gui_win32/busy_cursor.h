#pragma once
// The wait cursor while a handler blocks the window; the previous cursor comes back however
// the handler ends. The window pumps no messages meanwhile, so nothing resets it.

#include <windows.h>

namespace talvane {

class BusyCursor {
public:
    BusyCursor() : previous_(SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32514)))) {}  // IDC_WAIT
    ~BusyCursor() { SetCursor(previous_); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    HCURSOR previous_;
};

}  // namespace talvane
