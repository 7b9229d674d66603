#pragma once
// Serves a simulated SkyScan head on a pseudo-terminal: the host opens the device name
// (the pty's slave side) as it would a serial port; the server reads the master side, feeds
// the simulator and writes what the simulator sends when its time comes.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "sim/skyscan_simulator.h"

namespace talvane {

// A pseudo-terminal pair in raw mode. The slave side is held open as well, so that the
// master never sees a hang-up while no program has the device open.
struct RawPty {
    int master = -1;
    int slaveHeld = -1;
    std::string slavePath;
    std::string error;  // empty when open

    RawPty() = default;
    RawPty(const RawPty&) = delete;
    RawPty& operator=(const RawPty&) = delete;
    RawPty(RawPty&& other) noexcept;
    RawPty& operator=(RawPty&& other) noexcept;
    ~RawPty();
    bool ok() const { return master >= 0; }
};

RawPty openRawPty();

class SkyScanServer {
public:
    explicit SkyScanServer(SkyScanSimOptions options);
    ~SkyScanServer();
    SkyScanServer(const SkyScanServer&) = delete;
    SkyScanServer& operator=(const SkyScanServer&) = delete;

    bool ok() const { return pty_.ok(); }
    const std::string& error() const { return pty_.error; }
    const std::string& deviceName() const { return pty_.slavePath; }

    // Serves on the calling thread until stop().
    void run();
    // Serves on a thread of its own; stop() or the destructor ends it.
    void start();
    void stop();

    // Runs fn on the simulator under the server's lock, with the simulator's time; the
    // server then reconsiders what is due. Safe from any thread.
    void withSimulator(const std::function<void(SkyScanSimulator&, std::int64_t now)>& fn);
    // A control line (see skyscan_simulator.h); "" when applied, else the complaint.
    std::string control(const std::string& command);
    std::int64_t nowMs() const;

private:
    void wake();
    bool flush();
    // Stops or restarts the device's output as the simulator's stall switch says.
    void applyStall();

    RawPty pty_;
    int wakeFd_ = -1;
    std::mutex mutex_;
    SkyScanSimulator sim_;
    std::string unsent_;
    bool stallApplied_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    const std::int64_t originNs_;
};

}  // namespace talvane
