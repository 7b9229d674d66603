#pragma once
// A headless Talvane attached to a message area that talvane-peer created as the coordinator
// does, in a station directory of its own; peers run as child processes beside it.

#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/station_files.h"
#include "support/temp_dir.h"

namespace talvane::test {

class TalvaneWithPeer : public ::testing::Test {
protected:
    void SetUp() override {
        copyExampleControlFile(station.path());
        const Finished created = Process(station.path(), {kPeer, "--create", "-e", "status"}).wait();
        ASSERT_EQ(created.status, 0) << created.err;
        talvane = std::make_unique<Process>(station.path(), std::vector<std::string>{kTalvane, "--headless"});
        ASSERT_TRUE(waitForOutput(*talvane, "Talvane log will be written every"));
    }
    void TearDown() override {
        if (talvane) talvane->signal(SIGTERM);
        // The area outlives the processes, as it would while the coordinator runs; remove it.
        Process(station.path(), {kPeer, "--cleanup", "-e", "status"}).wait();
    }
    // talvane-peer with `options`, then each of `steps` as an -e step.
    std::vector<std::string> peerArgs(const std::vector<std::string>& steps,
                                      const std::vector<std::string>& options = {}) const {
        std::vector<std::string> args{kPeer};
        args.insert(args.end(), options.begin(), options.end());
        for (const std::string& step : steps) {
            args.push_back("-e");
            args.push_back(step);
        }
        return args;
    }
    Finished peer(const std::vector<std::string>& steps, const std::vector<std::string>& options = {}) {
        return Process(station.path(), peerArgs(steps, options)).wait();
    }
    // Ends Talvane as `kill PID` would and returns everything it wrote.
    Finished stopTalvane() {
        talvane->signal(SIGTERM);
        const Finished ended = talvane->wait();
        talvane.reset();
        return ended;
    }

    TempDir station;
    std::unique_ptr<Process> talvane;
};

}  // namespace talvane::test
