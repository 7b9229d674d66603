#pragma once
// Finding and reading the control file, the keyword/value text that describes the station.
//
// Line syntax, one setting per line:
//   Keyword value            integer, real, flag (T = true), analog input type, polarity
//   Keyword[i] value         element i (0-11) of a 12-element keyword
//   Keyword "text"           text between the first two double quotes
//   ShutterName name serial
//   RelayName name serial relay
//   // comment               only when the first word starts with //
// Anything after the value is ignored. Every message goes to the operator prompt, in file
// order, and reading goes on with the next line; only a file that cannot be opened (or is not
// a regular file), a line longer than 64 KiB, or missing required keywords fail the read. A
// UTF-8 byte-order mark at the start is skipped.

#include <cerrno>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "config/control_parameters.h"

namespace talvane {

class OperatorPrompt;

inline constexpr const char* kControlFileName = "TalvaneControlFile.txt";

// The name to open, relative to the working directory: "TalvaneControlFile.txt", or
// "../TalvaneControlFile.txt" when the working directory ends in "/Debug" (a program started
// from its build folder finds the file of the folder above); on Windows with '\' for '/'.
std::string LocateControlFile();
// The same rule for a given working directory, with this system's separator. Only the first
// "/Debug" in the path counts, and only when nothing follows it.
std::string LocateControlFileIn(std::string_view workingDirectory);

// Reads the file into params; true when it was opened and no required keyword is missing.
// Members without a line keep their values, except those the read resets first (apparatus
// type 63, no shutters or relays, AInChan_Aux all -1, the ExtClkFreq_ values 0, DisableHRPC
// 0, LogWriteFreq 1800000, both CountsPerRev 24000, maxWaitImmediate_SkyScan4 20).
bool ReadControlFile(const std::string& fileName, ControlParameters& params, OperatorPrompt& prompt);

// The same read, telling `unknownKeyword` of each line whose first word is no keyword, right
// after that line's message, with the word as the message names it (`--check-config` names
// the keyword it looks like).
using UnknownKeywordNote = std::function<void(std::string_view word)>;
bool ReadControlFile(const std::string& fileName, ControlParameters& params, OperatorPrompt& prompt,
                     const UnknownKeywordNote& unknownKeyword);

// The same read from text that is already in memory, as if it were the file's contents (a
// line too long is reported under the name "TalvaneControlFile.txt").
bool ReadControlFileText(std::string_view contents, ControlParameters& params, OperatorPrompt& prompt);

// Lines longer than this are cut, followed by "...", where a message shows them, so that a
// damaged file cannot produce a box larger than the screen.
inline constexpr std::size_t kMaxShownLineLength = 256;

// The longest line the reader takes, without its line end. A longer one fails the whole read
// at once (no real control file has one), so that reading stays bounded.
inline constexpr std::size_t kMaxControlLineLength = 64 * 1024;

// Texts of the two open failures, as shown by ReadControlFile (warning icon).
std::string controlFileNotFoundText(const std::string& fileName);
std::string controlFileOpenErrorText(const std::string& systemErrorText, const std::string& fileName);
// A file that opens but is no file to read (a FIFO, a device) fails as an open does, with
// "not a regular file" for the system's text; a directory with the system's own words.
// The failure of a read that met a line longer than kMaxControlLineLength (warning icon), in
// the form of the open failure.
std::string controlFileLineTooLongText(std::size_t lineNumber, const std::string& fileName);

// What start-up shows (error icon) and logs when ReadControlFile returns false.
std::string controlFileFailureText(const std::string& fileName);
std::string controlFileFailureLogLine(const std::string& fileName);

}  // namespace talvane
