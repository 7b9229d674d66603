#pragma once
// The Windows clipboard as plain ANSI text (CF_TEXT), for the Windows build. The log hands
// over its text with the trailing NUL that the format wants; text() gives it back the same
// way, NUL included.

#include "platform/clipboard.h"

namespace talvane {

class Win32Clipboard : public Clipboard {
public:
    // owner: the window that opens the clipboard (an HWND), or null for the calling task.
    explicit Win32Clipboard(void* owner = nullptr) : owner_(owner) {}
    // False when the clipboard cannot be opened (another program holds it) or the text cannot
    // be handed over.
    bool setText(const std::string& bytes) override;
    std::string text() const override;

private:
    void* owner_;
};

}  // namespace talvane
