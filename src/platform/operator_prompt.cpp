#include "platform/operator_prompt.h"

#include <cstdio>

namespace talvane {

namespace {

const char* iconTag(PromptIcon icon) {
    switch (icon) {
        case PromptIcon::Error: return "error";
        case PromptIcon::Warning: return "warning";
        case PromptIcon::Information: return "information";
        case PromptIcon::Question: return "question";
    }
    return "information";
}

int defaultAnswer(PromptButtons buttons) {
    return buttons == PromptButtons::YesNo || buttons == PromptButtons::YesNoCancel ? kPromptYes : kPromptOk;
}

}  // namespace

int closedPromptAnswer(PromptButtons buttons) {
    switch (buttons) {
        case PromptButtons::Ok: return kPromptOk;
        case PromptButtons::YesNo: return kPromptNo;
        case PromptButtons::OkCancel:
        case PromptButtons::YesNoCancel: return kPromptCancel;
    }
    return kPromptCancel;
}

std::string promptLine(const std::string& text, PromptIcon icon) {
    std::string line = "[";
    line += iconTag(icon);
    line += "] ";
    for (const char c : text) {
        // A line break starts an indented line, so that the block reads as the box does and
        // ends where the next tag starts; other control characters are shown as escapes. A
        // backslash stands for itself: boxes show Windows paths, which must read as they are.
        switch (c) {
            case '\n': line += "\n"; line += kPromptIndent; break;
            case '\r': line += "\\r"; break;
            case '\t': line += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(c));
                    line += buf;
                } else {
                    line += c;
                }
        }
    }
    return line;
}

int StderrPrompt::show(const std::string& text, const std::string&, PromptIcon icon, PromptButtons buttons,
                       std::optional<std::chrono::milliseconds>) {
    const std::string line = promptLine(text, icon) + "\n";
    std::fwrite(line.data(), 1, line.size(), stream_);
    std::fflush(stream_);
    return defaultAnswer(buttons);
}

int RecordingPrompt::show(const std::string& text, const std::string& caption, PromptIcon icon, PromptButtons,
                          std::optional<std::chrono::milliseconds> timeout) {
    boxes.push_back({text, caption, icon, timeout});
    return answer;
}

}  // namespace talvane
