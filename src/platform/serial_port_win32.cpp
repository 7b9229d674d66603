// The serial port as the Windows communications calls themselves: CreateFile of "\\.\COMn",
// the device-control block and COMMTIMEOUTS passed through field for field, ReadFile and
// WriteFile. Error codes are the system's (GetLastError); ERROR_INVALID_HANDLE (6) for calls
// on a port that is not open. The handle is kept in the int member that holds the descriptor
// on Linux (a kernel handle has 32 significant bits).
//
// Two differences from the bare calls, the same as the Linux port makes:
//   - read time-outs whose multiplier and constant are both 0 would let a read wait without
//     limit for bytes that never come; the port then returns at once with what is queued;
//   - every write is bounded by writeTimeout() for its bytes, whatever write time-outs the
//     caller asked for: the bound goes to the port's own write time-outs, so the driver, which
//     knows when bytes leave, ends the write there. What it did not send is purged, not sent
//     late into the middle of the next command.

#include "platform/serial_port.h"

#include <windows.h>

#include <algorithm>
#include <cctype>

namespace talvane {

namespace {

HANDLE handleOf(int value) { return LongToHandle(value); }

int lastError() {
    const DWORD e = ::GetLastError();
    return e == 0 ? ERROR_GEN_FAILURE : static_cast<int>(e);
}

// The write bound of `bytes` at `baud` in whole milliseconds, rounded up so that the port
// never gives up before the bound.
DWORD writeBoundMs(std::size_t bytes, std::uint32_t baud) {
    const std::int64_t us = writeTimeout(bytes, baud).count();
    return static_cast<DWORD>(std::min<std::int64_t>((us + 999) / 1000, MAXDWORD - 1));
}

// The caller's read time-outs and the write bound in force; the caller's write time-outs are
// not used, as every write carries its own bound.
int applyTimeouts(HANDLE h, const CommTimeouts& timeouts, DWORD writeBoundMs) {
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = timeouts.ReadIntervalTimeout;
    t.ReadTotalTimeoutMultiplier = timeouts.ReadTotalTimeoutMultiplier;
    t.ReadTotalTimeoutConstant = timeouts.ReadTotalTimeoutConstant;
    t.WriteTotalTimeoutMultiplier = 0;
    t.WriteTotalTimeoutConstant = writeBoundMs;
    if (t.ReadTotalTimeoutMultiplier == 0 && t.ReadTotalTimeoutConstant == 0) {
        t.ReadIntervalTimeout = MAXDWORD;  // no total limit: return at once with what is queued
    }
    return ::SetCommTimeouts(h, &t) ? 0 : lastError();
}

}  // namespace

// "COMn" (any case, n >= 1) names the device \\.\COMn (the form that reaches COM10 and up
// too); any other name is a device path as given.
std::string serialDevicePath(const std::string& name) {
    if (name.size() > 3 && std::toupper(static_cast<unsigned char>(name[0])) == 'C' &&
        std::toupper(static_cast<unsigned char>(name[1])) == 'O' &&
        std::toupper(static_cast<unsigned char>(name[2])) == 'M') {
        const std::string digits = name.substr(3);
        if (digits.size() <= 3 && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            const int n = std::stoi(digits);
            if (n >= 1) return "\\\\.\\COM" + std::to_string(n);
        }
    }
    return name;
}

std::string serialPortNameUsed(const std::string& configured) {
    return configured.substr(0, kMaxWindowsPortNameChars);
}

SerialPort::~SerialPort() { close(); }

int SerialPort::open(const std::string& devicePath) {
    close();
    const HANDLE h = ::CreateFileA(devicePath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                   nullptr);
    if (h == INVALID_HANDLE_VALUE) return lastError();
    fd_ = HandleToLong(h);
    timeouts_ = CommTimeouts{};
    writeBound_ = 0;
    DCB d{};
    d.DCBlength = sizeof d;
    baud_ = ::GetCommState(h, &d) ? d.BaudRate : 0;
    return 0;
}

void SerialPort::close() {
    if (fd_ < 0) return;
    ::CloseHandle(handleOf(fd_));
    fd_ = -1;
}

int SerialPort::setupComm(std::uint32_t inQueue, std::uint32_t outQueue) {
    if (!isOpen()) return kErrorInvalidHandle;
    return ::SetupComm(handleOf(fd_), inQueue, outQueue) ? 0 : lastError();
}

int SerialPort::getCommState(DeviceControlBlock& dcb) {
    if (!isOpen()) return kErrorInvalidHandle;
    DCB d{};
    d.DCBlength = sizeof d;
    if (!::GetCommState(handleOf(fd_), &d)) return lastError();
    dcb.DCBlength = d.DCBlength;
    dcb.BaudRate = d.BaudRate;
    dcb.fBinary = d.fBinary;
    dcb.fParity = d.fParity;
    dcb.fOutxCtsFlow = d.fOutxCtsFlow;
    dcb.fOutxDsrFlow = d.fOutxDsrFlow;
    dcb.fDtrControl = d.fDtrControl;
    dcb.fDsrSensitivity = d.fDsrSensitivity;
    dcb.fTXContinueOnXoff = d.fTXContinueOnXoff;
    dcb.fOutX = d.fOutX;
    dcb.fInX = d.fInX;
    dcb.fErrorChar = d.fErrorChar;
    dcb.fNull = d.fNull;
    dcb.fRtsControl = d.fRtsControl;
    dcb.fAbortOnError = d.fAbortOnError;
    dcb.fDummy2 = d.fDummy2;
    dcb.wReserved = d.wReserved;
    dcb.XonLim = d.XonLim;
    dcb.XoffLim = d.XoffLim;
    dcb.ByteSize = d.ByteSize;
    dcb.Parity = d.Parity;
    dcb.StopBits = d.StopBits;
    dcb.XonChar = d.XonChar;
    dcb.XoffChar = d.XoffChar;
    dcb.ErrorChar = d.ErrorChar;
    dcb.EofChar = d.EofChar;
    dcb.EvtChar = d.EvtChar;
    dcb.wReserved1 = d.wReserved1;
    return 0;
}

int SerialPort::setCommState(const DeviceControlBlock& dcb) {
    if (!isOpen()) return kErrorInvalidHandle;
    DCB d{};
    d.DCBlength = sizeof d;
    d.BaudRate = dcb.BaudRate;
    d.fBinary = dcb.fBinary;
    d.fParity = dcb.fParity;
    d.fOutxCtsFlow = dcb.fOutxCtsFlow;
    d.fOutxDsrFlow = dcb.fOutxDsrFlow;
    d.fDtrControl = dcb.fDtrControl;
    d.fDsrSensitivity = dcb.fDsrSensitivity;
    d.fTXContinueOnXoff = dcb.fTXContinueOnXoff;
    d.fOutX = dcb.fOutX;
    d.fInX = dcb.fInX;
    d.fErrorChar = dcb.fErrorChar;
    d.fNull = dcb.fNull;
    d.fRtsControl = dcb.fRtsControl;
    d.fAbortOnError = dcb.fAbortOnError;
    d.fDummy2 = dcb.fDummy2;
    d.wReserved = dcb.wReserved;
    d.XonLim = dcb.XonLim;
    d.XoffLim = dcb.XoffLim;
    d.ByteSize = dcb.ByteSize;
    d.Parity = dcb.Parity;
    d.StopBits = dcb.StopBits;
    d.XonChar = dcb.XonChar;
    d.XoffChar = dcb.XoffChar;
    d.ErrorChar = dcb.ErrorChar;
    d.EofChar = dcb.EofChar;
    d.EvtChar = dcb.EvtChar;
    d.wReserved1 = dcb.wReserved1;
    if (!::SetCommState(handleOf(fd_), &d)) return lastError();
    baud_ = dcb.BaudRate;
    return 0;
}

int SerialPort::setCommTimeouts(const CommTimeouts& timeouts) {
    if (!isOpen()) return kErrorInvalidHandle;
    const int err = applyTimeouts(handleOf(fd_), timeouts, writeBound_);
    if (err == 0) timeouts_ = timeouts;
    return err;
}

int SerialPort::write(const void* data, std::size_t size, std::size_t& written) {
    written = 0;
    if (!isOpen()) return kErrorInvalidHandle;
    if (size == 0) return 0;
    if (size > MAXDWORD) return ERROR_INVALID_PARAMETER;
    const HANDLE h = handleOf(fd_);
    // The time-outs are set again only when the bound changes (a byte-by-byte command
    // writes the same one-byte bound every time).
    const DWORD bound = writeBoundMs(size, baud_);
    if (bound != writeBound_) {
        if (const int err = applyTimeouts(h, timeouts_, bound); err != 0) return err;
        writeBound_ = bound;
    }
    DWORD done = 0;
    const BOOL ok = ::WriteFile(h, data, static_cast<DWORD>(size), &done, nullptr);
    written = done;
    if (!ok) return lastError();
    if (done == size) return 0;
    // A short write is the time-out (the call itself succeeds): what is left is dropped
    // rather than sent late.
    ::PurgeComm(h, PURGE_TXABORT | PURGE_TXCLEAR);
    return kWriteTimedOut;
}

int SerialPort::read(void* buffer, std::size_t size, std::size_t& got) {
    got = 0;
    if (!isOpen()) return kErrorInvalidHandle;
    DWORD done = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 0x10000000));
    if (!::ReadFile(handleOf(fd_), buffer, want, &done, nullptr)) return lastError();
    got = done;
    return 0;
}

}  // namespace talvane
