/*
 * Start-up helpers that each stand alone: reading the "/DELAY:" option and finding the command
 * words it leaves unused, retrying the suite attach until a deadline, formatting a process and
 * time line, a self-closing prompt, and building the operator's texts for a failed single-instance
 * lock or unusable suite objects. ParseStartupDelay and UnusedCommandWords squeeze blanks and
 * upper-case the same way, so both agree on which characters make up the option. The functions
 * share no state and need no call order.
 */
#include "app/startup.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "messaging/message.h"
#include "messaging/message_area.h"
#include "platform/ipc_names.h"
#include "platform/object_owner.h"
#include "platform/process_id.h"

namespace talvane {

// Blanks are dropped and letters upper-cased before the search, so "/delay: 30" becomes
// "/DELAY:30" and gives 30; digits are read up to the first non-digit, so "/Delay:1x5" gives 1.
int ParseStartupDelay(const std::string& commandLine) {
    std::string squeezed;
    squeezed.reserve(commandLine.size());
    for (const char c : commandLine)
        if (c != ' ') squeezed += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto at = squeezed.find("/DELAY:");
    if (at == std::string::npos) return 0;
    long long seconds = 0;
    // 7 is the length of "/DELAY:", so reading starts on the first character after the colon.
    for (std::size_t i = at + 7; i < squeezed.size() && std::isdigit(static_cast<unsigned char>(squeezed[i])); ++i) {
        seconds = seconds * 10 + (squeezed[i] - '0');
        // Because the value is clamped after every digit, it never exceeds INT_MAX before the next
        // multiply by 10, so the long long cannot overflow.
        if (seconds > INT_MAX) seconds = INT_MAX;  // a runaway digit string must not overflow
    }
    return static_cast<int>(seconds);
}

// The words are joined with nothing between them, so an option split across words still matches,
// just as in the squeezed command line.
std::vector<std::string> UnusedCommandWords(const std::vector<std::string>& words) {
    // The line as ParseStartupDelay sees it, each character marked with the word it came from.
    std::string squeezed;
    // Parallel to squeezed: owner[i] is the index of the word that supplied squeezed[i].
    std::vector<std::size_t> owner;
    for (std::size_t w = 0; w < words.size(); ++w) {
        for (const char c : words[w]) {
            if (c == ' ') continue;
            squeezed += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            owner.push_back(w);
        }
    }
    std::vector<bool> taken(words.size(), false);
    if (const auto at = squeezed.find("/DELAY:"); at != std::string::npos) {
        std::size_t end = at + 7;
        while (end < squeezed.size() && std::isdigit(static_cast<unsigned char>(squeezed[end]))) ++end;
        // Every word holding any character from the slash through the last digit is marked; e.g.
        // {"prog", "/delay:", "15", "x"} squeezes to "PROG/DELAY:15X", marks words 1 and 2, and
        // leaves {"x"}.
        for (std::size_t i = at; i < end; ++i) taken[owner[i]] = true;
    }
    std::vector<std::string> unused;
    // Starts at 1 because word 0 is the program path, which is never reported.
    for (std::size_t w = 1; w < words.size(); ++w)
        if (!taken[w]) unused.push_back(words[w]);
    return unused;
}

// The deadline is fixed once, before the first try. With a wait of 1200 ms the tries fall at about
// 0, 500, 1000 and 1200 ms, the last pause being cut to the 200 ms left; a wait of zero gives a
// single try.
std::optional<int> AttachWithin(const std::function<int()>& attach, std::chrono::milliseconds wait,
                                const Clock& clock, const std::function<bool(std::chrono::milliseconds)>& pause) {
    const auto deadline = clock.monotonic() + wait;
    for (;;) {
        const int result = attach();
        if (result == 0) return result;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock.monotonic());
        if (left <= std::chrono::milliseconds::zero()) return result;
        // A false from pause means a stop was asked for, so nothing is returned rather than an
        // error.
        if (!pause(std::min(left, kSuiteAttachRetry))) return std::nullopt;
    }
}

// UTC and the zone are both derived from the same instant, so the two times and the difference
// agree.
std::string ProcessTimeReport(const LocalTime& local) {
    const auto when = fromLocalTime(local);
    const TimeZoneReport zone = timeZoneAt(when);
    const LocalTime utc = toUtcTime(when);
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "Process ID=%d  UTC is %d-%d-%d  %02d:%02d:%02d.%03d; local time is %d-%d-%d  "
                  "%02d:%02d:%02d.%03d %s (diff=%d min)",
                  currentProcessId(), utc.year, utc.month, utc.day, utc.hour, utc.minute, utc.second,
                  utc.millisecond, local.year, local.month, local.day, local.hour, local.minute, local.second,
                  local.millisecond, zone.name.c_str(), zone.differenceMinutes);
    return buf;
}

int TimedMessageBox(OperatorPrompt& prompt, const std::string& text, const std::string& caption, PromptIcon icon,
                    int timeoutMs) {
    return prompt.show(text, caption, icon, PromptButtons::Ok, std::chrono::milliseconds{timeoutMs});
}

std::string SingleInstanceFailureText(int error, const std::string& object, const std::optional<std::string>& owner,
                                      LockRemedy remedy, bool withOkButton) {
    const std::string exits = withOkButton ? "\n\nThis copy will exit when you click OK" : "\n\nThis copy exits";
    // A held lock is checked first: it is the only case reported as another running copy.
    if (error == EWOULDBLOCK) return "Another copy of Talvane is already running" + exits;
    const std::string failed = "Unable to take the single-instance lock " + object + ": ";
    if (owner) {
        return failed + "it belongs to user " + *owner + "\nRemove " + object +
               " (left by a run as that user) and start Talvane again" + exits;
    }
    const std::string why = std::strerror(error);
    if (remedy == LockRemedy::EndHolder)
        return failed + why + "\nEnd the program that holds it and start Talvane again" + exits;
    // Failures of the object itself are mended by removing it; others are the system's.
    if (remedy == LockRemedy::RemoveObject &&
        (error == EACCES || error == EPERM || error == EISDIR || error == ELOOP || error == ENXIO))
        return failed + why + "\nRemove " + object + " and start Talvane again" + exits;
    // Neither a known remedy nor a known owner applies, so only the system's reason is given.
    return failed + why + exits;
}

bool SuiteObjectsUsable(CMessageArea& area) {
    return area.mutex().valid() && area.event(ProcessId::Talvane).valid();
}

std::vector<std::string> SuiteObjectProblems(CMessageArea& area) {
    const std::string program = "Talvane";
    std::vector<std::string> lines;
    // The area is only reported when it is not attached and belongs to another user; that case is
    // worded as EACCES.
    if (!area.IsAttached() && foreignOwner(shmFilePath(CMessageArea::kAreaName)))
        lines.push_back(namedObjectProblem("The message area", CMessageArea::kAreaName, EACCES, program));
    if (const NamedMutex& mutex = area.mutex(); !mutex.valid())
        lines.push_back(namedObjectProblem("The message area's mutex", CMessageArea::kMutexName, mutex.error(), program));
    for (std::int32_t p = 0; p < CMessageArea::kQueueCount; ++p) {
        const NamedEvent& event = area.event(static_cast<ProcessId>(p));
        if (event.valid()) continue;
        const std::string peer = ProcessName(p);
        const std::string problem = namedObjectProblem(peer + "'s event", CMessageArea::kEventNames[static_cast<std::size_t>(p)],
                                                       event.error(), program);
        // A failure of Talvane's own event is stated plainly; any other peer's is prefixed, since
        // it only stops Talvane waking that peer.
        lines.push_back(p == toInt(ProcessId::Talvane) ? problem : "Talvane cannot wake " + peer + ": " + problem);
    }
    return lines;
}

}  // namespace talvane
