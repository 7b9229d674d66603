#pragma once
// Serial line time-outs for tests whose SkyScan head answers over a real pseudo-terminal from
// another thread or process (skyscan-sim). A busy machine may run that side late, and the
// kernel's worker that carries bytes across a pseudo-terminal too, by tens of ms; so no wait
// is that short:
//   - every read allows kAnswerRoomMs on top of its own extra wait before it gives up, so a
//     late answer still counts (only a silent head costs that much, and the tests keep
//     silence rare);
//   - a reply ends after kCharGapMs of quiet, room enough for a reply that crosses the
//     pseudo-terminal in two pieces, and the simulator's GOSUB1 values come kValueGapMs
//     apart, so that no delay on either side runs two of them into one read.
// These are the station's own settings: nothing in the program changes for tests.

#include <regex>
#include <string>

namespace talvane::test {

inline constexpr int kCharGapMs = 100;      // Serial_nInputCharDelay
inline constexpr int kAnswerRoomMs = 1000;  // Serial_inputAddlTimeout
inline constexpr int kValueGapMs = 500;     // skyscan-sim --value-gap

// Control-file lines with these settings.
inline std::string roomyLineSettings() {
    return "\nSerial_nInputCharDelay " + std::to_string(kCharGapMs) + "\nSerial_inputPerCharTimeout 0" +
           "\nSerial_inputAddlTimeout " + std::to_string(kAnswerRoomMs) + "\n";
}

// A control file's text with its serial time-outs replaced by the settings above.
inline std::string withRoomyLine(const std::string& controlFile) {
    static const std::regex kTimeouts("\n(Serial_nInputCharDelay|Serial_inputPerCharTimeout|Serial_inputAddlTimeout)"
                                      "[^\n]*");
    return std::regex_replace(controlFile, kTimeouts, "") + roomyLineSettings();
}

}  // namespace talvane::test
