#pragma once
// A serial device (a real port or a pseudo-terminal) driven through termios in raw mode and
// poll, shaped like the Windows communications calls the SkyScan link was written for: a
// device-control block read and written as a whole, the queue sizes, and reads that end by
// the Windows read time-outs.
//
// Read time-outs (CommTimeouts), as Windows applies them:
//   - interval 0xFFFFFFFF with multiplier and constant 0: return at once with what is queued;
//   - interval and multiplier 0xFFFFFFFF, constant between them: return as soon as anything
//     is queued, or after the constant with nothing;
//   - otherwise the read ends when all requested bytes have arrived, when the gap after a
//     received byte exceeds the interval (0: no interval limit; the gap is timed only once a
//     first byte has come), or when multiplier x bytes requested + constant ms have passed
//     since the call.
// Unlike Windows, a multiplier and constant both 0 do not lift the total limit: the read
// then ends at once with what is queued. A read without any limit would block the window
// thread for good on a silent device.
//
// Writes are bounded: a device that stops taking bytes (a stalled USB adapter, a head holding
// the line) must not hold the window thread for good. A write has writeTimeout() to hand its
// bytes over and see them leave the output queue; past that it fails with kWriteTimedOut,
// and what is still queued of it is discarded rather than sent late, as a timed-out write
// on Windows leaves its unsent rest behind.
//
// Error codes are the system's: errno values, and kErrorInvalidHandle (6, the Windows code
// for an invalid handle) for any call on a port that is not open.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace talvane {

constexpr int kErrorInvalidHandle = 6;
constexpr int kWriteTimedOut = 110;  // ETIMEDOUT
constexpr std::uint32_t kMaxDword = 0xFFFFFFFF;

// Field values of the control block that the link uses.
constexpr std::uint32_t DTR_CONTROL_ENABLE = 1;
constexpr std::uint32_t RTS_CONTROL_ENABLE = 1;
constexpr std::uint32_t RTS_CONTROL_HANDSHAKE = 2;
constexpr std::uint8_t NOPARITY = 0;
constexpr std::uint8_t ODDPARITY = 1;
constexpr std::uint8_t EVENPARITY = 2;
constexpr std::uint8_t ONESTOPBIT = 0;
constexpr std::uint8_t TWOSTOPBITS = 2;

// The Windows device-control block, field for field (the link logs them by these names).
// Fields without a termios counterpart are kept by the port as last written.
struct DeviceControlBlock {
    std::uint32_t DCBlength = 28;
    std::uint32_t BaudRate = 9600;
    std::uint32_t fBinary = 1;
    std::uint32_t fParity = 0;
    std::uint32_t fOutxCtsFlow = 0;
    std::uint32_t fOutxDsrFlow = 0;
    std::uint32_t fDtrControl = DTR_CONTROL_ENABLE;
    std::uint32_t fDsrSensitivity = 0;
    std::uint32_t fTXContinueOnXoff = 0;
    std::uint32_t fOutX = 0;
    std::uint32_t fInX = 0;
    std::uint32_t fErrorChar = 0;
    std::uint32_t fNull = 0;
    std::uint32_t fRtsControl = RTS_CONTROL_ENABLE;
    std::uint32_t fAbortOnError = 0;
    std::uint32_t fDummy2 = 0;
    std::uint16_t wReserved = 0;
    std::uint16_t XonLim = 2048;
    std::uint16_t XoffLim = 512;
    std::uint8_t ByteSize = 8;
    std::uint8_t Parity = NOPARITY;
    std::uint8_t StopBits = ONESTOPBIT;
    char XonChar = 0x11;
    char XoffChar = 0x13;
    char ErrorChar = 0;
    char EofChar = 0;
    char EvtChar = 0;
    std::uint16_t wReserved1 = 0;
};

struct CommTimeouts {
    std::uint32_t ReadIntervalTimeout = 0;
    std::uint32_t ReadTotalTimeoutMultiplier = 0;
    std::uint32_t ReadTotalTimeoutConstant = 0;
    std::uint32_t WriteTotalTimeoutMultiplier = 0;
    std::uint32_t WriteTotalTimeoutConstant = 0;
};

// The time a write of `bytes` may take at `baud`: one second, plus ten bit times (start bit,
// eight data bits, stop bit) for each byte, rounded up to the microsecond. A speed of 0
// (unknown) counts as 1 baud.
std::chrono::microseconds writeTimeout(std::size_t bytes, std::uint32_t baud);

// "COMn" (any case, n >= 1) names /dev/ttyS(n-1); any other name is a device path as given.
std::string serialDevicePath(const std::string& name);

// Windows opens at most this many characters of a configured port name: every COM name fits.
constexpr std::size_t kMaxWindowsPortNameChars = 19;
// The part of a configured port name that is opened. On Windows its first
// kMaxWindowsPortNameChars characters; on Linux the whole name, a path that is often longer
// (/dev/serial/by-id/..., the name of a USB adapter that stays the same across reboots).
std::string serialPortNameUsed(const std::string& configured);

class SerialPort {
public:
    SerialPort() = default;
    virtual ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens an existing device for reading and writing, not shared (TIOCEXCL) and not as a
    // controlling terminal. 0, or the errno of the failure.
    int open(const std::string& devicePath);
    void close();
    bool isOpen() const { return fd_ >= 0; }

    // Queue sizes: the kernel's tty buffers are fixed, so this only checks the handle.
    int setupComm(std::uint32_t inQueue, std::uint32_t outQueue);
    int getCommState(DeviceControlBlock& dcb);
    // Applies the block in raw mode (no echo, no line editing, no CR/LF mapping, NULs kept).
    // Modem lines that the device does not have (a pseudo-terminal) are left alone.
    int setCommState(const DeviceControlBlock& dcb);
    int setCommTimeouts(const CommTimeouts& timeouts);
    const CommTimeouts& commTimeouts() const { return timeouts_; }
    // The line speed the port runs at (as opened, then as last set), for the write bound.
    std::uint32_t baud() const { return baud_; }

    // Writes every byte and waits until the output queue has sent them, within
    // writeTimeout(size, baud()). 0 or the error code (kWriteTimedOut past the bound);
    // `written` counts the bytes that left (on a time-out, those the device took and that
    // were no longer queued at the bound). Writes and reads are virtual so that a scripted
    // line can stand in for a device.
    virtual int write(const void* data, std::size_t size, std::size_t& written);
    // Reads up to `size` bytes under the read time-outs. 0 when the call succeeded (however
    // many bytes `got` says arrived), else the error code.
    virtual int read(void* buffer, std::size_t size, std::size_t& got);

private:
    // Reads what is queued without waiting; `ended` (when given) tells of an end of file.
    int readQueued(std::uint8_t* out, std::size_t size, std::size_t& got, bool* ended = nullptr);
    // Waits until the output queue is empty or the deadline; 0, kWriteTimedOut or an error,
    // and `unsent` what the queue still held.
    int drainOutput(std::chrono::steady_clock::time_point deadline, std::size_t& unsent);

    int fd_ = -1;
    DeviceControlBlock kept_{};  // fields termios does not hold, as last written
    CommTimeouts timeouts_{};
    std::uint32_t baud_ = 0;
    [[maybe_unused]] std::uint32_t writeBound_ = 0;  // Windows: the write time-out (ms) the port holds
};

}  // namespace talvane
