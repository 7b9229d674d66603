#pragma once
// Operator prompts as QMessageBoxes. A box with a time-out closes itself and answers
// kPromptTimedOut. Callable from any thread: a box asked for elsewhere is shown on the GUI
// thread while the caller waits, as a message box of the caller's own would block it.

#include "gui/gui_thread.h"
#include "platform/operator_prompt.h"
#include "platform/thread_check.h"

class QWidget;

namespace talvane {

class QtPrompt : public OperatorPrompt {
public:
    int show(const std::string& text, const std::string& caption, PromptIcon icon,
             PromptButtons buttons = PromptButtons::Ok,
             std::optional<std::chrono::milliseconds> timeout = std::nullopt) override;

    // The window the boxes are centred on and modal to; nullptr: none (GUI thread only).
    void setOwner(QWidget* owner) {
        TALVANE_ASSERT_THREAD(onGuiThread(), "the prompt's owner is GUI thread only");
        owner_ = owner;
    }

private:
    int showHere(const std::string& text, const std::string& caption, PromptIcon icon, PromptButtons buttons,
                 std::optional<std::chrono::milliseconds> timeout);

    QWidget* owner_ = nullptr;
};

}  // namespace talvane
