#pragma once
// `talvane --headless`: the same start-up and work with no window. Message boxes go to
// standard error, the log is echoed to standard output, SIGTERM (on Windows a close sent to
// the program's window, as taskkill does) ends like OK (log ended), SIGINT and SIGHUP (Ctrl-C)
// like Cancel (pending lines written, log not ended).

#include "app/talvane_app.h"
#include "platform/clipboard.h"
#include "platform/operator_prompt.h"

namespace talvane {

class HeadlessFrontEnd : public FrontEnd {
public:
    explicit HeadlessFrontEnd(bool echoLog) : echoLog_(echoLog) {}

    // Must run before any thread starts, so that every thread leaves SIGTERM, SIGINT and
    // SIGHUP to the one that waits for them.
    static void blockTerminationSignals();

    OperatorPrompt& prompt() override { return prompt_; }
    Clipboard& clipboard() override { return clipboard_; }
    int runMainWindow(const AppObjects& objects) override;
    // Ends early on SIGTERM, SIGINT or SIGHUP.
    bool waitStartupDelay(std::chrono::milliseconds delay) override;
    bool promptsOnStandardError() const override { return true; }

private:
    bool echoLog_;
    StderrPrompt prompt_;
    MemoryClipboard clipboard_;
};

}  // namespace talvane
