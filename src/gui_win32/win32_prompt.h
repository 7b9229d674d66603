#pragma once
// Operator prompts as Windows message boxes. A box with a time-out closes itself after it
// and answers kPromptTimedOut; closing it re-enables its owner, as any message box does.
// Shown on the calling thread, owned by the main window when the caller is its thread.

#include <atomic>

#include "platform/operator_prompt.h"

namespace talvane {

class Win32Prompt : public OperatorPrompt {
public:
    int show(const std::string& text, const std::string& caption, PromptIcon icon,
             PromptButtons buttons = PromptButtons::Ok,
             std::optional<std::chrono::milliseconds> timeout = std::nullopt) override;

    // The window (an HWND) the boxes are modal to; null: none.
    void setOwner(void* owner) { owner_ = owner; }

    // Once Talvane is closing, no box may hold the close until someone answers it: the boxes
    // open on the calling thread close as Escape would (Cancel; an OK-only box OK; Yes/No No),
    // and every later box, on any thread, answers so at once, never shown.
    void closeBoxes();
    bool closing() const { return closing_.load(); }
    // True when `window` (an HWND) is one of the boxes open on the calling thread.
    static bool isOpenBox(const void* window);

private:
    void* owner_ = nullptr;
    std::atomic<bool> closing_{false};
};

}  // namespace talvane
