// How long a write to a stalled SkyScan line holds the window thread before it fails, at
// 9600 baud: the serial port's write alone, and the link's commands that end with it (a
// SkyScan4 line command, a SmartMotor command sent byte by byte). The line is a
// pseudo-terminal whose output is stopped, as a USB adapter that takes no more bytes.
// Each iteration is about a second; "bound_ms" is the write's time-out.

#include <benchmark/benchmark.h>
#include <termios.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "config/control_parameters.h"
#include "log/station_log.h"
#include "platform/clock.h"
#include "platform/serial_port.h"
#include "pointing/skyscan_link.h"
#include "sim/skyscan_pty.h"

namespace {

using namespace talvane;

constexpr std::uint32_t kBaud = 9600;
const std::string kTypicalLine = "P(123.4,45.6)";  // a SkyScan4 move, 14 bytes with its CR

// A port at 9600 baud on a pseudo-terminal whose output is stopped.
struct StalledLine {
    StalledLine() {
        if (!pty.ok() || port.open(pty.slavePath) != 0) return;
        DeviceControlBlock dcb;
        if (port.getCommState(dcb) != 0) return;
        dcb.BaudRate = kBaud;
        ready = port.setCommState(dcb) == 0 && tcflow(pty.slaveHeld, TCOOFF) == 0;
    }
    RawPty pty = openRawPty();
    SerialPort port;
    bool ready = false;
};

void reportBound(benchmark::State& state, std::size_t bytes) {
    state.counters["bound_ms"] = std::chrono::duration<double, std::milli>(writeTimeout(bytes, kBaud)).count();
}

void BM_StalledPortWrite(benchmark::State& state) {
    StalledLine line;
    if (!line.ready) return state.SkipWithError("no stalled pseudo-terminal");
    const std::string bytes(static_cast<std::size_t>(state.range(0)), 'x');
    for (auto _ : state) {
        std::size_t written = 0;
        if (line.port.write(bytes.data(), bytes.size(), written) != kWriteTimedOut)
            return state.SkipWithError("the write did not time out");
    }
    reportBound(state, bytes.size());
}
BENCHMARK(BM_StalledPortWrite)->Arg(1)->Arg(14)->Arg(256)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The link as the station runs it: log lines to a station log, the quenar-skyscan read
// time-outs (an echo waits 20 + 10 + 10 ms after the failed write).
struct StalledLink : StalledLine {
    StalledLink() {
        settings.baudRate = static_cast<std::int32_t>(kBaud);
        settings.nInputCharDelay = 104;
        settings.inputPerCharTimeout = 20;
        settings.inputAddlTimeout = 10;
        link.setSettings(settings);
        ready = ready && link.InitPort(pty.slavePath) == 0 && tcflow(pty.slaveHeld, TCOOFF) == 0;
    }
    ManualClock clock;
    StationLog log{clock};
    SkyScanLinkSettings settings;
    SkyScanLink link{log, port};
};

void BM_StalledSendLine(benchmark::State& state) {
    StalledLink line;
    if (!line.ready) return state.SkipWithError("no stalled pseudo-terminal");
    for (auto _ : state)
        if (line.link.SendLine(kTypicalLine) != kWriteTimedOut) return state.SkipWithError("no time-out");
    reportBound(state, kTypicalLine.size() + 1);
}
BENCHMARK(BM_StalledSendLine)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StalledByChars(benchmark::State& state) {
    StalledLink line;
    if (!line.ready) return state.SkipWithError("no stalled pseudo-terminal");
    for (auto _ : state)
        if (line.link.ByChars(1, "RW(0) ") != 10000) return state.SkipWithError("the command did not fail");
    reportBound(state, 1);
}
BENCHMARK(BM_StalledByChars)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
