/*
 * Turns typed text into process and operation numbers, and renders a CMessage as readable lines.
 * Names are compared after squeeze (lowercased, blanks and underscores dropped), and numbers are
 * read by strtoll with base 0. OpFromText tries a plain number first, then a "Process.Name" form,
 * then the OpRangeOf ranges of the preferred processes, then every operation from kFirstMessageOp
 * to kLastMessageOp. DescribeMessage writes one header line, then picks a decoder by operation,
 * sender and receiver, falling back to raw int32 words.
 */
#include "messaging/message_text.h"
#include "platform/printf_format.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace talvane {

namespace {

// Folds a name for comparison: "Log_Close " and "logclose" both become "logclose".
std::string squeeze(std::string_view s) {
    std::string out;
    for (const char c : s)
        if (!std::isspace(static_cast<unsigned char>(c)) && c != '_') out += static_cast<char>(std::tolower(c));
    return out;
}

// Base 0 accepts decimal, "0x" hex and leading-zero octal. Empty text, trailing characters
// ("12a"), ERANGE and values outside int32 (such as "2147483648") all give nullopt.
std::optional<std::int32_t> int32FromText(std::string_view text) {
    const std::string s(text);
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(s.c_str(), &end, 0);
    if (s.empty() || *end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(v);
}

void appendf(std::string& out, const char* format, ...) TALVANE_PRINTF_FORMAT(2, 3);
// Output longer than 511 characters is cut by vsnprintf, so one call appends at most that much.
void appendf(std::string& out, const char* format, ...) {
    char buf[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    out += buf;
}

// Process 2 gives "Talvane(2)", as in the header line of DescribeMessage.
std::string label(std::int32_t process) { return ProcessName(process) + "(" + std::to_string(process) + ")"; }

// Identify reply: version, pid, stamp, station, filter settings, shutter and relay names.
void describeIdentify(std::string& out, const CMessage& m) {
    appendf(out, "  version=%d pid=%d buildStamp=%d latitude=%g longitude=%g height=%g\n", m.int32At(0),
            m.int32At(4), m.int32At(8), m.doubleAt(24), m.doubleAt(32), m.doubleAt(40));
    appendf(out, "  filterType=%d filtSlots=%d maxWaitFilt=%d\n", m.int32At(48), m.int32At(52), m.int32At(56));
    // The count comes from a peer, so it is clamped to 0..4 and never reads more than four names.
    const std::int32_t shutters = std::clamp(m.int32At(60), 0, 4);
    appendf(out, "  shutters=%d", shutters);
    for (std::int32_t i = 0; i < shutters; ++i) appendf(out, " \"%s\"", m.textAt(64 + 8 * i, 8).c_str());
    // The relay count follows the shutter names, so its offset moves with the shutter count: 2
    // shutters put it at P+84 and the relay names from P+88.
    const std::size_t relayAt = 68 + 8 * static_cast<std::size_t>(shutters);
    const std::int32_t relays = std::clamp(m.int32At(relayAt), 0, 4);
    appendf(out, "\n  relays=%d", relays);
    for (std::int32_t j = 0; j < relays; ++j) appendf(out, " \"%s\"", m.textAt(relayAt + 4 + 8 * j, 8).c_str());
    out += '\n';
}

void describeState(std::string& out, const CMessage& m) {
    // Unsigned, so the shift for bit 30 brings in no sign bits. Bits 0-29 are the inputs and bit
    // 30 is the SkyScan flag.
    const auto word = static_cast<std::uint32_t>(m.int32At(4));
    appendf(out, "  version=%d digitalIn=0x%06X skyscan=%u dopplerShiftFSR=%g azimuth=%g zenith=%g\n", m.int32At(0),
            word & 0x3FFFFFFFu, (word >> 30) & 1u, m.doubleAt(8), m.doubleAt(16), m.doubleAt(24));
    appendf(out, "  temperature=%g pressure=%g latitude=%g longitude=%g height=%g station=%d\n", m.floatAt(32),
            m.floatAt(36), m.doubleAt(40), m.doubleAt(48), m.doubleAt(56), m.int32At(64));
    out += "  aux:";
    // The first 11 parameters are the fixed fields, so paramCount 14 prints 3 auxiliary floats
    // (P+68, P+72, P+76). Values past 23 still print at most 12.
    for (std::int32_t k = 0; k < std::clamp(m.paramCount() - 11, 0, 12); ++k) appendf(out, " %g", m.floatAt(68 + 4 * k));
    out += '\n';
}

}  // namespace

// Each process's operations form one contiguous range, from its no-op to its last operation. Any
// other value gets {1, 0}, whose loops run zero times.
std::pair<std::int32_t, std::int32_t> OpRangeOf(std::int32_t process) {
    switch (static_cast<ProcessId>(process)) {
        case ProcessId::Dirvo: return {toInt(MessageOp::DirvoNoOp), toInt(MessageOp::DirvoPosition)};
        case ProcessId::Imvex: return {toInt(MessageOp::ImvexNoOp), toInt(MessageOp::ImvexLogDirectoryChange)};
        case ProcessId::Talvane: return {toInt(MessageOp::NoOp), toInt(MessageOp::LogDirectoryChange)};
        case ProcessId::Sifra: return {toInt(MessageOp::SifraNoOp), toInt(MessageOp::SifraLogDirChg)};
        case ProcessId::Parlo: return {toInt(MessageOp::ParloNoOp), toInt(MessageOp::ParloEmailSend)};
        default: return {1, 0};
    }
}

// A name match wins over a number. A number is kept only within 0..None, so "7" and "-1" give
// nullopt.
std::optional<std::int32_t> ProcessFromText(std::string_view text) {
    for (std::int32_t p = 0; p <= toInt(ProcessId::None); ++p)
        if (squeeze(ProcessName(p)) == squeeze(text)) return p;
    const auto p = int32FromText(text);
    if (!p || *p < 0 || *p > toInt(ProcessId::None)) return std::nullopt;
    return p;
}

bool OpShowsAs(std::int32_t op, std::string_view name) { return squeeze(OpName(op)) == squeeze(name); }

// A plain number is returned as is, even one that no range contains.
std::optional<std::int32_t> OpFromText(std::string_view text, std::span<const std::int32_t> preferred) {
    if (const auto number = int32FromText(text)) return number;
    std::string_view name = text;
    std::int32_t qualified = -1;
    if (const std::size_t dot = text.find('.'); dot != std::string_view::npos) {
        const auto process = ProcessFromText(text.substr(0, dot));
        // An unknown prefix such as "Foo.NoOp" fails outright instead of falling back to an
        // unqualified search.
        if (!process) return std::nullopt;
        qualified = *process;
        name = text.substr(dot + 1);
    }
    const auto search = [&](std::int32_t process) -> std::optional<std::int32_t> {
        const auto [first, last] = OpRangeOf(process);
        for (std::int32_t op = first; op <= last; ++op)
            if (OpShowsAs(op, name)) return op;
        return std::nullopt;
    };
    // A qualified name searches only that process's range, so the same display name in another
    // range is never chosen.
    if (qualified >= 0) return search(qualified);
    for (const std::int32_t p : preferred)
        if (const auto op = search(p)) return op;
    // The last resort: the first matching operation in ascending number across every range.
    for (std::int32_t op = kFirstMessageOp; op <= kLastMessageOp; ++op)
        if (OpShowsAs(op, name)) return op;
    return std::nullopt;
}

std::string DescribeMessage(const CMessage& m) {
    std::string out;
    appendf(out, "from=%s to=%s op=%d (%s) serial=%d error=%d extra=%d flags=%d,%d paramCount=%d\n",
            label(m.from()).c_str(), label(m.to()).c_str(), m.op(), OpName(m.op()), m.serial(), m.error(), m.extra(),
            m.flag1(), m.flag2(), m.paramCount());
    // The decoded layouts below are Talvane's replies, so they apply only when Talvane is the
    // sender; the same operation from anyone else falls through to the raw words.
    const bool fromTalvane = m.from() == toInt(ProcessId::Talvane);
    const auto op = static_cast<MessageOp>(m.op());
    if (op == MessageOp::Identify && fromTalvane) {
        describeIdentify(out, m);
    } else if (op == MessageOp::State && fromTalvane) {
        describeState(out, m);
    } else if (op == kCompletionReplyOp && fromTalvane && m.paramCount() == 4) {
        // Only the end of a pulse-driven move carries parameters among the completion replies.
        appendf(out, "  pulse-driven move: azIterations=%g zeIterations=%g azimuth=%g zenith=%g\n", m.doubleAt(0),
                m.doubleAt(8), m.doubleAt(16), m.doubleAt(24));
    } else if (op == MessageOp::DigitalIn && fromTalvane) {
        appendf(out, "  inputs=0x%08X\n", static_cast<unsigned>(m.int32At(0)));
    } else if (op == MessageOp::DirvoPosition && m.to() == toInt(ProcessId::Dirvo)) {
        // Sent to Dirvo, DirvoPosition is the request (body, time); from anyone else it is the
        // answer, with angles at P+16 and P+24.
        appendf(out, "  position request: body=%d time=%d\n", m.int32At(0), m.int32At(4));
    } else if (op == MessageOp::DirvoPosition) {
        appendf(out, "  position: time=%d azimuth=%g zenith=%g\n", m.int32At(4), m.doubleAt(16), m.doubleAt(24));
    } else {
        out += "  int32:";
        // At least one word (P+0) is shown even when paramCount is 0, and at most 40 words (160
        // bytes), whatever paramCount claims.
        for (std::int32_t i = 0; i < std::clamp(m.paramCount(), 1, 40); ++i)
            appendf(out, " P+%d=%d", 4 * i, m.int32At(4 * static_cast<std::size_t>(i)));
        out += '\n';
    }
    return out;
}

}  // namespace talvane
