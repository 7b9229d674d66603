#pragma once
// The system clipboard for plain text. Headless keeps the last text so tests can read it.

#include <mutex>
#include <string>

namespace talvane {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Replaces the clipboard's contents; false when the clipboard could not be opened.
    // The bytes are stored as given (a trailing NUL included).
    virtual bool setText(const std::string& bytes) = 0;
    virtual std::string text() const = 0;
};

class MemoryClipboard : public Clipboard {
public:
    bool setText(const std::string& bytes) override;
    std::string text() const override;
    bool busy = false;  // tests set it to make the clipboard refuse

private:
    mutable std::mutex mutex_;
    std::string text_;
};

}  // namespace talvane
