#pragma once
// Operator prompts as Windows message boxes. A box with a time-out closes itself after it
// and answers kPromptTimedOut; closing it re-enables its owner, as any message box does.
// Shown on the calling thread, owned by the main window when the caller is its thread.

#include "platform/operator_prompt.h"

namespace talvane {

class Win32Prompt : public OperatorPrompt {
public:
    int show(const std::string& text, const std::string& caption, PromptIcon icon,
             PromptButtons buttons = PromptButtons::Ok,
             std::optional<std::chrono::milliseconds> timeout = std::nullopt) override;

    // The window (an HWND) the boxes are modal to; null: none.
    void setOwner(void* owner) { owner_ = owner; }

private:
    void* owner_ = nullptr;
};

}  // namespace talvane
