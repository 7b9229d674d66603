/*
 * Simulates the filter wheel library with a list of wheels, one per configured count, each named
 * by a device file prefix and its index. A wheel answers only once opened, and its handle is a
 * fixed base plus its index. A move records only its start slot, direction, slots to go and start
 * time; position and remaining steps are worked out from the clock whenever asked. Each call first
 * consults the configured call faults, matched by call name and wheel, which may return a chosen
 * status instead.
 */
#include "sim/sim_filter_wheel.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace talvane {

namespace {

using Nanos = std::chrono::nanoseconds;

constexpr const char* kLibVersion = "Software Development Library (simulated)";
constexpr const char* kDeviceFilePrefix = "/dev/fliusb";
constexpr FliDevice kFirstDeviceHandle = 0x100;
constexpr long kHwRevision = 1;
constexpr long kFwRevision = 0x21;
// Statuses as the real library gives them: negative errno values.
constexpr FliStatus kBadArgument = -EINVAL;
constexpr FliStatus kNoDevice = -ENODEV;

const std::vector<std::string> kCallNames = {
    "FLISetDebugLevel", "FLIGetLibVersion", "FLIList",           "FLIFreeList",
    "FLIOpen",          "FLIGetHWRevision", "FLIGetFWRevision",  "FLIGetFilterCount",
    "FLIGetFilterPos",  "FLISetFilterPos",  "FLIGetStepsRemaining",
};

class SimFilterWheel : public FilterWheelLibrary {
public:
    SimFilterWheel(const SimWheelSettings& settings, int slots, const Clock& clock)
        : clock_(clock), slots_(slots), stuck_(settings.stuck), faults_(settings.callFaults),
          faultUses_(settings.callFaults.size(), 0) {
        // Slot time is kept in whole nanoseconds, with a negative setting counting as 0, which
        // makes moves instant; 0.5 s gives 500000000 ns.
        slotTime_ = Nanos{static_cast<std::int64_t>(std::llround(std::max(0.0, settings.slotSeconds) * 1e9))};
        model_ = settings.model;
        // A start slot past the last slot falls back to slot 0.
        const int start = settings.start < slots_ ? settings.start : 0;
        for (int i = 0; i < std::max(0, settings.count); ++i)
            wheels_.push_back(Wheel{kDeviceFilePrefix + std::to_string(i), start, start, 1, 0, Nanos{0}, false});
    }

    // The simulation keeps no debug file of its own.
    FliStatus FLISetDebugLevel(const std::string&, long) override { return fault("FLISetDebugLevel", -1); }

    FliStatus FLIGetLibVersion(char* version, std::size_t length) override {
        // Calls without a device pass wheel -1 to fault, so only faults not tied to a wheel can
        // take them.
        if (const FliStatus f = fault("FLIGetLibVersion", -1)) return f;
        if (version == nullptr || length == 0) return kBadArgument;
        std::snprintf(version, length, "%s", kLibVersion);
        return fli::kSuccess;
    }

    FliStatus FLIList(long domain, std::vector<std::string>& names) override {
        // The list is emptied first, so a failing call or a foreign domain leaves it empty.
        names.clear();
        if (const FliStatus f = fault("FLIList", -1)) return f;
        // Both the interface bits and the device bits of the domain must equal those of the USB
        // filter wheel domain; any other domain gets an empty list with success.
        const bool wheelsOnUsb = (domain & fli::kDomainInterfaceMask) == (fli::kDomainUsbFilterWheel & 0x0F) &&
                                 (domain & fli::kDomainDeviceMask) == (fli::kDomainUsbFilterWheel & 0xF00);
        if (!wheelsOnUsb) return fli::kSuccess;
        for (const Wheel& w : wheels_) names.push_back(w.fileName + ";" + model_);
        return fli::kSuccess;
    }

    FliStatus FLIFreeList(std::vector<std::string>& names) override {
        names.clear();
        return fault("FLIFreeList", -1);
    }

    FliStatus FLIOpen(FliDevice& device, const std::string& fileName, long) override {
        const auto it =
            std::find_if(wheels_.begin(), wheels_.end(), [&](const Wheel& w) { return w.fileName == fileName; });
        // An unknown file name fails before any fault is consulted, so no fault can hide it; the
        // open flags are ignored.
        if (it == wheels_.end()) return kNoDevice;
        const int index = static_cast<int>(it - wheels_.begin());
        if (const FliStatus f = fault("FLIOpen", index)) return f;
        it->open = true;
        device = kFirstDeviceHandle + index;
        return fli::kSuccess;
    }

    FliStatus FLIGetHWRevision(FliDevice device, long& revision) override {
        return query("FLIGetHWRevision", device, [&](Wheel&) { revision = kHwRevision; });
    }
    FliStatus FLIGetFWRevision(FliDevice device, long& revision) override {
        return query("FLIGetFWRevision", device, [&](Wheel&) { revision = kFwRevision; });
    }
    FliStatus FLIGetFilterCount(FliDevice device, long& count) override {
        return query("FLIGetFilterCount", device, [&](Wheel&) { count = slots_; });
    }
    FliStatus FLIGetFilterPos(FliDevice device, long& position) override {
        return query("FLIGetFilterPos", device, [&](Wheel& w) { position = slotAt(w, clock_.monotonic()); });
    }
    FliStatus FLIGetStepsRemaining(FliDevice device, long& steps) override {
        return query("FLIGetStepsRemaining", device, [&](Wheel& w) { steps = stepsLeft(w, clock_.monotonic()); });
    }

    FliStatus FLISetFilterPos(FliDevice device, long position) override {
        Wheel* w = wheelOf(device);
        if (w == nullptr) return kBadArgument;
        if (const FliStatus f = fault("FLISetFilterPos", indexOf(*w))) return f;
        // The fault is consulted before the range check, so it wins even over a bad position.
        if (position < 0 || position >= slots_) return kBadArgument;
        // A stuck wheel accepts the move and stays where it is.
        if (stuck_) return fli::kSuccess;
        const Nanos now = clock_.monotonic();
        // A new move starts from the slot the wheel has reached, the shorter way round.
        w->from = slotAt(*w, now);
        w->target = static_cast<int>(position);
        // With 5 slots, going from 1 to 4: forward is (4 - 1 + 5) % 5 = 3, more than the 2 slots
        // backwards, so the wheel goes down through 0 to 4 in 2 slots; a tie goes up.
        const int forward = (w->target - w->from + slots_) % slots_;
        w->direction = forward <= slots_ - forward ? 1 : -1;
        w->slotsToGo = w->direction > 0 ? forward : slots_ - forward;
        // A new start time also restarts the step count, so a move given mid-travel begins again
        // from the slot reached.
        w->moveStart = now;
        return fli::kSuccess;
    }

private:
    struct Wheel {
        std::string fileName;
        int from = 0;        // where the last move started
        int target = 0;
        int direction = 1;   // +1 up the slot numbers, -1 down
        int slotsToGo = 0;   // slots of the last move
        Nanos moveStart{0};
        bool open = false;
    };

    template <typename Read>
    FliStatus query(const char* call, FliDevice device, Read read) {
        // An unknown or unopened handle is refused before any fault is counted.
        Wheel* w = wheelOf(device);
        if (w == nullptr) return kBadArgument;
        if (const FliStatus f = fault(call, indexOf(*w))) return f;
        read(*w);
        return fli::kSuccess;
    }

    Wheel* wheelOf(FliDevice device) {
        const FliDevice index = device - kFirstDeviceHandle;
        if (index < 0 || index >= static_cast<FliDevice>(wheels_.size())) return nullptr;
        Wheel& w = wheels_[static_cast<std::size_t>(index)];
        return w.open ? &w : nullptr;
    }
    int indexOf(const Wheel& w) const { return static_cast<int>(&w - wheels_.data()); }

    // Slots passed and steps made since the move started.
    int slotsPassed(const Wheel& w, Nanos now) const {
        if (slotTime_.count() == 0) return w.slotsToGo;
        // Only whole slots count, capped at the move's length, so the wheel rests at the target
        // once the move's time has passed.
        return static_cast<int>(std::min<std::int64_t>(w.slotsToGo, (now - w.moveStart) / slotTime_));
    }
    int slotAt(const Wheel& w, Nanos now) const {
        // The double modulo keeps the result in 0..slots-1 when going down: from 1, two slots down
        // on 5 slots gives (1 - 2) % 5 = -1, then (-1 + 5) % 5 = 4.
        return ((w.from + w.direction * slotsPassed(w, now)) % slots_ + slots_) % slots_;
    }
    long stepsLeft(const Wheel& w, Nanos now) const {
        const long total = w.slotsToGo * kSimWheelStepsPerSlot;
        if (slotTime_.count() == 0) return 0;
        // Steps count down continuously, unlike slots: at 0.5 s per slot on a 2-slot move, after
        // 0.75 s done is 750000000 * 48 / 500000000 = 72 of 96, leaving 24; the result never drops
        // below 0.
        const std::int64_t done = (now - w.moveStart).count() * kSimWheelStepsPerSlot / slotTime_.count();
        return static_cast<long>(std::max<std::int64_t>(0, total - done));
    }

    // The status of the first fault that takes this call, or 0.
    FliStatus fault(const char* call, int wheel) {
        for (std::size_t i = 0; i < faults_.size(); ++i) {
            const SimWheelCallFault& f = faults_[i];
            // A fault takes a call by its exact call name, and by wheel index unless the fault's
            // wheel is negative.
            if (f.call != call || (f.wheel >= 0 && f.wheel != wheel)) continue;
            // faultUses_ runs parallel to faults_ and counts the calls each fault took; times 0
            // means no limit.
            if (f.times > 0 && faultUses_[i] >= f.times) continue;
            ++faultUses_[i];
            return f.status;
        }
        return fli::kSuccess;
    }

    const Clock& clock_;
    int slots_;
    bool stuck_;
    Nanos slotTime_{0};
    std::string model_;
    std::vector<Wheel> wheels_;
    std::vector<SimWheelCallFault> faults_;
    std::vector<int> faultUses_;
};

}  // namespace

const std::vector<std::string>& simWheelCallNames() { return kCallNames; }

std::unique_ptr<FilterWheelLibrary> makeSimulatedFilterWheel(const SimulationSettings& settings,
                                                             const ControlParameters& params, const Clock& clock) {
    // Uses the simulation's slot count if set, else FiltSlots when positive, else the default;
    // value_or evaluates its fallback even when the simulation sets slots.
    const int slots = settings.wheel.slots.value_or(params.FiltSlots > 0 ? params.FiltSlots
                                                                          : SimWheelSettings::kDefaultSlots);
    return std::make_unique<SimFilterWheel>(settings.wheel, slots, clock);
}

}  // namespace talvane
