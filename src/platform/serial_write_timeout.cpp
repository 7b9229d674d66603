// The write bound of a serial port, the same on every system.

#include "platform/serial_port.h"

#include <algorithm>

namespace talvane {

using std::chrono::microseconds;

microseconds writeTimeout(std::size_t bytes, std::uint32_t baud) {
    const std::uint64_t rate = std::max<std::uint32_t>(baud, 1);
    const std::uint64_t bits = std::uint64_t{bytes} * 10;
    const std::uint64_t wholeSeconds = bits / rate;
    const std::uint64_t restUs = (bits % rate * 1000000 + rate - 1) / rate;
    return std::chrono::seconds{1} + microseconds{static_cast<std::int64_t>(wholeSeconds * 1000000 + restUs)};
}

}  // namespace talvane
