/*
 * Reads the simulation description, one setting per line, into SimulationSettings. tokenise strips
 * comments and splits a line at whitespace. applyLine then picks a handler by the first word; each
 * handler checks the token count and values before writing and returns an error text, or an empty
 * string when the line was applied. parseSimulationText runs every line this way and collects the
 * errors with their line numbers without stopping, so a bad line is skipped while the others take
 * effect on the same settings object. loadSimulationFile only reads the file and passes its text
 * on.
 */
#include "sim/simulation_settings.h"

#include <charconv>
#include <cctype>
#include <cmath>
#include <fstream>
#include <sstream>

#include "sim/sim_filter_wheel.h"

namespace talvane {

namespace {

// Bounds of what a line may name: a board has at most 32 digital input lines, 16 analog
// channels and 4 counter/timers; travel times and factors are kept within reason so that a
// typing slip (3000 for 3.000) is caught.
namespace limit {
constexpr int kMaxInputLine = 31;
constexpr int kMaxAnalogChannel = 15;
constexpr int kMaxElement = 3;
constexpr double kMaxTravelSeconds = 3600.0;
constexpr double kMaxSlowFactor = 1000.0;
constexpr double kMaxVolts = 100.0;
constexpr double kMaxNoiseVolts = 10.0;
}  // namespace limit

using Tokens = std::vector<std::string_view>;

// Wraps a token in double quotes for error texts, so an empty token still shows up in the message.
std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// The cast to unsigned char keeps std::tolower defined for bytes above 127.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The whole token must be a decimal integer. from_chars takes no leading '+' or space, "12x" fails
// on the leftover characters, and a value outside int fails with an error code.
bool parseInt(std::string_view s, int& out) {
    if (s.empty()) return false;
    int v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size()) return false;
    out = v;
    return true;
}

// Like parseInt, but for doubles; from_chars also reads "inf" and "nan", which the isfinite test
// then rejects.
bool parseReal(std::string_view s, double& out) {
    if (s.empty()) return false;
    double v = 0.0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// Error texts are returned; an empty text means the line was applied.
std::string intIn(std::string_view s, int lo, int hi, const char* what, int& out) {
    // out is written only on success, so a failing line leaves the setting as it was. The message
    // names the range, as in: seed must be a whole number from 0 to 2147483647, not "x".
    int v = 0;
    if (!parseInt(s, v) || v < lo || v > hi)
        return std::string(what) + " must be a whole number from " + std::to_string(lo) + " to " +
               std::to_string(hi) + ", not " + quoted(s);
    out = v;
    return {};
}

std::string realIn(std::string_view s, double lo, double hi, const char* what, double& out) {
    double v = 0.0;
    if (!parseReal(s, v) || v < lo || v > hi) {
        std::ostringstream text;
        text << what << " must be a number from " << lo << " to " << hi << ", not " << quoted(s);
        return text.str();
    }
    out = v;
    return {};
}

// Too many tokens names the first extra one; too few says the line is incomplete. Both messages
// end with the expected form.
std::string expectCount(const Tokens& t, std::size_t n, const char* form) {
    if (t.size() == n) return {};
    if (t.size() > n) return "unexpected " + quoted(t[n]) + "; expected: " + form;
    return std::string("incomplete line; expected: ") + form;
}

std::string boardLine(const Tokens& t, SimulationSettings& s) {
    if (auto e = expectCount(t, 2, "board DT-302|DT-9812|none"); !e.empty()) return e;
    // Board names are matched after lowercasing, with or without the hyphen.
    const std::string v = lower(t[1]);
    if (v == "dt-302" || v == "dt302") s.board = SimBoardKind::DT302;
    else if (v == "dt-9812" || v == "dt9812") s.board = SimBoardKind::DT9812;
    else if (v == "none") s.board = SimBoardKind::None;
    else return "unknown board " + quoted(t[1]) + "; expected DT-302, DT-9812 or none";
    return {};
}

std::string seedLine(const Tokens& t, SimulationSettings& s) {
    if (auto e = expectCount(t, 2, "seed NUMBER"); !e.empty()) return e;
    int v = 0;
    // The seed is read as a non-negative int, so it covers only half of the uint32 range it is
    // stored in.
    if (auto e = intIn(t[1], 0, 2147483647, "seed", v); !e.empty()) return e;
    s.seed = static_cast<std::uint32_t>(v);
    return {};
}

std::string mechanismLine(SimMechanismId id, const Tokens& t, SimulationSettings& s) {
    SimMechanismSettings& m = s.mechanism(id);
    // The expected form lists mounted only for the filter; for the other mechanisms a mounted line
    // falls through to unknown setting.
    const std::string form = std::string(mechanismName(id)) + " travel SECONDS|start POSITION" +
                             (id == SimMechanismId::Filter ? "|mounted yes|no" : "");
    if (auto e = expectCount(t, 3, form.c_str()); !e.empty()) return e;
    const std::string what = lower(t[1]);
    // Travel takes 0 to 3600 seconds, and realIn writes it into the mechanism settings only when
    // it is valid.
    if (what == "travel") return realIn(t[2], 0.0, limit::kMaxTravelSeconds, "travel time", m.travelSeconds);
    if (what == "start") {
        const std::string pos = lower(t[2]);
        // The token is lowercased before comparison, and the stored start is the canonical name
        // from positionNames.
        for (const auto& name : positionNames(id)) {
            if (name == pos) {
                m.start = name;
                return {};
            }
        }
        std::string names;
        // Builds the comma-separated list of valid names for the message.
        for (const auto& name : positionNames(id)) names += (names.empty() ? "" : ", ") + name;
        return "unknown " + std::string(mechanismName(id)) + " position " + quoted(t[2]) + "; expected " + names;
    }
    if (what == "mounted" && id == SimMechanismId::Filter) {
        const std::string v = lower(t[2]);
        if (v != "yes" && v != "no") return "mounted must be yes or no, not " + quoted(t[2]);
        s.filterMounted = v == "yes";
        return {};
    }
    return "unknown setting " + quoted(t[1]) + "; expected: " + form;
}

std::string axisOf(std::string_view token, SimAxis& axis) {
    const std::string v = lower(token);
    if (v == "az") axis = SimAxis::Az;
    else if (v == "ze") axis = SimAxis::Ze;
    else return "unknown axis " + quoted(token) + "; expected az or ze";
    return {};
}

std::string headLine(const Tokens& t, SimulationSettings& s) {
    constexpr const char* form = "head az|ze start DEGREES|limits MIN MAX|max-rate HZ";
    // At least four tokens are needed to reach the setting word; each setting then checks its own
    // exact count, which is 4, or 5 for limits.
    if (t.size() < 4) return std::string("incomplete line; expected: ") + form;
    SimAxis axis = SimAxis::Az;
    if (auto e = axisOf(t[1], axis); !e.empty()) return e;
    SimHeadAxisSettings& a = s.axis(axis);
    const std::string what = lower(t[2]);
    if (what == "start") {
        if (auto e = expectCount(t, 4, form); !e.empty()) return e;
        double deg = 0.0;
        // Angles may lie within ±3600 degrees, ten turns either way.
        if (auto e = realIn(t[3], -3600.0, 3600.0, "start angle", deg); !e.empty()) return e;
        a.startDegrees = deg;
        return {};
    }
    if (what == "limits") {
        if (auto e = expectCount(t, 5, form); !e.empty()) return e;
        double lo = 0.0, hi = 0.0;
        if (auto e = realIn(t[3], -3600.0, 3600.0, "lower limit", lo); !e.empty()) return e;
        if (auto e = realIn(t[4], -3600.0, 3600.0, "upper limit", hi); !e.empty()) return e;
        // Equal limits are refused as well as reversed ones.
        if (!(lo < hi)) return "lower limit must be below the upper limit";
        a.limits = std::make_pair(lo, hi);
        return {};
    }
    if (what == "max-rate") {
        if (auto e = expectCount(t, 4, form); !e.empty()) return e;
        // realIn writes maxRateHz directly, but only once the value is valid.
        return realIn(t[3], 0.0, 1e8, "max-rate", a.maxRateHz);
    }
    return "unknown setting " + quoted(t[2]) + "; expected: " + form;
}

// "value X", "volts V" or "noise V" of one sensor, from token i on.
std::string sensorSetting(const Tokens& t, std::size_t i, SimSensorSettings& sensor, const char* form) {
    // The setting must be exactly two tokens from i on.
    if (auto e = expectCount(t, i + 2, form); !e.empty()) return e;
    const std::string what = lower(t[i]);
    double v = 0.0;
    if (what == "value") {
        // value has no range check beyond being finite, unlike volts and noise.
        if (!parseReal(t[i + 1], v)) return "value must be a number, not " + quoted(t[i + 1]);
        sensor.value = v;
        // value and volts exclude each other: setting one clears the other, so whichever comes
        // last in the file wins.
        sensor.volts.reset();
        return {};
    }
    if (what == "volts") {
        if (auto e = realIn(t[i + 1], -limit::kMaxVolts, limit::kMaxVolts, "volts", v); !e.empty()) return e;
        sensor.volts = v;
        sensor.value.reset();
        return {};
    }
    if (what == "noise") {
        if (auto e = realIn(t[i + 1], 0.0, limit::kMaxNoiseVolts, "noise", v); !e.empty()) return e;
        sensor.noiseVolts = v;
        return {};
    }
    return "unknown setting " + quoted(t[i]) + "; expected: " + form;
}

std::string sensorLine(const Tokens& t, SimulationSettings& s) {
    constexpr const char* form =
        "sensor temperature|pressure|aux N value X|volts V|noise V, sensor channel CH volts V, "
        "sensor noise V";
    // Temperature and pressure need four tokens, aux five (the slot included), channel five and
    // noise three; sensorSetting and expectCount enforce the exact counts.
    if (t.size() < 3) return std::string("incomplete line; expected: ") + form;
    const std::string which = lower(t[1]);
    if (which == "temperature") return sensorSetting(t, 2, s.temperature, form);
    if (which == "pressure") return sensorSetting(t, 2, s.pressure, form);
    if (which == "aux") {
        if (t.size() < 5) return std::string("incomplete line; expected: ") + form;
        int slot = 0;
        if (auto e = intIn(t[2], 0, kAuxSensorCount - 1, "aux slot", slot); !e.empty()) return e;
        return sensorSetting(t, 3, s.aux[static_cast<std::size_t>(slot)], form);
    }
    if (which == "channel") {
        if (auto e = expectCount(t, 5, form); !e.empty()) return e;
        int ch = 0;
        double v = 0.0;
        if (auto e = intIn(t[2], 0, limit::kMaxAnalogChannel, "channel", ch); !e.empty()) return e;
        if (lower(t[3]) != "volts") return "expected volts after the channel, not " + quoted(t[3]);
        if (auto e = realIn(t[4], -limit::kMaxVolts, limit::kMaxVolts, "volts", v); !e.empty()) return e;
        // A later line for the same channel replaces this voltage.
        s.channelVolts[ch] = v;
        return {};
    }
    if (which == "noise") {
        if (auto e = expectCount(t, 3, form); !e.empty()) return e;
        return realIn(t[2], 0.0, limit::kMaxNoiseVolts, "noise", s.noiseVolts);
    }
    return "unknown sensor " + quoted(t[1]) + "; expected: " + form;
}

std::string mechanismFault(SimMechanismId id, const Tokens& t, SimulationSettings& s) {
    const std::string form = "fault " + std::string(mechanismName(id)) + " stuck|absent|slow FACTOR";
    if (t.size() < 3) return "incomplete line; expected: " + form;
    SimMechanismSettings& m = s.mechanism(id);
    const std::string what = lower(t[2]);
    if (what == "stuck" || what == "absent") {
        if (auto e = expectCount(t, 3, form.c_str()); !e.empty()) return e;
        (what == "stuck" ? m.stuck : m.absent) = true;
        return {};
    }
    if (what == "slow") {
        if (auto e = expectCount(t, 4, form.c_str()); !e.empty()) return e;
        double f = 0.0;
        if (auto e = realIn(t[3], 1.0, limit::kMaxSlowFactor, "slow factor", f); !e.empty()) return e;
        m.slowFactor = f;
        return {};
    }
    return "unknown fault " + quoted(t[2]) + "; expected: " + form;
}

std::string inputFault(const Tokens& t, SimulationSettings& s) {
    constexpr const char* form = "fault input LINE stuck 0|1, fault input LINE garbled";
    if (t.size() < 4) return std::string("incomplete line; expected: ") + form;
    int line = 0;
    if (auto e = intIn(t[2], 0, limit::kMaxInputLine, "input line", line); !e.empty()) return e;
    const std::string what = lower(t[3]);
    if (what == "garbled") {
        if (auto e = expectCount(t, 4, form); !e.empty()) return e;
        s.inputFaults[line] = SimInputFaultKind::Garbled;
        return {};
    }
    if (what == "stuck") {
        if (auto e = expectCount(t, 5, form); !e.empty()) return e;
        int level = 0;
        if (auto e = intIn(t[4], 0, 1, "stuck level", level); !e.empty()) return e;
        s.inputFaults[line] = level ? SimInputFaultKind::StuckHigh : SimInputFaultKind::StuckLow;
        return {};
    }
    return "unknown fault " + quoted(t[3]) + "; expected: " + form;
}

std::string analogFault(const Tokens& t, SimulationSettings& s) {
    constexpr const char* form = "fault analog CH volts V, fault analog CH garbled";
    if (t.size() < 4) return std::string("incomplete line; expected: ") + form;
    int ch = 0;
    if (auto e = intIn(t[2], 0, limit::kMaxAnalogChannel, "channel", ch); !e.empty()) return e;
    const std::string what = lower(t[3]);
    if (what == "garbled") {
        if (auto e = expectCount(t, 4, form); !e.empty()) return e;
        s.analogFaults[ch] = SimAnalogFault{true, 0.0};
        return {};
    }
    if (what == "volts") {
        if (auto e = expectCount(t, 5, form); !e.empty()) return e;
        double v = 0.0;
        if (auto e = realIn(t[4], -limit::kMaxVolts, limit::kMaxVolts, "volts", v); !e.empty()) return e;
        s.analogFaults[ch] = SimAnalogFault{false, v};
        return {};
    }
    return "unknown fault " + quoted(t[3]) + "; expected: " + form;
}

std::string headFault(const Tokens& t, SimulationSettings& s) {
    constexpr const char* form = "fault head az|ze stalled, fault head absent";
    // The three-token form "fault head absent" is tried first; anything else must be exactly four
    // tokens that name an axis and then "stalled".
    if (t.size() == 3 && lower(t[2]) == "absent") {
        s.headAbsent = true;
        return {};
    }
    if (auto e = expectCount(t, 4, form); !e.empty()) return e;
    SimAxis axis = SimAxis::Az;
    if (auto e = axisOf(t[2], axis); !e.empty()) return e;
    if (lower(t[3]) != "stalled") return "unknown fault " + quoted(t[3]) + "; expected: " + form;
    s.axis(axis).stalled = true;
    return {};
}

std::string subsystemTypeOf(std::string_view token, int& type) {
    const std::string v = lower(token);
    if (v == "ai") type = ol::kAnalogInput;
    else if (v == "ao") type = ol::kAnalogOutput;
    else if (v == "din") type = ol::kDigitalInput;
    else if (v == "dout") type = ol::kDigitalOutput;
    else if (v == "ct") type = ol::kCounterTimer;
    else return "unknown subsystem type " + quoted(token) + "; expected ai, ao, din, dout or ct";
    return {};
}

std::string callFault(const Tokens& t, SimulationSettings& s) {
    constexpr const char* form =
        "fault call OPERATION [status N] [subsystem ai|ao|din|dout|ct ELEMENT] [channel N] [times N]";
    if (t.size() < 3) return std::string("incomplete line; expected: ") + form;
    SimCallFault f;
    const auto op = simDaqOpFromName(t[2]);
    if (!op) return "unknown operation " + quoted(t[2]);
    f.operation = *op;
    // Options follow the operation in any order. Each takes one value and subsystem takes two, and
    // i steps past the key and its values; a repeated option overwrites the earlier one.
    for (std::size_t i = 3; i < t.size();) {
        const std::string key = lower(t[i]);
        const std::size_t values = key == "subsystem" ? 2 : 1;
        // Example: "fault call OP subsystem ct 1 times 3" has 8 tokens. At i = 3, subsystem needs
        // tokens 4 and 5, both present, so i moves to 6; then times reads token 7 and i reaches 8.
        if (i + values >= t.size()) return "missing value after " + quoted(t[i]) + "; expected: " + form;
        if (key == "status") {
            int status = 0;
            // A status of 0 is refused.
            if (!parseInt(t[i + 1], status) || status == 0)
                return "status must be a non-zero whole number, not " + quoted(t[i + 1]);
            f.status = status;
        } else if (key == "subsystem") {
            int type = 0, element = 0;
            if (auto e = subsystemTypeOf(t[i + 1], type); !e.empty()) return e;
            // Elements 0 to 3 are accepted for every subsystem type.
            if (auto e = intIn(t[i + 2], 0, limit::kMaxElement, "element", element); !e.empty()) return e;
            f.subsystemType = type;
            f.element = element;
        } else if (key == "channel") {
            int ch = 0;
            if (auto e = intIn(t[i + 1], 0, limit::kMaxAnalogChannel, "channel", ch); !e.empty()) return e;
            f.channel = ch;
        } else if (key == "times") {
            int n = 0;
            if (auto e = intIn(t[i + 1], 1, 1000000, "times", n); !e.empty()) return e;
            f.times = n;
        } else {
            return "unexpected " + quoted(t[i]) + "; expected: " + form;
        }
        i += values + 1;
    }
    // Faults accumulate, so several may be listed for the same operation; options not given keep
    // SimCallFault's defaults.
    s.callFaults.push_back(f);
    return {};
}

std::string faultLine(const Tokens& t, SimulationSettings& s) {
    constexpr const char* form = "fault filter|scene|extender|input|analog|head|call ...";
    if (t.size() < 2) return std::string("incomplete line; expected: ") + form;
    const std::string what = lower(t[1]);
    if (what == "filter") return mechanismFault(SimMechanismId::Filter, t, s);
    if (what == "scene") return mechanismFault(SimMechanismId::Scene, t, s);
    if (what == "extender") return mechanismFault(SimMechanismId::Extender, t, s);
    if (what == "input") return inputFault(t, s);
    if (what == "analog") return analogFault(t, s);
    if (what == "head") return headFault(t, s);
    if (what == "call") return callFault(t, s);
    return "unknown fault " + quoted(t[1]) + "; expected: " + form;
}

// ---- USB shutters and relay boards ----
// A USB device line names the device by serial number; any line makes it plugged in unless
// it says "absent". The device is changed only when the whole line is good.

constexpr double kMaxUsbMoveSeconds = 60.0;
constexpr int kMaxRelayWord = 15;  // four relays a board

// "absent", "stuck" or "fails STATUS" of a USB device, from token 2 on; false when the
// setting is none of them.
template <typename Device>
bool usbFault(const Tokens& t, Device& d, const char* form, std::string& error) {
    const std::string what = lower(t[2]);
    if (what == "absent" || what == "stuck") {
        error = expectCount(t, 3, form);
        if (error.empty()) (what == "absent" ? d.absent : d.stuck) = true;
        return true;
    }
    if (what == "fails") {
        error = expectCount(t, 4, form);
        if (!error.empty()) return true;
        int status = 0;
        if (!parseInt(t[3], status) || status == 0)
            error = "status must be a non-zero whole number, not " + quoted(t[3]);
        else
            d.failStatus = status;
        return true;
    }
    return false;
}

std::string usbShutterLine(const Tokens& t, SimulationSettings& s) {
    constexpr const char* form =
        "shutter SERIAL [start open|closed|move SECONDS|absent|stuck|fails STATUS]";
    if (t.size() < 2) return std::string("incomplete line; expected: ") + form;
    int serial = 0;
    if (auto e = intIn(t[1], 1, 2147483647, "shutter serial number", serial); !e.empty()) return e;
    const auto known = s.usbShutters.find(serial);
    // Starts from the stored settings of this serial, or from defaults, so several lines for one
    // shutter build on each other; nothing is stored unless the whole line succeeds.
    SimUsbShutterSettings d = known == s.usbShutters.end() ? SimUsbShutterSettings{} : known->second;
    std::string error;
    // A bare "shutter SERIAL" line marks the device as plugged in, undoing an earlier absent.
    if (t.size() == 2) {
        d.absent = false;
    } else if (usbFault(t, d, form, error)) {
        if (!error.empty()) return error;
    } else {
        if (auto e = expectCount(t, 4, form); !e.empty()) return e;
        const std::string what = lower(t[2]);
        if (what == "start") {
            const std::string v = lower(t[3]);
            if (v != "open" && v != "closed") return "start must be open or closed, not " + quoted(t[3]);
            d.open = v == "open";
        } else if (what == "move") {
            if (auto e = realIn(t[3], 0.0, kMaxUsbMoveSeconds, "move time", d.moveSeconds); !e.empty()) return e;
        } else {
            return "unknown setting " + quoted(t[2]) + "; expected: " + form;
        }
    }
    s.usbShutters[serial] = d;
    return {};
}

std::string usbRelayLine(const Tokens& t, SimulationSettings& s) {
    constexpr const char* form = "relay SERIAL [start WORD|switch SECONDS|absent|stuck|fails STATUS]";
    if (t.size() < 2) return std::string("incomplete line; expected: ") + form;
    int serial = 0;
    // Relay serials accept any int, including 0 and negatives, unlike shutter serials, which start
    // at 1.
    if (auto e = intIn(t[1], -2147483647 - 1, 2147483647, "relay board serial number", serial); !e.empty())
        return e;
    const auto known = s.usbRelays.find(serial);
    SimUsbRelaySettings d = known == s.usbRelays.end() ? SimUsbRelaySettings{} : known->second;
    std::string error;
    if (t.size() == 2) {
        d.absent = false;
    } else if (usbFault(t, d, form, error)) {
        if (!error.empty()) return error;
    } else {
        if (auto e = expectCount(t, 4, form); !e.empty()) return e;
        const std::string what = lower(t[2]);
        if (what == "start") {
            int word = 0;
            if (auto e = intIn(t[3], 0, kMaxRelayWord, "relay word", word); !e.empty()) return e;
            d.startWord = word;
        } else if (what == "switch") {
            if (auto e = realIn(t[3], 0.0, kMaxUsbMoveSeconds, "switch time", d.switchSeconds); !e.empty())
                return e;
        } else {
            return "unknown setting " + quoted(t[2]) + "; expected: " + form;
        }
    }
    s.usbRelays[serial] = d;
    return {};
}

// ---- Colour filter wheel ----

constexpr int kMaxSimWheels = 8;       // more than the station uses, to show it takes 3
constexpr int kMaxWheelSlots = 24;     // beyond the 16 positions a transition can carry
constexpr double kMaxSlotSeconds = 60.0;
constexpr std::size_t kMaxWheelModelLength = 64;

// "wheel fails CALL [status N] [wheel N] [times N]".
std::string wheelFailsLine(const Tokens& t, SimulationSettings& s, const char* form) {
    if (t.size() < 3) return std::string("incomplete line; expected: ") + form;
    SimWheelCallFault f;
    // The call name is matched ignoring case and stored in the spelling that simWheelCallNames
    // gives.
    for (const std::string& name : simWheelCallNames())
        if (lower(name) == lower(t[2])) f.call = name;
    if (f.call.empty()) return "unknown wheel library call " + quoted(t[2]);
    // Options come in key-value pairs, so i steps by 2; a repeated key overwrites the earlier
    // value.
    for (std::size_t i = 3; i < t.size(); i += 2) {
        if (i + 1 >= t.size()) return "missing value after " + quoted(t[i]) + "; expected: " + form;
        const std::string key = lower(t[i]);
        if (key == "status") {
            if (!parseInt(t[i + 1], f.status) || f.status == 0)
                return "status must be a non-zero whole number, not " + quoted(t[i + 1]);
        } else if (key == "wheel") {
            if (auto e = intIn(t[i + 1], 0, kMaxSimWheels - 1, "wheel", f.wheel); !e.empty()) return e;
        } else if (key == "times") {
            if (auto e = intIn(t[i + 1], 1, 1000000, "times", f.times); !e.empty()) return e;
        } else {
            return "unexpected " + quoted(t[i]) + "; expected: " + form;
        }
    }
    s.wheel.callFaults.push_back(f);
    return {};
}

std::string wheelLine(const Tokens& t, SimulationSettings& s) {
    constexpr const char* form =
        "wheel count N|slots N|slot-time SECONDS|start POSITION|model NAME|stuck|fails CALL [status N] "
        "[wheel N] [times N]";
    if (t.size() < 2) return std::string("incomplete line; expected: ") + form;
    SimWheelSettings& w = s.wheel;
    const std::string what = lower(t[1]);
    // stuck and fails are handled before the exact three-token check, because stuck takes no value
    // and fails takes a variable list.
    if (what == "stuck") {
        if (auto e = expectCount(t, 2, form); !e.empty()) return e;
        w.stuck = true;
        return {};
    }
    if (what == "fails") return wheelFailsLine(t, s, form);
    if (auto e = expectCount(t, 3, form); !e.empty()) return e;
    if (what == "count") return intIn(t[2], 0, kMaxSimWheels, "wheel count", w.count);
    if (what == "slots") {
        int slots = 0;
        if (auto e = intIn(t[2], 1, kMaxWheelSlots, "slots", slots); !e.empty()) return e;
        w.slots = slots;
        return {};
    }
    if (what == "slot-time") return realIn(t[2], 0.0, kMaxSlotSeconds, "slot time", w.slotSeconds);
    // The start position is checked against kMaxWheelSlots, not against the slots setting.
    if (what == "start") return intIn(t[2], 0, kMaxWheelSlots - 1, "start position", w.start);
    if (what == "model") {
        // The length is counted in bytes of the token.
        if (t[2].size() > kMaxWheelModelLength)
            return "model name longer than " + std::to_string(kMaxWheelModelLength) + " characters";
        w.model = std::string(t[2]);
        return {};
    }
    return "unknown setting " + quoted(t[1]) + "; expected: " + form;
}

std::string applyLine(const Tokens& t, SimulationSettings& s) {
    // The first token selects the handler, ignoring case; parseSimulationText passes only
    // non-empty token lists.
    const std::string kind = lower(t[0]);
    if (kind == "board") return boardLine(t, s);
    if (kind == "seed") return seedLine(t, s);
    if (kind == "filter") return mechanismLine(SimMechanismId::Filter, t, s);
    if (kind == "scene") return mechanismLine(SimMechanismId::Scene, t, s);
    if (kind == "extender") return mechanismLine(SimMechanismId::Extender, t, s);
    if (kind == "head") return headLine(t, s);
    if (kind == "sensor") return sensorLine(t, s);
    if (kind == "fault") return faultLine(t, s);
    if (kind == "shutter") return usbShutterLine(t, s);
    if (kind == "relay") return usbRelayLine(t, s);
    if (kind == "wheel") return wheelLine(t, s);
    return "unknown line kind " + quoted(t[0]);
}

Tokens tokenise(std::string_view line) {
    // A comment starts at "#" or "//" anywhere; no value contains either.
    const std::size_t hash = line.find('#');
    const std::size_t slashes = line.find("//");
    // Cuts at whichever comment marker comes first; when neither is found both positions are npos
    // and the whole line is kept.
    line = line.substr(0, std::min(hash, slashes));
    // Tokens are views into the line, so they stay valid only while the text passed in is alive.
    Tokens tokens;
    std::size_t i = 0;
    // isspace also skips '\r', so lines from a file with CRLF endings, read in binary mode,
    // tokenise the same as LF ones.
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        const std::size_t start = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        if (i > start) tokens.push_back(line.substr(start, i - start));
    }
    return tokens;
}

}  // namespace

SimMechanismSettings& SimulationSettings::mechanism(SimMechanismId id) {
    // Filter, and any value outside the three names, falls through to the filter settings.
    switch (id) {
        case SimMechanismId::Scene: return scene;
        case SimMechanismId::Extender: return extender;
        case SimMechanismId::Filter: break;
    }
    return filter;
}

const SimMechanismSettings& SimulationSettings::mechanism(SimMechanismId id) const {
    // The const overload calls the non-const one, which only selects a member and modifies
    // nothing.
    return const_cast<SimulationSettings*>(this)->mechanism(id);
}

// The vectors are function-local statics, so the returned reference stays valid for the rest of
// the program.
const std::vector<std::string>& positionNames(SimMechanismId id) {
    static const std::vector<std::string> kFilter = {"630", "732", "557", "open"};
    static const std::vector<std::string> kScene = {"laser", "sky"};
    static const std::vector<std::string> kExtender = {"in", "out"};
    switch (id) {
        case SimMechanismId::Scene: return kScene;
        case SimMechanismId::Extender: return kExtender;
        case SimMechanismId::Filter: break;
    }
    return kFilter;
}

std::string_view mechanismName(SimMechanismId id) {
    switch (id) {
        case SimMechanismId::Scene: return "scene";
        case SimMechanismId::Extender: return "extender";
        case SimMechanismId::Filter: break;
    }
    return "filter";
}

void parseSimulationText(std::string_view text, SimulationSettings& settings, std::vector<std::string>& errors) {
    // number counts every line, blank and comment lines included, so the reported line numbers
    // match the file.
    int number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // A last line without a newline is still parsed; a trailing newline leaves text empty and
        // adds no extra line.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++number;
        const Tokens tokens = tokenise(line);
        if (tokens.empty()) continue;
        // An error is recorded and parsing goes on, so the lines before and after it still apply.
        if (std::string error = applyLine(tokens, settings); !error.empty())
            errors.push_back("line " + std::to_string(number) + ": " + error);
    }
}

// Returns false only when the file cannot be opened; parse errors still return true, so callers
// must also inspect errors.
bool loadSimulationFile(const std::filesystem::path& path, SimulationSettings& settings,
                        std::vector<std::string>& errors) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        errors.push_back("cannot read the simulation file " + path.string());
        return false;
    }
    std::ostringstream content;
    // The whole file is read into memory before parsing.
    content << in.rdbuf();
    parseSimulationText(content.str(), settings, errors);
    return true;
}

}  // namespace talvane
