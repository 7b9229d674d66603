#pragma once
// The system clipboard through QClipboard. The log hands over its text with a trailing NUL,
// as the Windows clipboard wants; Qt's text has none, so one is stripped.

#include <mutex>

#include "platform/clipboard.h"

namespace talvane {

class QtClipboard : public Clipboard {
public:
    // Any thread: elsewhere than on the GUI thread the text is queued to it and true is
    // returned at once, since the log calls this under its lock and the GUI thread may be
    // waiting for that lock.
    bool setText(const std::string& bytes) override;
    // On the GUI thread the clipboard's contents; elsewhere the last text set here.
    std::string text() const override;

private:
    mutable std::mutex mutex_;
    std::string last_;
};

}  // namespace talvane
