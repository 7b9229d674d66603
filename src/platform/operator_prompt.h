#pragma once
// Message boxes for the operator. Qt shows them; headless writes each as a block of lines to
// standard error (the first tagged, the rest indented) and acknowledges it at once; tests
// record them.

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace talvane {

enum class PromptIcon { Error, Warning, Information, Question };

enum class PromptButtons { Ok, OkCancel, YesNo, YesNoCancel };

// Button results, numbered as the classic message-box results.
constexpr int kPromptOk = 1;
constexpr int kPromptCancel = 2;
constexpr int kPromptYes = 6;
constexpr int kPromptNo = 7;
constexpr int kPromptTimedOut = -1;

class OperatorPrompt {
public:
    virtual ~OperatorPrompt() = default;
    // Shows a modal box; returns the button pressed, or kPromptTimedOut when the time-out
    // closed it first.
    virtual int show(const std::string& text, const std::string& caption, PromptIcon icon,
                     PromptButtons buttons = PromptButtons::Ok,
                     std::optional<std::chrono::milliseconds> timeout = std::nullopt) = 0;
};

// The answer of a box closed without a button (Escape, the close box, the program closing):
// Cancel where it has one, else its only button OK, else No.
int closedPromptAnswer(PromptButtons buttons);

// What starts every line of a box after its first in the terminal form.
constexpr const char* kPromptIndent = "    ";

// "[error] text" etc.: the terminal form of a box, its first line after the tag and each
// further line on a line of its own, indented (no final line feed); other control characters
// are shown as escapes (\r, \t, \x01), a backslash as itself.
std::string promptLine(const std::string& text, PromptIcon icon);

// Writes each box in its terminal form (to standard error unless told otherwise); answers Ok
// (or Yes) at once.
class StderrPrompt : public OperatorPrompt {
public:
    explicit StderrPrompt(std::FILE* stream = stderr) : stream_(stream) {}
    int show(const std::string& text, const std::string& caption, PromptIcon icon, PromptButtons buttons,
             std::optional<std::chrono::milliseconds> timeout) override;

private:
    std::FILE* stream_;
};

// Keeps every box for tests; answers with a preset result.
class RecordingPrompt : public OperatorPrompt {
public:
    struct Box {
        std::string text;
        std::string caption;
        PromptIcon icon;
        std::optional<std::chrono::milliseconds> timeout;
    };
    int show(const std::string& text, const std::string& caption, PromptIcon icon, PromptButtons buttons,
             std::optional<std::chrono::milliseconds> timeout) override;

    std::vector<Box> boxes;
    int answer = kPromptOk;
};

}  // namespace talvane
