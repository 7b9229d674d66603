#pragma once
// Pieces of the start-up sequence that stand on their own.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/operator_prompt.h"
#include "platform/single_instance.h"

namespace talvane {

class CMessageArea;

// Seconds of the "/DELAY:" option anywhere in the command line (blanks removed, any case);
// 0 without the option or without digits after it.
int ParseStartupDelay(const std::string& commandLine);

// The words of a command line (the program path first, then every word that is not an
// option) that the "/DELAY:" rule above does not take, so that the operator can be told
// about them: it takes the words that hold any part of the first "/DELAY:" and its digits.
std::vector<std::string> UnusedCommandWords(const std::vector<std::string>& words);

// How long --wait-for-suite waits without a value, and how often it tries meanwhile.
constexpr std::chrono::seconds kDefaultSuiteWait{120};
constexpr std::chrono::milliseconds kSuiteAttachRetry{500};

// Tries `attach` (0: attached, else the error) until it succeeds or `wait` has passed on
// `clock` since the first try; between tries `pause` waits kSuiteAttachRetry (less near the
// end) and returns false when a stop was asked for meanwhile. Returns the last try's result,
// or nothing when stopped. With no wait, `attach` is tried once.
std::optional<int> AttachWithin(const std::function<int()>& attach, std::chrono::milliseconds wait,
                                const Clock& clock, const std::function<bool(std::chrono::milliseconds)>& pause);

// "Process ID=... UTC is ...; local time is ... ZONE (diff=N min)" for the local time given.
std::string ProcessTimeReport(const LocalTime& local);

// A message box that closes itself after timeoutMs; returns the button, or -1 on time-out.
int TimedMessageBox(OperatorPrompt& prompt, const std::string& text, const std::string& caption, PromptIcon icon,
                    int timeoutMs);

// What the operator is told when the single-instance lock object `object` cannot be taken:
// another copy runs only when the lock is held (EWOULDBLOCK); any other failure names the
// object, why it failed (`owner`: the other user it belongs to) and how to mend it (`remedy`):
// remove the object, or, when it cannot be removed (a named mutex), end the program holding it.
// `withOkButton`: the box has a button to click; told on standard error it has none.
std::string SingleInstanceFailureText(int error, const std::string& object, const std::optional<std::string>& owner,
                                      LockRemedy remedy = LockRemedy::RemoveObject, bool withOkButton = true);

// True when the named objects without which Talvane cannot take part in the suite could be
// had: the message area's mutex and Talvane's own event. Without them Talvane does not attach.
bool SuiteObjectsUsable(CMessageArea& area);

// One line for each of the suite's named objects that this process could not open or create
// (the area too, when it is not attached and belongs to another user): which, why and what to
// do. Empty when all are there.
std::vector<std::string> SuiteObjectProblems(CMessageArea& area);

}  // namespace talvane
