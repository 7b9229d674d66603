/*
 * Stands in for the data-acquisition library by implementing DaqLibrary over plain fields a test
 * fills in. Subsystem handles are kFirstHandle plus the subsystem's index in the subsystems list.
 * Every call first goes through status(), which records the call name under the lock and returns
 * either a status the test forced for that name or kFakeBadHandle for an unknown device or handle.
 * Successful setters write into per-handle counter/timer or analog records, created on first use.
 * Successful writes go into a puts list, and the test reads records and lists back through copying
 * accessors.
 */
#pragma once
// A stub data-acquisition library for the board tests: the boards and subsystems it reports,
// the ranges, gains and clocks, the statuses its calls return and the values it reads are set
// per test; every call is recorded by name, every port write with its value, and the last
// counter/timer and analog settings per subsystem.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "vendor/daq_library.h"

namespace talvane::test {

// What the stub answers for a handle it never gave out (0 included).
constexpr DaqStatus kFakeBadHandle = 37;
// initBoard's answer for a board name not in the boards list.
constexpr DaqStatus kFakeNoBoard = 40;

struct FakeSubsystem {
    // Matched against the type the code asks for in getDASS and handle().
    int type = ol::kDigitalInput;
    int element = 0;
    int channels = 1;
    bool binaryEncoding = true;
    std::vector<std::pair<double, double>> ranges;  // as reported: (maximum, minimum)
    std::vector<double> gains;
    // Reported by getClockFrequency until setClockFrequency stores a nonzero rate.
    double clockHz = 0.0;
};

struct FakeBoardEntry {
    std::string name;
    std::string driver;
    // initBoard returns it and sets the device only when it is kSuccess.
    DaqStatus initStatus = ol::kSuccess;
};

struct FakeCounterTimer {
    // The last value passed to each counter/timer setter.
    int mode = 0, source = 0, divider = 0, pulseType = 0, cascade = 0, gate = 0;
    double clockHz = 0.0, widthPercent = 0.0;
    // How many times startCT and stopCT succeeded.
    int starts = 0, stops = 0;
};

struct FakeAnalogSetup {
    int flow = 0, channelType = 0, encoding = 0;
    double maximum = 0.0, minimum = 0.0, cutoff = 0.0;
    // Stay -1 until setFilterCutoff or an analog getSingleValue stores a channel.
    int cutoffChannel = -1, readChannel = -1;
    double readGain = 0.0;
};

class FakeDaqLibrary : public DaqLibrary {
public:
    // The only device the device-taking calls accept; any other device gives kFakeBadHandle.
    static constexpr DaqDevice kDevice = 1;
    // Handles are 101 + index, e.g. in dt302() counter element 2 sits at index 11 and gets 112.
    static constexpr DaqSubsystem kFirstHandle = 101;
    static constexpr double kClockHz = 4000000.0;

    // ---- the board as the test shapes it ----
    std::vector<FakeBoardEntry> boards{{"DT302(00)", "Dt302", ol::kSuccess}};
    // Returned after enumeration, even when the callback stopped it early.
    DaqStatus enumBoardsStatus = ol::kSuccess;
    std::vector<FakeSubsystem> subsystems;
    // A forced status wins over the bad-handle check; enumSSCaps is looked up as "enumRanges" or
    // "enumGains".
    std::map<std::string, DaqStatus> failures;  // call name -> the status it returns
    // Read for non-analog subsystems only; a missing handle reads 0.
    std::map<DaqSubsystem, std::int32_t> inputs;  // what getSingleValue reads from a port
    // Returned by every read of an analog input subsystem.
    std::int32_t analogCode = 0;
    // Runs before the status check and outside the lock, so it also sees writes that then fail.
    std::function<void(DaqSubsystem, std::int32_t)> onPut;  // first thing in putSingleValue

    // ---- what the code under test did ----
    std::vector<std::string> calls() const {
        // Returns a copy taken under the lock, so the test gets a snapshot while board code may
        // still be calling in.
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::vector<std::pair<DaqSubsystem, std::int32_t>> puts() const {
        std::lock_guard lock(mutex_);
        return puts_;
    }
    std::vector<std::int32_t> putValues() const {
        std::vector<std::int32_t> values;
        for (const auto& [h, v] : puts()) values.push_back(v);
        return values;
    }
    // A handle never configured gives a default record.
    FakeCounterTimer counterTimer(DaqSubsystem h) const {
        std::lock_guard lock(mutex_);
        const auto it = counterTimers_.find(h);
        return it == counterTimers_.end() ? FakeCounterTimer{} : it->second;
    }
    FakeAnalogSetup analog(DaqSubsystem h) const {
        std::lock_guard lock(mutex_);
        const auto it = analogSetups_.find(h);
        return it == analogSetups_.end() ? FakeAnalogSetup{} : it->second;
    }
    // Counts failed calls too, since status() records the name before deciding the result.
    int callCount(const std::string& name) const {
        int n = 0;
        for (const std::string& c : calls()) n += c == name;
        return n;
    }

    // The handle the stub gives subsystem (type, element); 0 when it has none.
    DaqSubsystem handle(int type, int element) const {
        // Linear search; with duplicate (type, element) entries the first wins.
        for (std::size_t i = 0; i < subsystems.size(); ++i)
            if (subsystems[i].type == type && subsystems[i].element == element)
                return kFirstHandle + static_cast<DaqSubsystem>(i);
        return 0;
    }

    // ---- typical boards ----
    static FakeSubsystem analogIn(int element) {
        // 16 channels, ranges of ±10 and 0..10 given as (maximum, minimum), gains 1, 2, 4 and 8,
        // and no clock.
        return FakeSubsystem{ol::kAnalogInput, element, 16, true, {{10.0, -10.0}, {10.0, 0.0}}, {1, 2, 4, 8}, 0.0};
    }
    static FakeSubsystem of(int type, int element) { return FakeSubsystem{type, element, 1, true, {}, {}, 0.0}; }
    static FakeSubsystem counter(int element) {
        // Reports 4000000.75 Hz rather than exactly kClockHz, and no binary encoding.
        return FakeSubsystem{ol::kCounterTimer, element, 1, false, {}, {}, kClockHz + 0.75};
    }
    // DT-302: one A/D, two D/A, three configurable digital ports, four counter/timers.
    static std::vector<FakeSubsystem> dt302() {
        // 13 subsystems: A/D, two D/A, digital inputs 0 to 2, digital outputs 0 to 2, then
        // counters 0 to 3. Each configurable port appears both as an input and as an output.
        std::vector<FakeSubsystem> s{analogIn(0), of(ol::kAnalogOutput, 0), of(ol::kAnalogOutput, 1)};
        for (int e = 0; e < 3; ++e) s.push_back(of(ol::kDigitalInput, e));
        for (int e = 0; e < 3; ++e) s.push_back(of(ol::kDigitalOutput, e));
        for (int e = 0; e < 4; ++e) s.push_back(counter(e));
        return s;
    }
    // DT-9812: one fixed input and one fixed output port.
    static std::vector<FakeSubsystem> dt9812() {
        // Five subsystems, each element 0.
        return {analogIn(0), of(ol::kAnalogOutput, 0), of(ol::kDigitalInput, 0), of(ol::kDigitalOutput, 0),
                counter(0)};
    }

    // ---- DaqLibrary ----
    DaqStatus enumBoards(const BoardCallback& callback) override {
        // A forced failure returns before any board is offered; a callback returning false stops
        // the walk.
        if (DaqStatus s = status("enumBoards")) return s;
        for (const FakeBoardEntry& b : boards)
            if (!callback(b.name, b.driver)) break;
        return enumBoardsStatus;
    }
    DaqStatus initBoard(const std::string& boardName, DaqDevice& device) override {
        if (DaqStatus s = status("initBoard")) return s;
        for (const FakeBoardEntry& b : boards)
            if (b.name == boardName) {
                if (b.initStatus == ol::kSuccess) device = kDevice;
                return b.initStatus;
            }
        return kFakeNoBoard;
    }
    // Accepts any device; only a forced failure makes it fail.
    DaqStatus terminateBoard(DaqDevice) override { return status("terminateBoard"); }
    DaqStatus getVersion(std::string& text) override {
        if (DaqStatus s = status("getVersion")) return s;
        text = "01.02.03";
        return ol::kSuccess;
    }
    DaqStatus getDriverVersion(DaqDevice device, std::string& text) override {
        // A device other than kDevice fails with kFakeBadHandle.
        if (DaqStatus s = status("getDriverVersion", device != kDevice)) return s;
        text = "6.1.0";
        return ol::kSuccess;
    }
    std::string errorText(DaqStatus s) override { return "Error " + std::to_string(s) + " from the stub library"; }

    DaqStatus enumSubsystems(DaqDevice device, const SubsystemCallback& callback) override {
        if (DaqStatus s = status("enumSubsystems", device != kDevice)) return s;
        // Every subsystem is reported under the first board's name, or an empty name when no
        // boards are set.
        const std::string name = boards.empty() ? "" : boards.front().name;
        for (const FakeSubsystem& sub : subsystems)
            if (!callback(name, sub.type, sub.element)) break;
        return ol::kSuccess;
    }
    DaqStatus getDASS(DaqDevice device, int type, int element, DaqSubsystem& subsystem) override {
        if (DaqStatus s = status("getDASS", device != kDevice)) return s;
        // A subsystem not in the list gives handle 0 and kFakeBadHandle.
        subsystem = handle(type, element);
        return subsystem != 0 ? ol::kSuccess : kFakeBadHandle;
    }
    DaqStatus getSSCaps(DaqSubsystem h, int capability, int& value) override {
        if (DaqStatus s = status("getSSCaps", !known(h))) return s;
        const FakeSubsystem& sub = at(h);
        // Channels and binary encoding (1 or 0) are answered; any other capability reads 0.
        value = capability == ol::kCapChannels ? sub.channels
                : capability == ol::kCapBinaryEncoding ? (sub.binaryEncoding ? 1 : 0)
                                                       : 0;
        return ol::kSuccess;
    }
    DaqStatus enumSSCaps(DaqSubsystem h, int capability, const CapCallback& callback) override {
        // Any capability other than ranges is treated as gains.
        if (DaqStatus s = status(capability == ol::kCapRanges ? "enumRanges" : "enumGains", !known(h))) return s;
        const FakeSubsystem& sub = at(h);
        if (capability == ol::kCapRanges) {
            for (const auto& [maximum, minimum] : sub.ranges)
                if (!callback(capability, maximum, minimum)) break;
        } else {
            for (double gain : sub.gains)
                if (!callback(capability, gain, 0.0)) break;
        }
        return ol::kSuccess;
    }

    DaqStatus setDataFlow(DaqSubsystem h, int flow) override {
        return analogSet("setDataFlow", h, [&](FakeAnalogSetup& a) { a.flow = flow; });
    }
    DaqStatus setChannelType(DaqSubsystem h, int type) override {
        return analogSet("setChannelType", h, [&](FakeAnalogSetup& a) { a.channelType = type; });
    }
    DaqStatus setEncoding(DaqSubsystem h, int encoding) override {
        return analogSet("setEncoding", h, [&](FakeAnalogSetup& a) { a.encoding = encoding; });
    }
    DaqStatus setRange(DaqSubsystem h, double maximum, double minimum) override {
        return analogSet("setRange", h, [&](FakeAnalogSetup& a) {
            a.maximum = maximum;
            a.minimum = minimum;
        });
    }
    DaqStatus getRange(DaqSubsystem h, double& maximum, double& minimum) override {
        // Goes through analogSet, so it is recorded as "getRange" and returns the last setRange
        // values, or zeros.
        return analogSet("getRange", h, [&](FakeAnalogSetup& a) {
            maximum = a.maximum;
            minimum = a.minimum;
        });
    }
    DaqStatus setFilterCutoff(DaqSubsystem h, int channel, double hertz) override {
        return analogSet("setFilterCutoff", h, [&](FakeAnalogSetup& a) {
            a.cutoffChannel = channel;
            a.cutoff = hertz;
        });
    }
    // The channel is ignored; the last cutoff set for the handle is returned.
    DaqStatus getFilterCutoff(DaqSubsystem h, int, double& hertz) override {
        return analogSet("getFilterCutoff", h, [&](FakeAnalogSetup& a) { hertz = a.cutoff; });
    }
    // Only records and checks the handle; nothing is stored.
    DaqStatus config(DaqSubsystem h) override { return status("config", !known(h)); }

    DaqStatus getSingleValue(DaqSubsystem h, int channel, double gain, std::int32_t& value) override {
        if (DaqStatus s = status("getSingleValue", !known(h))) return s;
        // at(h) is reached only for a known handle, since status() fails unknown ones first.
        if (at(h).type == ol::kAnalogInput) {
            std::lock_guard lock(mutex_);
            // Records the channel and gain the read used, for analog(h) to report.
            analogSetups_[h].readChannel = channel;
            analogSetups_[h].readGain = gain;
            value = analogCode;
            return ol::kSuccess;
        }
        const auto it = inputs.find(h);
        value = it == inputs.end() ? 0 : it->second;
        return ol::kSuccess;
    }
    // Channel and gain are ignored; only writes that pass the status check are recorded.
    DaqStatus putSingleValue(DaqSubsystem h, int, double, std::int32_t value) override {
        if (onPut) onPut(h, value);
        if (DaqStatus s = status("putSingleValue", !known(h))) return s;
        std::lock_guard lock(mutex_);
        puts_.emplace_back(h, value);
        return ol::kSuccess;
    }

    DaqStatus setCTMode(DaqSubsystem h, int mode) override {
        return ctSet("setCTMode", h, [&](FakeCounterTimer& c) { c.mode = mode; });
    }
    DaqStatus setClockSource(DaqSubsystem h, int source) override {
        return ctSet("setClockSource", h, [&](FakeCounterTimer& c) { c.source = source; });
    }
    DaqStatus setClockFrequency(DaqSubsystem h, double hertz) override {
        return ctSet("setClockFrequency", h, [&](FakeCounterTimer& c) { c.clockHz = hertz; });
    }
    DaqStatus setExternalClockDivider(DaqSubsystem h, int divider) override {
        return ctSet("setExternalClockDivider", h, [&](FakeCounterTimer& c) { c.divider = divider; });
    }
    DaqStatus setPulseType(DaqSubsystem h, int type) override {
        return ctSet("setPulseType", h, [&](FakeCounterTimer& c) { c.pulseType = type; });
    }
    DaqStatus setCascadeMode(DaqSubsystem h, int mode) override {
        return ctSet("setCascadeMode", h, [&](FakeCounterTimer& c) { c.cascade = mode; });
    }
    DaqStatus setGateType(DaqSubsystem h, int gate) override {
        return ctSet("setGateType", h, [&](FakeCounterTimer& c) { c.gate = gate; });
    }
    DaqStatus setPulseWidth(DaqSubsystem h, double percent) override {
        return ctSet("setPulseWidth", h, [&](FakeCounterTimer& c) { c.widthPercent = percent; });
    }
    DaqStatus getClockFrequency(DaqSubsystem h, double& hertz) override {
        if (DaqStatus s = status("getClockFrequency", !known(h))) return s;
        std::lock_guard lock(mutex_);
        const auto it = counterTimers_.find(h);
        // A nonzero stored rate wins, else the subsystem's own: an untouched counter reads
        // 4000000.75, and after setClockFrequency(1000) it reads 1000.
        hertz = it != counterTimers_.end() && it->second.clockHz != 0.0 ? it->second.clockHz : at(h).clockHz;
        return ol::kSuccess;
    }
    DaqStatus getPulseWidth(DaqSubsystem h, double& percent) override {
        // Recorded as a call, and returns the last setPulseWidth value or 0.
        return ctSet("getPulseWidth", h, [&](FakeCounterTimer& c) { percent = c.widthPercent; });
    }
    DaqStatus startCT(DaqSubsystem h) override {
        return ctSet("startCT", h, [](FakeCounterTimer& c) { ++c.starts; });
    }
    DaqStatus stopCT(DaqSubsystem h) override {
        return ctSet("stopCT", h, [](FakeCounterTimer& c) { ++c.stops; });
    }

private:
    // With no subsystems no handle is known; 0 is never known.
    bool known(DaqSubsystem h) const { return h >= kFirstHandle && h < kFirstHandle + subsystems.size(); }
    // Precondition: known(h).
    const FakeSubsystem& at(DaqSubsystem h) const { return subsystems[h - kFirstHandle]; }

    // Records the call; the failure set for it, else kFakeBadHandle when `badHandle`, else 0.
    DaqStatus status(const std::string& name, bool badHandle = false) {
        std::lock_guard lock(mutex_);
        calls_.push_back(name);
        const auto it = failures.find(name);
        if (it != failures.end()) return it->second;
        return badHandle ? kFakeBadHandle : ol::kSuccess;
    }
    template <class Change>
    DaqStatus ctSet(const std::string& name, DaqSubsystem h, Change change) {
        if (DaqStatus s = status(name, !known(h))) return s;
        std::lock_guard lock(mutex_);
        change(counterTimers_[h]);
        return ol::kSuccess;
    }
    template <class Change>
    DaqStatus analogSet(const std::string& name, DaqSubsystem h, Change change) {
        if (DaqStatus s = status(name, !known(h))) return s;
        std::lock_guard lock(mutex_);
        change(analogSetups_[h]);
        return ol::kSuccess;
    }

    // Guards the recorded calls, puts and per-handle records. It is mutable so the const readers
    // can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::vector<std::pair<DaqSubsystem, std::int32_t>> puts_;
    std::map<DaqSubsystem, FakeCounterTimer> counterTimers_;
    std::map<DaqSubsystem, FakeAnalogSetup> analogSetups_;
};

}  // namespace talvane::test
