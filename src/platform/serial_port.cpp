/*
 * Drives a serial device through a non-blocking descriptor, termios and ppoll, mapping the
 * Windows-style control block and read time-outs onto them. open sets up the descriptor, the baud
 * that bounds writes, and a fresh control block and time-outs. setCommState and getCommState
 * translate the block to and from termios, keeping in kept_ the fields termios cannot hold. write
 * hands bytes over between POLLOUT waits, then drainOutput polls the output queue, both against
 * one deadline from writeTimeout. read derives a total and a gap limit from timeouts_ and fills
 * the buffer through readQueued between POLLIN waits.
 */
#include "platform/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>

namespace talvane {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// While the output queue drains, it is looked at again after about the time its bytes take
// at the line speed, within these bounds.
constexpr microseconds kMinDrainPause{100};
// Example: 96 bytes queued at 9600 baud need 100 ms on the line, so the pause is clamped to 10 ms;
// one byte at 115200 baud needs 87 us and gets 100 us.
constexpr microseconds kMaxDrainPause{10000};

// Pairs a numeric rate with its termios speed constant; both lookups below scan kBaudRates
// linearly.
struct BaudEntry {
    std::uint32_t rate;
    speed_t code;
};

constexpr BaudEntry kBaudRates[] = {
    {50, B50},         {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},       {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},     {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},   {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000}, {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

// Only the listed rates are accepted; any other, such as 14400, gives nullopt, and setCommState
// refuses it with EINVAL.
std::optional<speed_t> speedCode(std::uint32_t rate) {
    for (const BaudEntry& e : kBaudRates)
        if (e.rate == rate) return e.code;
    return std::nullopt;
}

// An output speed that is not listed gives 0, which writeTimeout then counts as 1 baud.
std::uint32_t speedRate(speed_t code) {
    for (const BaudEntry& e : kBaudRates)
        if (e.code == code) return e.rate;
    return 0;
}

// Waits for `events` on fd for at most `wait` (nullopt: without limit); the poll revents,
// 0 on time-out, -1 with errno on failure.
int waitFor(int fd, short events, std::optional<nanoseconds> wait) {
    pollfd p{fd, events, 0};
    timespec ts{};
    if (wait) {
        // A deadline already past becomes a zero wait, so ppoll only checks readiness and returns
        // at once.
        const auto ns = std::max<std::int64_t>(wait->count(), 0);
        ts.tv_sec = static_cast<time_t>(ns / 1000000000);
        ts.tv_nsec = static_cast<long>(ns % 1000000000);
    }
    for (;;) {
        const int r = ppoll(&p, 1, wait ? &ts : nullptr, nullptr);
        // An interrupted wait is restarted with the same time-out.
        if (r < 0 && errno == EINTR) continue;
        // 0 (time-out) and a negative value (failure) pass through; otherwise the caller sees
        // which events fired.
        if (r <= 0) return r;
        return p.revents;
    }
}

}  // namespace

std::string serialDevicePath(const std::string& name) {
    // Example: "com3" becomes /dev/ttyS2, while "COM0", "COM1234" and a bare "COM" fail the checks
    // and come back unchanged.
    if (name.size() > 3 && std::toupper(static_cast<unsigned char>(name[0])) == 'C' &&
        std::toupper(static_cast<unsigned char>(name[1])) == 'O' &&
        std::toupper(static_cast<unsigned char>(name[2])) == 'M') {
        const std::string digits = name.substr(3);
        // At most three digits keep stoi within int range, and the digit string cannot be empty
        // because the name is longer than three characters.
        if (digits.size() <= 3 && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            const int n = std::stoi(digits);
            if (n >= 1) return "/dev/ttyS" + std::to_string(n - 1);
        }
    }
    return name;
}

// On Linux the whole configured name is opened, with no length limit.
std::string serialPortNameUsed(const std::string& configured) { return configured; }

SerialPort::~SerialPort() { close(); }

int SerialPort::open(const std::string& devicePath) {
    close();
    // O_NONBLOCK makes every read and write return at once; all waiting is done by ppoll in
    // waitFor against the port's own deadlines.
    const int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    // Not shared: later opens of the device fail while we hold it. A device that is not a
    // terminal refuses this; getCommState reports that.
    ioctl(fd, TIOCEXCL);
    fd_ = fd;
    // A fresh open forgets the block and time-outs of any earlier device, so reads start under
    // zero time-outs, which read treats as return-at-once.
    kept_ = DeviceControlBlock{};
    timeouts_ = CommTimeouts{};
    termios tio{};
    // The speed the device already runs at bounds writes until setCommState sets one; it is 0 when
    // the device is not a terminal or its speed is not listed.
    baud_ = tcgetattr(fd, &tio) == 0 ? speedRate(cfgetospeed(&tio)) : 0;
    return 0;
}

void SerialPort::close() {
    if (fd_ < 0) return;
    // Releases the exclusive hold before closing, so the device can be opened again.
    ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
}

int SerialPort::setupComm(std::uint32_t, std::uint32_t) { return isOpen() ? 0 : kErrorInvalidHandle; }

int SerialPort::getCommState(DeviceControlBlock& dcb) {
    if (!isOpen()) return kErrorInvalidHandle;
    termios tio{};
    if (tcgetattr(fd_, &tio) != 0) return errno;
    // Starting from kept_ returns the fields without a termios counterpart as last written, and
    // keeps DTR and RTS as last written when the modem lines cannot be read.
    dcb = kept_;
    dcb.BaudRate = speedRate(cfgetospeed(&tio));
    switch (tio.c_cflag & CSIZE) {
        case CS5: dcb.ByteSize = 5; break;
        case CS6: dcb.ByteSize = 6; break;
        case CS7: dcb.ByteSize = 7; break;
        // CS8 and any other size bits read as 8.
        default: dcb.ByteSize = 8; break;
    }
    dcb.Parity = (tio.c_cflag & PARENB) == 0 ? NOPARITY : (tio.c_cflag & PARODD) != 0 ? ODDPARITY : EVENPARITY;
    dcb.StopBits = (tio.c_cflag & CSTOPB) != 0 ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fParity = (tio.c_iflag & INPCK) != 0 ? 1 : 0;
    dcb.fOutxCtsFlow = (tio.c_cflag & CRTSCTS) != 0 ? 1 : 0;
    dcb.fOutX = (tio.c_iflag & IXON) != 0 ? 1 : 0;
    dcb.fInX = (tio.c_iflag & IXOFF) != 0 ? 1 : 0;
    dcb.XonChar = static_cast<char>(tio.c_cc[VSTART]);
    dcb.XoffChar = static_cast<char>(tio.c_cc[VSTOP]);
    dcb.EofChar = static_cast<char>(tio.c_cc[VEOF]);
    int lines = 0;
    if (ioctl(fd_, TIOCMGET, &lines) == 0) {
        dcb.fDtrControl = (lines & TIOCM_DTR) != 0 ? DTR_CONTROL_ENABLE : 0;
        // With hardware flow control the kernel drives RTS, so its line state is not reported;
        // handshake is reported instead.
        if (dcb.fOutxCtsFlow == 0) dcb.fRtsControl = (lines & TIOCM_RTS) != 0 ? RTS_CONTROL_ENABLE : 0;
    }
    if (dcb.fOutxCtsFlow != 0) dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    return 0;
}

int SerialPort::setCommState(const DeviceControlBlock& dcb) {
    if (!isOpen()) return kErrorInvalidHandle;
    const std::optional<speed_t> speed = speedCode(dcb.BaudRate);
    // Everything is checked before any change: byte sizes 5 to 8 (the kSizes index), parity up to
    // EVENPARITY, and only ONESTOPBIT or TWOSTOPBITS; anything else returns EINVAL and leaves the
    // port as it was.
    if (!speed || dcb.ByteSize < 5 || dcb.ByteSize > 8 || dcb.Parity > EVENPARITY ||
        (dcb.StopBits != ONESTOPBIT && dcb.StopBits != TWOSTOPBITS))
        return EINVAL;
    termios tio{};
    if (tcgetattr(fd_, &tio) != 0) return errno;
    // Raw mode is built on the current attributes; CLOCAL makes the port ignore the modem status
    // lines, and CREAD enables the receiver.
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    tio.c_cflag |= kSizes[dcb.ByteSize - 5];
    if (dcb.Parity != NOPARITY) tio.c_cflag |= PARENB | (dcb.Parity == ODDPARITY ? PARODD : 0);
    if (dcb.StopBits == TWOSTOPBITS) tio.c_cflag |= CSTOPB;
    // Either form of hardware handshake in the block turns on CRTSCTS.
    if (dcb.fOutxCtsFlow != 0 || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE) tio.c_cflag |= CRTSCTS;
    tio.c_iflag &= ~(INPCK | IXON | IXOFF | IXANY);
    if (dcb.fParity != 0) tio.c_iflag |= INPCK;
    if (dcb.fOutX != 0) tio.c_iflag |= IXON;
    if (dcb.fInX != 0) tio.c_iflag |= IXOFF;
    tio.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
    tio.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);
    // With VMIN and VTIME at 0 and a non-blocking descriptor, a read returns what is queued at
    // once; the time-outs are kept by read instead.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, *speed);
    cfsetospeed(&tio, *speed);
    // On failure kept_ and baud_ keep their earlier values, and the modem lines are left alone.
    if (tcsetattr(fd_, TCSANOW, &tio) != 0) return errno;
    // A pseudo-terminal has no modem lines; their ioctls fail there and change nothing.
    const int dtr = TIOCM_DTR;
    // DTR is raised only for DTR_CONTROL_ENABLE and lowered for any other value.
    ioctl(fd_, dcb.fDtrControl == DTR_CONTROL_ENABLE ? TIOCMBIS : TIOCMBIC, &dtr);
    // Under handshake the kernel owns RTS, so RTS is set or cleared only otherwise.
    if (dcb.fRtsControl != RTS_CONTROL_HANDSHAKE) {
        const int rts = TIOCM_RTS;
        ioctl(fd_, dcb.fRtsControl == RTS_CONTROL_ENABLE ? TIOCMBIS : TIOCMBIC, &rts);
    }
    // Stored only after tcsetattr succeeded, so getCommState and the write bound follow the state
    // actually applied.
    kept_ = dcb;
    baud_ = dcb.BaudRate;
    return 0;
}

// The time-outs are only stored; read consults them on each call, and this port does not use the
// write fields.
int SerialPort::setCommTimeouts(const CommTimeouts& timeouts) {
    if (!isOpen()) return kErrorInvalidHandle;
    timeouts_ = timeouts;
    return 0;
}

int SerialPort::write(const void* data, std::size_t size, std::size_t& written) {
    written = 0;
    if (!isOpen()) return kErrorInvalidHandle;
    // One deadline covers both handing the bytes to the kernel and draining the queue: 100 bytes
    // at 9600 baud allow 1 s + 104167 us.
    const Clock::time_point deadline = Clock::now() + writeTimeout(size, baud_);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t taken = 0;
    int err = 0;
    while (taken < size) {
        // Partial writes advance taken; a write of 0 bytes or EAGAIN falls through to waiting for
        // room.
        const ssize_t n = ::write(fd_, bytes + taken, size - taken);
        if (n > 0) {
            taken += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            err = errno;
            break;
        }
        const nanoseconds left = deadline - Clock::now();
        if (left.count() <= 0) {
            err = kWriteTimedOut;
            break;
        }
        const int revents = waitFor(fd_, POLLOUT, left);
        if (revents < 0) {
            err = errno;
            break;
        }
        // An error or hang-up without room to write means the device will take no more.
        if ((revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (revents & POLLOUT) == 0) {
            err = EIO;
            break;
        }
    }
    std::size_t unsent = 0;
    if (err == 0) {
        err = drainOutput(deadline, unsent);
    } else if (err == kWriteTimedOut) {
        int queued = 0;
        // The queue count at the bound tells how much of what was handed over has not left; if it
        // cannot be read, unsent stays 0.
        if (ioctl(fd_, TIOCOUTQ, &queued) == 0) unsent = static_cast<std::size_t>(std::max(queued, 0));
    }
    if (err == kWriteTimedOut) {
        // What has not left by the bound is not sent later, into the middle of the next
        // command. Only a queue that holds bytes is flushed: on a pseudo-terminal the count
        // is always 0, and a flush there would drop what the other side has yet to read.
        unsent = std::min(unsent, taken);
        if (unsent > 0) tcflush(fd_, TCOFLUSH);
        // Example: 100 bytes taken with 30 still queued at the bound give written 70. A queue of
        // 130, which includes older bytes, is capped at 100 and gives 0.
        written = taken - unsent;
    } else {
        // On any other error, every byte the kernel accepted counts as written.
        written = taken;
    }
    return err;
}

// tcdrain would wait without limit on a stalled line; the queue's count is polled instead.
int SerialPort::drainOutput(Clock::time_point deadline, std::size_t& unsent) {
    for (;;) {
        int queued = 0;
        // A device without an output count (not a terminal) has nothing to wait for.
        if (ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued <= 0) {
            unsent = 0;
            return 0;
        }
        // The count is refreshed on each pass, so on kWriteTimedOut unsent is the queue as it
        // stood at the deadline.
        unsent = static_cast<std::size_t>(queued);
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return kWriteTimedOut;
        // writeTimeout minus its one second of slack is the time the queued bytes need on the
        // line; the pause is that time, clamped to the drain bounds and never past the deadline.
        const microseconds lineTime = writeTimeout(unsent, baud_) - std::chrono::seconds{1};
        const nanoseconds pause =
            std::min<nanoseconds>(std::clamp(lineTime, kMinDrainPause, kMaxDrainPause), deadline - now);
        std::this_thread::sleep_for(pause);
    }
}

// Adds to got rather than resetting it, so it continues a partly filled buffer. It returns 0 when
// the buffer is full, when nothing more is queued, or at end of file.
int SerialPort::readQueued(std::uint8_t* out, std::size_t size, std::size_t& got, bool* ended) {
    while (got < size) {
        const ssize_t n = ::read(fd_, out + got, size - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // Nothing queued is a success, with got holding what was read so far.
        if (n < 0 && errno == EAGAIN) return 0;
        if (n == 0 && ended) *ended = true;
        return n == 0 ? 0 : errno;
    }
    return 0;
}

int SerialPort::read(void* buffer, std::size_t size, std::size_t& got) {
    got = 0;
    if (!isOpen()) return kErrorInvalidHandle;
    if (size == 0) return 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    const CommTimeouts& t = timeouts_;

    // Interval MAXDWORD with a zero multiplier and constant: return immediately with whatever is
    // queued, possibly nothing.
    if (t.ReadIntervalTimeout == kMaxDword && t.ReadTotalTimeoutMultiplier == 0 && t.ReadTotalTimeoutConstant == 0)
        return readQueued(out, size, got);

    // The first-bytes case: wait up to the constant for data, then take only what that wake-up
    // finds.
    const bool firstBytesOnly = t.ReadIntervalTimeout == kMaxDword && t.ReadTotalTimeoutMultiplier == kMaxDword &&
                                t.ReadTotalTimeoutConstant > 0 && t.ReadTotalTimeoutConstant < kMaxDword;
    // Example: a multiplier of 10, a constant of 100 and 64 bytes requested give a total of 740
    // ms. A multiplier and constant both 0 give a total of 0, so the read ends at once with what
    // is queued.
    milliseconds total{t.ReadTotalTimeoutConstant};
    std::optional<milliseconds> interval;
    if (!firstBytesOnly) {
        // 64-bit: a large multiplier times the count must not wrap.
        total = milliseconds{static_cast<std::int64_t>(std::uint64_t{t.ReadTotalTimeoutMultiplier} * size +
                                                       std::uint64_t{t.ReadTotalTimeoutConstant})};
        // An interval of 0 sets no gap limit.
        if (t.ReadIntervalTimeout != 0) interval = milliseconds{t.ReadIntervalTimeout};
    }

    const Clock::time_point start = Clock::now();
    Clock::time_point lastByte{};
    while (got < size) {
        const Clock::time_point now = Clock::now();
        nanoseconds wait = start + total - now;
        // The gap limit counts from the last byte received and can end the read before the total
        // limit.
        if (interval && got > 0) wait = std::min<nanoseconds>(wait, lastByte + *interval - now);
        if (wait.count() <= 0) {
            // Time is up: what is queued by now still belongs to this read.
            return readQueued(out, size, got);
        }
        const int revents = waitFor(fd_, POLLIN, wait);
        if (revents < 0) return errno;
        if (revents == 0) continue;  // the next pass sees the time is up
        bool ended = false;
        if ((revents & POLLIN) != 0) {
            const std::size_t before = got;
            const int err = readQueued(out, size, got, &ended);
            if (err != 0) return err;
            // Readable but nothing read falls through to the end-of-file and hang-up check.
            if (got > before) {
                lastByte = Clock::now();
                if (firstBytesOnly) break;
                continue;
            }
        }
        // End of file or a hang-up: the other end is gone (a pseudo-terminal whose master
        // closed). A failed read, rather than a spin until the time-out.
        if (ended || (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return EIO;
    }
    // Every requested byte has arrived.
    return 0;
}

}  // namespace talvane
