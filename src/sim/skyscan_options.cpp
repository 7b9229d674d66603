/*
 * Turns skyscan-sim's command-line words into a SkyScanSimCommandLine: head options, start-up
 * faults, the link and control paths, and the verbose and help flags. Each option is looked up by
 * name in one of two tables of lambdas that write straight into the result: plain flags, or
 * options that take a value. Values come either inline, as in "--speed=45", or from the next
 * argument. Parsing stops at the first bad word, sets error and returns what was filled in so far.
 */
#include "sim/skyscan_options.h"

#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>

namespace talvane {

// The help text printed for --help. The defaults and value rules it states should stay in step
// with the handlers below.
const char* const kSkyScanSimHelp = R"(Usage: skyscan-sim [OPTIONS]

Plays a SkyScan pointing head on a pseudo-terminal: either two daisy-chained SmartMotors
(motor 1 azimuth, motor 2 zenith) or a SkyScan4 controller. Prints the device name (the
pty's slave side, e.g. /dev/pts/7) on standard output, then serves until SIGTERM or SIGINT.
Point Talvane's control file at it: PHCommPort "/dev/pts/7" (or the --link path).

Head:
  --model smartmotor|skyscan4   head to play (default smartmotor); --skyscan4 is short
                                for --model skyscan4
  --speed DEG                   degrees per second of every move (default 30)
  --home-time MS                duration of a homing (default 3000)
  --counts-per-rev N[,N2]       counts per revolution of motor 1 [and 2]; also the third
                                value of GOSUB1 (default 24000,24000)
  --firmware F1,F2              firmware class of motor 1 and 2: 5 answers "RSP " with a
                                "/5" version (status "RW(0) ", position "RPA "), 4 without
                                (status "RS ", position "RP ") (default 5,5)
  --revision R1[,R2]            program revision reported by GOSUB3 (default 92,92; 92 or
                                more on motor 2 makes Talvane read its position as "Rzz ")
  --value-gap MS                pause between the three values of GOSUB1 (default 150);
                                must exceed the host's Serial_nInputCharDelay
  --ident TEXT                  SkyScan4 answer to "I?"
  --config C0,C1,C2             SkyScan4 answers to "C0?", "C1?", "C2?" (default 1200,-350,1)

SmartMotor protocol: every byte is echoed; 0x81/0x82 address motor 1/2; commands end in a
blank or CR; replies are decimal text and CR. name=value sets a variable; RSP, RS, RW(0), RP,
RPA, Rname (Rzz: position on revision 92+); GOSUB1 (4000, 2000, counts/rev), GOSUB3
(revision), GOSUB4 (move to a / z), GOSUB5 (home; "HOMED" and CR when done if e=1),
GOSUB10 (report EEPROM longword j), GOSUB11 (store k at j). EEPROM locations 0-14 start with
a valid axis data record. Status words: motion bit 0x0004 (firmware 5) or 0x0001 (4), fault
bit 0x0020.
SkyScan4 protocol: lines end in CR. I?, C0?..C2?, P(az,ze) (immediate 0), P? ("az,ze"),
S? (4 + 2 homed + 1 moving; 0 with a fault), H! (immediate 0, "HOME COMPLETE" when done).

Faults (also switched at run time, see below):
  --silent                      unplugged head: nothing received, nothing sent
  --fault 1|2|both              fault bit in the status word of motor 1, 2 or both
                                (SkyScan4: "S?" answers 0)
  --garbage                     every reply comes as noise of the same length (echo kept)
  --unsolicited MS              an unasked line "*SKYSCAN-SIM*" every MS ms
  --slow-echo MS                each echo (SkyScan4: each reply) MS ms late
  --stuck                       moves never end (motion bit stays set)
  --stall                       the line takes no bytes from the host, as a stalled USB
                                adapter: the host's writes block (the pty's output is
                                stopped)

Program:
  --link PATH                   make a symbolic link PATH to the device (removed at exit)
  --control PATH                make a FIFO PATH that takes control lines (removed at exit):
                                  silent on|off        fault off|1|2|both
                                  garbage on|off       unsolicited MS|off
                                  slow-echo MS|off     stuck on|off
                                  stall on|off
                                  say TEXT             send TEXT and CR once, unasked
                                  speed DEG            speed of later moves
                                  position M COUNTS    SmartMotor M reports COUNTS until
                                                       its next move
                                  position AZ ZE       SkyScan4 head stands at AZ, ZE
                                  p-reply TEXT|off     SkyScan4 "P?" answers TEXT
                                  s-reply N|off        SkyScan4 "S?" answers N
                                e.g.  echo "fault 2" > PATH
  --verbose                     bytes received and sent on standard error
  --help                        this text

Signals: SIGTERM, SIGINT end the program; SIGUSR1 toggles silent; SIGUSR2 toggles the fault
bit of both motors.
)";

namespace {

// Accepts only a whole base-10 integer: empty text, trailing characters (as in "12ms") or values
// outside ±2147483647 give false. This also refuses -2147483648, and leading blanks pass because
// strtol skips them.
bool toInt(const std::string& text, int& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || v < -2147483647L || v > 2147483647L) return false;
    value = static_cast<int>(v);
    return true;
}

// Millisecond values: any integer of 0 or more; "-1" parses but is refused.
bool toMs(const std::string& text, int& value) { return toInt(text, value) && value >= 0; }

// "A" or "A,B" into a pair of integers (B repeats A when it is left out).
bool toPair(const std::string& text, int& first, int& second) {
    // "7" fills both with 7 and "24000,12000" fills them in order. In "1,2,3" the second part
    // "2,3" fails toInt, and an empty side such as "5," fails too.
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos) return toInt(text, first) && toInt(text, second);
    return toInt(text.substr(0, comma), first) && toInt(text.substr(comma + 1), second);
}

}  // namespace

// --help only sets a flag, so the words after it are still parsed and can still produce an error.
SkyScanSimCommandLine parseSkyScanSimArgs(const std::vector<std::string>& args) {
    SkyScanSimCommandLine cl;
    SkyScanSimOptions& o = cl.options;
    SkyScanFaults& f = o.faults;

    using Handler = std::function<bool(const std::string&)>;
    // Each handler returns false for a value it refuses. Some store the value before checking it,
    // so on false cl may hold a partly set option, but error is set as well.
    const std::map<std::string, Handler> withValue = {
        {"--model",
         [&](const std::string& v) {
             if (v == "smartmotor") o.model = SkyScanSimModel::SmartMotor;
             else if (v == "skyscan4") o.model = SkyScanSimModel::SkyScan4;
             else return false;
             return true;
         }},
        {"--speed",
         [&](const std::string& v) {
             char* end = nullptr;
             o.speedDegPerSec = std::strtod(v.c_str(), &end);
             // The empty check matters because strtod on "" leaves end at the start, which already
             // points at '\0'. Zero or negative speeds are refused.
             return !v.empty() && *end == '\0' && o.speedDegPerSec > 0;
         }},
        {"--home-time", [&](const std::string& v) { return toMs(v, o.homeTimeMs); }},
        {"--counts-per-rev",
         [&](const std::string& v) {
             int a = 0, b = 0;
             // Both counts must be positive. A single value such as "36000" sets both motors.
             if (!toPair(v, a, b) || a <= 0 || b <= 0) return false;
             o.countsPerRev = {a, b};
             return true;
         }},
        {"--firmware",
         [&](const std::string& v) {
             int a = 0, b = 0;
             // Only 4 and 5 are firmware classes. The choice is stored as "is class 5" per motor,
             // so "4" alone makes both motors class 4.
             if (!toPair(v, a, b) || (a != 4 && a != 5) || (b != 4 && b != 5)) return false;
             o.firmware5 = {a == 5, b == 5};
             return true;
         }},
        {"--revision", [&](const std::string& v) { return toPair(v, o.revision[0], o.revision[1]); }},
        {"--value-gap", [&](const std::string& v) { return toMs(v, o.valueGapMs); }},
        {"--ident",
         [&](const std::string& v) {
             o.identification = v;
             // A CR would end the SkyScan4 reply line early, so an identity containing one is
             // refused.
             return v.find('\r') == std::string::npos;
         }},
        {"--config",
         [&](const std::string& v) {
             // Reads exactly as many comma-separated integers as configItems holds, e.g.
             // "1200,-350,1" for three. Too few or a bad item gives false, and so does any item
             // left over, as in "1,2,3,4".
             std::istringstream in(v);
             std::string item;
             for (int& c : o.configItems)
                 if (!std::getline(in, item, ',') || !toInt(item, c)) return false;
             return !std::getline(in, item, ',');
         }},
        {"--fault",
         [&](const std::string& v) {
             // "both" is stored as 3, the two single-motor values together.
             if (v == "1") f.faultMotors = 1;
             else if (v == "2") f.faultMotors = 2;
             else if (v == "both") f.faultMotors = 3;
             else return false;
             return true;
         }},
        {"--unsolicited", [&](const std::string& v) { return toMs(v, f.unsolicitedMs) && f.unsolicitedMs > 0; }},
        {"--slow-echo", [&](const std::string& v) { return toMs(v, f.slowEchoMs); }},
        {"--link",
         [&](const std::string& v) {
             cl.link = v;
             return !v.empty();
         }},
        {"--control",
         [&](const std::string& v) {
             cl.control = v;
             return !v.empty();
         }},
    };
    // These flags take no value. Written as "--silent=on" they miss this table and the value
    // table, so they are reported as an unknown option.
    const std::map<std::string, std::function<void()>> flags = {
        {"--skyscan4", [&] { o.model = SkyScanSimModel::SkyScan4; }},
        {"--silent", [&] { f.silent = true; }},
        {"--garbage", [&] { f.garbage = true; }},
        {"--stuck", [&] { f.stuck = true; }},
        {"--stall", [&] { f.stalled = true; }},
        {"--verbose", [&] { cl.verbose = true; }},
        {"--help", [&] { cl.help = true; }},
    };

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool inlineValue = false;
        // Only words starting with "--" are split at the first '='; "--ident=a=b" gives the value
        // "a=b". A bare "speed=3" stays whole and later fails as an unknown option.
        if (const std::size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            inlineValue = true;
        }
        if (const auto flag = flags.find(name); flag != flags.end() && !inlineValue) {
            flag->second();
            continue;
        }
        // The message quotes the word as typed, including any "=value".
        const auto option = withValue.find(name);
        if (option == withValue.end()) {
            cl.error = "unknown option " + args[i];
            return cl;
        }
        // Without an inline value the next argument is taken as it is, even if it starts with
        // "--". So "--link --verbose" links to a path named "--verbose".
        if (!inlineValue) {
            if (i + 1 >= args.size()) {
                cl.error = name + " needs a value";
                return cl;
            }
            value = args[++i];
        }
        // The value is given as typed, so "--speed=abc" reports "bad value for --speed: abc".
        if (!option->second(value)) {
            cl.error = "bad value for " + name + ": " + value;
            return cl;
        }
    }
    // Reached only when every word parsed, so error keeps the value it was constructed with.
    return cl;
}

}  // namespace talvane
