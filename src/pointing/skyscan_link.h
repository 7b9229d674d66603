#pragma once
// The byte-level link to a SkyScan pointing head: one serial port, the three forms of
// writing that the head's protocols use (whole text, line with CR, byte by byte with echo),
// reads under time limits, integer replies, and the two log writers of the pointing-head
// module. It knows nothing of what the commands mean (skyscan_head.h does).
//
// One link per process, used only on the main window thread; every read blocks that thread
// until it completes or times out.
//
// Result codes: 0 success; 1 the port's opening failed (listen_skyscan, ByChars) or a line
// text is empty or too long (SendLine); -1 Tell on a port whose opening failed; 6 the port
// was never opened; 10 x e + 1/2/3/4 InitPort / GetCommState / SetCommState / SetupComm
// failed with system error e; 10000 + n only n of the requested bytes arrived; any other
// value the system error of a failed write or read (kWriteTimedOut, 110, a write that the
// port did not take and send within its bound; the line "Write to port ... timed out" says so).

#include <cstdarg>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "config/control_parameters.h"
#include "platform/serial_port.h"
#include "pointing/skyscan_protocol.h"
#include "platform/printf_format.h"
#include "platform/thread_check.h"

namespace talvane {

class StationLog;

enum class PortState { NeverOpened, OpenFailed, Open };

// Renders received bytes for the log: the text before the first CR followed by "<CR>" when
// there is a CR, else every control byte (0-31, 127) as "<%02X>". Returns the text's length.
int PrintableForm(const char* bytes, std::string& text, int length);

// The link's serial settings (the control file's Serial_* keywords) and how long a SkyScan4
// immediate reply is waited for (maxWaitImmediate_SkyScan4, ms).
struct SkyScanLinkSettings {
    std::int32_t baudRate = 0;
    std::int32_t nInputCharDelay = 0;
    std::int32_t inputPerCharTimeout = 0;
    std::int32_t inputAddlTimeout = 0;
    std::int32_t maxWaitImmediate = 20;

    static SkyScanLinkSettings from(const ControlParameters& params);
};

class SkyScanLink {
public:
    // `log` is the station log every line of the pointing-head module goes to.
    explicit SkyScanLink(StationLog& log);
    // On a port made elsewhere (a scripted line without a device), which outlives the link.
    SkyScanLink(StationLog& log, SerialPort& port);
    SkyScanLink(const SkyScanLink&) = delete;
    SkyScanLink& operator=(const SkyScanLink&) = delete;

    // Used from the next port set-up or read on; until set, the documented defaults apply.
    void setSettings(const SkyScanLinkSettings& settings) { settings_ = settings; }
    const SkyScanLinkSettings& settings() const { return settings_; }
    void setDetail(bool detail) { detail_ = detail; }
    bool detail() const { return detail_; }
    StationLog& stationLog() { return log_; }
    PortState portState() const { return state_; }
    std::uint32_t charTimeUs() const { return charTimeUs_; }
    // The shared receive buffer as text (always terminated within the buffer).
    const char* receiveText() const { return receive_; }

    // Opens `name` (a device path, or COMn). A port that is already open is closed first, so
    // that a repeated initialisation leaves a usable link instead of an access error.
    int InitPort(const std::string& name);
    int SetPortParameters(int extraWait, bool logFlag);
    int SetTimeouts(int extraWait, bool logFlag);
    // Writes the text up to its first NUL in one write, bounded as SerialPort::write is.
    int Tell(std::string_view text);
    // One read of up to `count` bytes (at most the buffer's size) into `buffer`, not
    // terminated. The result code as above.
    int listen_skyscan(std::span<char> buffer, int count, int extraWait);
    // listen_skyscan turned into a byte count (or a negated error code), with the text
    // terminated in `buffer`, which holds count + 1 bytes (count is cut to fit).
    int ReadReply(int count, int extraWait, std::span<char> buffer, bool stripCr);
    int ReadImmediateInteger();
    int ReadIntegerReply(int& value);
    // A SmartMotor value reply into the receive buffer; `value` unchanged unless 0 returned.
    int ListenForInteger(int& value);
    int SendLine(std::string_view text);
    // The address prefix (motor 1 or 2; 0 none) and the text, byte by byte, each echoed.
    int ByChars(int address, std::string_view text);
    // Reads into the shared receive buffer and terminates it after what arrived.
    int listenReceive(int count, int extraWait);

    void SkyScanLog(const char* format, ...) TALVANE_PRINTF_FORMAT(2, 3);
    void SkyScanDetailLog(const char* format, ...) TALVANE_PRINTF_FORMAT(2, 3);

private:
    void writeLine(const char* format, va_list args);

    StationLog& log_;
    SkyScanLinkSettings settings_{};
    SerialPort ownPort_;
    SerialPort& port_;
    std::string portName_;  // as InitPort was given it, for the log
    PortState state_ = PortState::NeverOpened;
    DeviceControlBlock dcb_{};
    std::uint32_t charTimeUs_ = 0;
    bool detail_ = false;
    char receive_[skyscan::kReceiveBufferBytes + 1] = {};
    ThreadAffinity thread_;
};

}  // namespace talvane
