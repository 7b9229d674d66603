/*
 * Serial link to the pointing head, built on one SerialPort that is either owned or lent. InitPort
 * opens the port, then SetPortParameters sets 8-bit, no-parity, one-stop framing and the
 * per-character time, and SetTimeouts sets the read limits. Each read goes through listen_skyscan,
 * which sets the time limits again before reading and encodes a short read as kPartialRead plus
 * the byte count. ReadReply, listenReceive and the integer readers turn that code into terminated
 * text. Writes go out whole (Tell), as a CR-terminated line after draining stray input (SendLine),
 * or byte by byte waiting for each echo (ByChars). state_, settings_, detail_ and the receive_
 * buffer are shared by all of these calls.
 */
#include "pointing/skyscan_link.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log/station_log.h"

namespace talvane {

using namespace skyscan;

namespace {

// Saturates to the int range, e.g. 3000000000 becomes INT_MAX and -3000000000 becomes INT_MIN.
int clampToInt(long long v) { return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX)); }

// Base-10 conversion as strtol does it, saturated to 32 bits; `end` is where it stopped.
int toInteger(const char* text, const char** end) {
    char* stop = nullptr;
    // On overflow strtoll gives LLONG_MAX or LLONG_MIN, which the clamp then saturates. With no
    // digits `stop` equals `text` and the value is 0.
    const long long v = std::strtoll(text, &stop, 10);
    *end = stop;
    return clampToInt(v);
}

// Optional blanks and sign, then digits; 0 when there are none (atoi, without its overflow).
int leadingInteger(const char* text) {
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long long v = 0;
    // Capping at 2^32 keeps v * 10 within long long for any length of digits, and the cap is still
    // above INT_MAX. For example, "99999999999" gives INT_MAX and "-99999999999" gives INT_MIN.
    for (; *p >= '0' && *p <= '9'; ++p) v = std::min<long long>(v * 10 + (*p - '0'), 1LL << 32);
    return clampToInt(negative ? -v : v);
}

// Text stops at its first NUL, as the C strings of the protocol do.
std::string_view untilNul(std::string_view text) { return text.substr(0, text.find('\0')); }

}  // namespace

int PrintableForm(const char* bytes, std::string& text, int length) {
    // A negative length counts as an empty input.
    const std::string_view in(bytes, static_cast<std::size_t>(std::max(length, 0)));
    text.clear();
    const std::size_t cr = in.find(kCR);
    // With a CR present, control bytes before it are copied unescaped and everything after it is
    // dropped. For example, "12\r\n" becomes "12<CR>" and the function returns 6. Bytes of 128 and
    // above are copied as they are.
    if (cr != std::string_view::npos) {
        text.assign(in.substr(0, cr));
        text += "<CR>";
    } else {
        for (const char c : in) {
            const auto code = static_cast<unsigned char>(c);
            if (code < 32 || code == 127) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "<%02X>", code);
                text += hex;
            } else {
                text += c;
            }
        }
    }
    return static_cast<int>(text.size());
}

// port_ is bound to this object's own ownPort_, which is why the class cannot be copied.
SkyScanLink::SkyScanLink(StationLog& log) : log_(log), port_(ownPort_) {}

SkyScanLink::SkyScanLink(StationLog& log, SerialPort& port) : log_(log), port_(port) {}

void SkyScanLink::writeLine(const char* format, va_list args) {
    va_list copy;
    // The format is expanded twice, once to measure and once to write, and a va_list can only be
    // consumed once, so the measuring pass uses a copy.
    va_copy(copy, args);
    const int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A format error logs nothing.
    if (size < 0) return;
    std::string line(static_cast<std::size_t>(size), '\0');
    // The size + 1 leaves room for the NUL that vsnprintf writes at line.data()[size].
    std::vsnprintf(line.data(), line.size() + 1, format, args);
    // Motor address prefixes show as Latin-1 superscript one and two.
    for (char& c : line) {
        // 0x81 and 0x82 are the kAddressPrefix bytes that ByChars sends.
        if (static_cast<unsigned char>(c) == 0x81) c = static_cast<char>(0xB9);
        if (static_cast<unsigned char>(c) == 0x82) c = static_cast<char>(0xB2);
    }
    log_.AppendLogLine(line);
}

void SkyScanLink::SkyScanLog(const char* format, ...) {
    va_list args;
    va_start(args, format);
    writeLine(format, args);
    va_end(args);
}

void SkyScanLink::SkyScanDetailLog(const char* format, ...) {
    // When detail is off it returns before the arguments are touched, so nothing is formatted.
    if (!detail_) return;
    va_list args;
    va_start(args, format);
    writeLine(format, args);
    va_end(args);
}

SkyScanLinkSettings SkyScanLinkSettings::from(const ControlParameters& params) {
    SkyScanLinkSettings settings;
    settings.baudRate = params.Serial_baudRate;
    settings.nInputCharDelay = params.Serial_nInputCharDelay;
    settings.inputPerCharTimeout = params.Serial_inputPerCharTimeout;
    settings.inputAddlTimeout = params.Serial_inputAddlTimeout;
    settings.maxWaitImmediate = params.maxWaitImmediate_SkyScan4;
    return settings;
}

// A failed open records OpenFailed, which makes Tell and listen_skyscan return early. A successful
// open continues straight into the port set-up with no extra wait and with logging on.
int SkyScanLink::InitPort(const std::string& name) {
    TALVANE_ASSERT_THREAD(thread_.onBoundThread(), "SkyScanLink is main window thread only");
    SkyScanLog("Init port %s", name.c_str());
    portName_ = name;
    port_.close();
    const int err = port_.open(serialDevicePath(name));
    if (err != 0) {
        state_ = PortState::OpenFailed;
        return 10 * err + 1;
    }
    state_ = PortState::Open;
    SkyScanLog("Successful CreateFile");
    return SetPortParameters(0, true);
}

// The current state is read and logged first, and only the framing, baud and flow-control fields
// are then overwritten. Fields that are not assigned, such as fBinary, keep the values the port
// reported.
int SkyScanLink::SetPortParameters(int extraWait, bool logFlag) {
    int err = port_.setupComm(kQueueBytes, kQueueBytes);
    if (err != 0) {
        SkyScanLog("Error %d in SetupComm", err);
        return 10 * err + 4;
    }
    err = port_.getCommState(dcb_);
    if (err != 0) {
        SkyScanLog("Error %d in GetCommState", err);
        return 10 * err + 2;
    }
    const DeviceControlBlock& d = dcb_;
    SkyScanDetailLog("Successful GetCommState");
    SkyScanDetailLog("DCB: DCBlength=%ld BaudRate=%ld fBinary=%d fParity=%d fOutxCtsFlow=%d",
                     static_cast<long>(d.DCBlength), static_cast<long>(d.BaudRate), static_cast<int>(d.fBinary),
                     static_cast<int>(d.fParity), static_cast<int>(d.fOutxCtsFlow));
    SkyScanDetailLog("fOutxDsrFlow=%d fDtrControl=%d fDsrSensitivity=%d fTXContinueOnXoff=%d fOutX=%d",
                     static_cast<int>(d.fOutxDsrFlow), static_cast<int>(d.fDtrControl),
                     static_cast<int>(d.fDsrSensitivity), static_cast<int>(d.fTXContinueOnXoff),
                     static_cast<int>(d.fOutX));
    SkyScanDetailLog("fInX=%d fErrorChar=%d fNull=%d fRtsControl=%d fAbortOnError=%d fDummy2=%d",
                     static_cast<int>(d.fInX), static_cast<int>(d.fErrorChar), static_cast<int>(d.fNull),
                     static_cast<int>(d.fRtsControl), static_cast<int>(d.fAbortOnError), static_cast<int>(d.fDummy2));
    SkyScanDetailLog("XonLim=%d XoffLim=%d ByteSize=%d Parity=%d StopBits=%d XonChar=%d XoffChar=%d", d.XonLim,
                     d.XoffLim, d.ByteSize, d.Parity, d.StopBits, d.XonChar, d.XoffChar);
    SkyScanDetailLog("ErrorChar=%d EofChar=%d EvtChar=%d wReserved1=%d", d.ErrorChar, d.EofChar, d.EvtChar,
                     d.wReserved1);

    dcb_.BaudRate = static_cast<std::uint32_t>(settings_.baudRate);
    dcb_.ByteSize = 8;
    dcb_.Parity = NOPARITY;
    dcb_.StopBits = ONESTOPBIT;
    dcb_.fOutxCtsFlow = 0;
    dcb_.fOutxDsrFlow = 0;
    dcb_.fDtrControl = DTR_CONTROL_ENABLE;
    dcb_.fDsrSensitivity = 0;
    dcb_.fOutX = 0;
    dcb_.fInX = 0;
    dcb_.fNull = 0;
    dcb_.fRtsControl = RTS_CONTROL_ENABLE;
    dcb_.fAbortOnError = 0;

    // A start bit and a stop bit around each byte. Below 10 baud the quotient is 0: one
    // character a second stands in rather than a division by zero.
    const std::uint32_t charsPerSecond = dcb_.BaudRate / (dcb_.ByteSize + 2u);
    charTimeUs_ = charsPerSecond == 0 ? 1000000u
                                      : std::max(1u, static_cast<std::uint32_t>(1000000.0 / charsPerSecond + 0.5));
    if (logFlag)
        SkyScanLog("SetPortParameters: baud=%d  size=%d  parity=%d  stop=%d  charTime=%d usec",
                   static_cast<int>(dcb_.BaudRate), 8, 0, 0, static_cast<int>(charTimeUs_));

    err = port_.setCommState(dcb_);
    if (err != 0) {
        SkyScanLog("Error %d in SetCommState", err);
        return 10 * err + 3;
    }
    SkyScanDetailLog("Successful SetCommState  baud=%d  charTime=%d us", static_cast<int>(dcb_.BaudRate),
                     static_cast<int>(charTimeUs_));
    // The link starts with no extra wait; each read sets its own limits later.
    return SetTimeouts(extraWait, logFlag);
}

int SkyScanLink::SetTimeouts(int extraWait, bool logFlag) {
    CommTimeouts t;
    // A negative extraWait means a poll: SendLine passes -1 to drain whatever is already waiting.
    if (extraWait < 0) {
        t.ReadIntervalTimeout = kMaxDword;  // with zero total: return at once with what is queued
    } else {
        // A negative setting would wrap to some 49 days of waiting: it counts as 0 instead.
        const auto ms = [](long long v) { return static_cast<std::uint32_t>(std::clamp<long long>(v, 0, INT_MAX)); };
        t.ReadIntervalTimeout = ms(settings_.nInputCharDelay);
        t.ReadTotalTimeoutMultiplier = ms(settings_.inputPerCharTimeout);
        // The sum is formed in long long so that two large ints cannot overflow. For example,
        // extraWait 20 with inputAddlTimeout 100 gives a total constant of 120 ms.
        t.ReadTotalTimeoutConstant = ms(static_cast<long long>(extraWait) + settings_.inputAddlTimeout);
    }
    const bool ok = port_.setCommTimeouts(t) == 0;
    const char* status = "Successful SetCommTimeouts";
    // A failure is always logged, while a success is logged only when logFlag or detail is set.
    // The result is 0 on success and 1 on failure.
    if (!ok) {
        status = "SetCommTimeouts failed";
        SkyScanLog("%s", status);
    }
    if (logFlag || detail_)
        SkyScanLog("%s  ReadIntervalTimeout=%d ReadTotalTimeoutMultiplier=%d  ReadTotalTimeoutConstant=%d", status,
                   static_cast<int>(t.ReadIntervalTimeout), static_cast<int>(t.ReadTotalTimeoutMultiplier),
                   static_cast<int>(t.ReadTotalTimeoutConstant));
    return ok ? 0 : 1;
}

int SkyScanLink::Tell(std::string_view text) {
    TALVANE_ASSERT_THREAD(thread_.onBoundThread(), "SkyScanLink is main window thread only");
    text = untilNul(text);
    const std::string shown(text);
    SkyScanDetailLog("Tell \"%s\"", shown.c_str());
    // A port that was never opened still attempts the write; only a failed open is refused here.
    if (state_ == PortState::OpenFailed) return -1;
    std::size_t written = 0;
    const int err = port_.write(text.data(), text.size(), written);
    if (err == kWriteTimedOut) {
        // The logged bound truncates to whole milliseconds after adding 0.5 ms.
        const auto bound = std::chrono::duration_cast<std::chrono::milliseconds>(
            writeTimeout(text.size(), port_.baud()) + std::chrono::microseconds{500});
        SkyScanLog("Write to port %s timed out after %d ms: %d of %d bytes written", portName_.c_str(),
                   static_cast<int>(bound.count()), static_cast<int>(written), static_cast<int>(text.size()));
    }
    SkyScanDetailLog("Tell wrote %d  result=%d", static_cast<int>(written), err == 0 ? 1 : 0);
    // Returns the port's write result unchanged, where 0 means the whole write was taken.
    return err;
}

int SkyScanLink::listen_skyscan(std::span<char> buffer, int count, int extraWait) {
    TALVANE_ASSERT_THREAD(thread_.onBoundThread(), "SkyScanLink is main window thread only");
    if (state_ == PortState::OpenFailed) {
        // The buffer is left as empty text so that a caller printing it sees nothing stale.
        if (!buffer.empty()) buffer[0] = '\0';
        return kOpenFailed;
    }
    // Time limits are set anew on every read, and a failure to set them does not stop the read.
    SetTimeouts(extraWait, false);
    SkyScanDetailLog("Listen %d chars  timeout=%d ms", count, extraWait);
    const std::size_t want = std::min(static_cast<std::size_t>(std::max(count, 0)), buffer.size());
    std::size_t got = 0;
    const int err = port_.read(buffer.data(), want, got);
    // A port error takes priority. Otherwise a short read gives kPartialRead + got; for example,
    // wanting 6 and getting 4 gives 10004, and getting nothing gives 10000. A full read, including
    // one with want 0, gives 0.
    const int result = err != 0 ? err : got < want ? kPartialRead + static_cast<int>(got) : 0;
    if (detail_) {
        // At most kLoggedReadBytes bytes are logged, and %s stops at any NUL byte that was
        // received.
        const std::string shown(buffer.data(), std::min(got, kLoggedReadBytes));
        SkyScanDetailLog("ReadFile result=%d  err=%d  nRead=%d  \"%s\"", err == 0 ? 1 : 0, result,
                         static_cast<int>(got), shown.c_str());
    }
    return result;
}

int SkyScanLink::listenReceive(int count, int extraWait) {
    TALVANE_ASSERT_THREAD(thread_.onBoundThread(), "SkyScanLink is main window thread only");
    // The read is offered 128 bytes, and receive_ has one byte more, so receive_[n] stays inside
    // the array for n up to 128.
    count = std::clamp(count, 0, static_cast<int>(kReceiveBufferBytes));
    const int r = listen_skyscan(std::span<char>(receive_, kReceiveBufferBytes), count, extraWait);
    // A short read terminates after the bytes that arrived, a full read after count, and an error
    // leaves empty text.
    const int n = r >= kPartialRead ? r - kPartialRead : r == 0 ? count : 0;
    receive_[n] = '\0';
    return r;
}

int SkyScanLink::ReadReply(int count, int extraWait, std::span<char> buffer, bool stripCr) {
    if (buffer.empty()) return 0;
    // One byte is always kept for the terminator; for example, a 5-byte buffer allows a count of
    // 4.
    count = std::clamp(count, 0, static_cast<int>(buffer.size()) - 1);
    const int r = listen_skyscan(buffer, count, extraWait);
    int n = 0;
    if (r >= kPartialRead) {
        n = r - kPartialRead;
    } else if (r == 0) {
        n = count;
    } else {
        SkyScanLog("ReadFile error %d", r);
        // Error codes are returned negated, so kOpenFailed comes back as -1 and callers tell
        // errors apart by a negative result.
        n = -r;
    }
    // An error code is no byte count: the text is empty rather than cut before the buffer.
    buffer[static_cast<std::size_t>(std::max(n, 0))] = '\0';
    // The CR is cut only from the text, and the returned count still includes it. For example,
    // "123\r" gives the text "123" and a count of 4.
    if (stripCr && n > 0) {
        if (char* cr = static_cast<char*>(std::memchr(buffer.data(), kCR, static_cast<std::size_t>(n)))) *cr = '\0';
    }
    return n;
}

int SkyScanLink::ReadImmediateInteger() {
    char text[kImmediateReplyBytes + 1];
    const int wait = settings_.maxWaitImmediate;
    const int n = ReadReply(kImmediateReplyBytes, wait, text, true);
    // A read error was already logged by ReadReply, so it quietly reads as 0.
    if (n < 0) return 0;
    if (n == 0) {
        SkyScanLog("No imm resp received after %d msec", wait);
        return 0;
    }
    const char* end = nullptr;
    // A reply with no digits leaves end at the start of the text, so its first byte is logged and
    // the value is 0.
    const int value = toInteger(text, &end);
    if (*end != '\0') SkyScanLog("Imm resp ended with hex %02X, not CR", static_cast<unsigned char>(*end));
    return value;
}

int SkyScanLink::ReadIntegerReply(int& value) {
    char text[kIntegerReplyBytes + 1];
    // Only empty reads are retried. Ten tries of 20 ms each give the 200 ms reported when nothing
    // comes.
    for (int attempt = 0; attempt < kIntegerReplyAttempts; ++attempt) {
        const int n = ReadReply(kIntegerReplyBytes, kIntegerReplyWaitMs, text, true);
        if (n < 0) {
            value = 0;
            // value is zeroed and the port's error code is returned as a positive number.
            return -n;
        }
        if (n > 0) {
            const char* end = nullptr;
            value = toInteger(text, &end);
            if (*end != '\0') SkyScanLog("Integer ended with hex %02X, not null", static_cast<unsigned char>(*end));
            return 0;
        }
    }
    SkyScanLog("No response after %d msec waiting for integer", kIntegerReplyAttempts * kIntegerReplyWaitMs);
    value = 0;
    // A silent head also returns 0 with value 0; only the log line tells it apart from a reply of
    // "0".
    return 0;
}

int SkyScanLink::ListenForInteger(int& value) {
    SkyScanDetailLog("ListenForInteger");
    // With extraWait 0 only the configured Serial_* limits bound this read.
    const int r = listen_skyscan(std::span<char>(receive_, kReceiveBufferBytes), kValueReplyBytes, 0);
    SkyScanDetailLog("ret=%d", r);
    // A read in which nothing arrived (exactly kPartialRead) goes to the final branch, so it
    // returns 10000 and value is left unchanged.
    if (r > kPartialRead)
        receive_[r - kPartialRead] = '\0';
    else if (r == 0)
        receive_[kValueReplyBytes] = '\0';
    else
        return r;
    SkyScanDetailLog("string=\"%s\"", receive_);
    // Only the leading number is taken, and any trailing text after it is ignored.
    value = leadingInteger(receive_);
    SkyScanDetailLog("int=%d", value);
    return 0;
}

int SkyScanLink::SendLine(std::string_view text) {
    text = untilNul(text);
    // The CR is not counted in the 30-character limit.
    if (text.empty() || text.size() > kMaxLineChars) return 1;
    char chunk[kDrainChunkBytes + 1];
    for (int pass = 0;; ++pass) {
        // Polls (extraWait -1) for up to 50 bytes at a time and logs each chunk, until a poll gets
        // nothing or fails. This keeps stray input out of the reply to the line that follows.
        if (ReadReply(kDrainChunkBytes, -1, chunk, false) <= 0) break;
        SkyScanLog("Unexpected SS message #%d\"%s\"", pass, chunk);
    }
    std::string line(text);
    // For example, "RP" is sent as "RP\r" in a single write.
    line += kCR;
    return Tell(line);
}

int SkyScanLink::ByChars(int address, std::string_view text) {
    text = untilNul(text);
    const std::string shown(text);
    SkyScanDetailLog("ByChars m=%d \"%s\"", address, shown.c_str());
    std::string whole;
    // Only the two motors have a prefix; any other address sends the text alone.
    if (address >= 1 && address < static_cast<int>(std::size(kAddressPrefix)))
        whole += static_cast<char>(kAddressPrefix[address]);
    whole += text;
    // The 49-byte limit includes the prefix, so a prefixed text keeps at most 48 of its own bytes.
    if (whole.size() > kMaxByCharsBytes) whole.resize(kMaxByCharsBytes);
    for (const char c : whole) {
        // The result of each write is not checked; only the arrival of one echoed byte is. The
        // echo lands in receive_ and is not compared with what was sent.
        Tell(std::string_view(&c, 1));
        const int r = listen_skyscan(std::span<char>(receive_, kReceiveBufferBytes), 1, kEchoWaitMs);
        // Any nonzero result stops the sending, including 10000 when no echo came within the wait.
        if (r != 0) {
            SkyScanLog("listen_skyscan result=%d from ByChars \"%s\"", r, whole.c_str());
            return r;
        }
    }
    return 0;
}

}  // namespace talvane
