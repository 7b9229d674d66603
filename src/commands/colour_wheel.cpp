/*
 * Drives a filter-wheel library on its bound thread only. FilterWheelInit sets the library's debug
 * file, logs its version, lists the USB filter wheels and keeps records for at most kMaxWheels of
 * them. It opens each wheel and reads its revisions, filter count and position. The position
 * methods then address those records by index, log every library call with its result, and pass
 * each position change to events_ when it is set. Init goes on whatever each call returns; the
 * results appear only in the log.
 */
#include "commands/colour_wheel.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <vector>

#include "log/station_log.h"
#include "station_ports/station_events.h"

namespace talvane {

namespace {

// The library writes its debug file where it is told; the log shows where that is.
std::string debugFilePath() {
    std::error_code ec;
    // The error_code overload reports failure instead of throwing; on failure the log shows the
    // bare name.
    const std::filesystem::path full = std::filesystem::absolute(ColourWheel::kDebugFileName, ec);
    return ec ? std::string(ColourWheel::kDebugFileName) : full.string();
}

int asInt(long v) { return static_cast<int>(v); }

}  // namespace

ColourWheel::ColourWheel(FilterWheelLibrary& library, StationLog& log) : library_(library), log_(log) {}

int ColourWheel::FilterWheelInit() {
    TALVANE_ASSERT_THREAD(thread_.onBoundThread(), "ColourWheel is main window thread only");
    const int debugResult = library_.FLISetDebugLevel(kDebugFileName, kDebugLevel);
    log_.LogLine("FilterWheelInit: FLISetDebugLevel err=%d debugFilepath is %s  Level=%d", debugResult,
                 debugFilePath().c_str(), static_cast<int>(kDebugLevel));

    std::array<char, kLibVersionBytes> version{};
    const int versionResult = library_.FLIGetLibVersion(version.data(), version.size());
    // The last byte is forced to NUL, so the logged text ends inside the buffer even if the
    // library filled it.
    version.back() = '\0';
    log_.LogLine("FLIGetLibVersion err=%d  Lib vn=%s", versionResult, version.data());

    std::vector<std::string> names;
    const int listResult = library_.FLIList(fli::kDomainUsbFilterWheel, names);
    const int listed = static_cast<int>(names.size());
    log_.LogLine("FLIList err=%d  nWheels=%d", listResult, listed);
    nWheels_ = listed;
    // Wheels past kMaxWheels get no record, but their names stay in the list that FLIFreeList
    // releases.
    if (nWheels_ > kMaxWheels) {
        log_.LogLine("There are %d Wheels available, but Talvane will only use the first %d", listed, kMaxWheels);
        nWheels_ = kMaxWheels;
    }

    for (int w = 0; w < nWheels_; ++w) {
        WheelRecord& wheel = wheels_[static_cast<std::size_t>(w)];
        // The list's format is "file name;model name"; an entry without ';' is all file name.
        const std::string& entry = names[static_cast<std::size_t>(w)];
        const std::size_t semicolon = entry.find(';');
        // For "a;b", file name "a" and model "b". Without ';', find gives npos, so min keeps the
        // whole entry, cut to kMaxFileNameLength, and the model is empty.
        wheel.fileName = entry.substr(0, std::min(semicolon, kMaxFileNameLength));
        wheel.modelName =
            semicolon == std::string::npos ? std::string() : entry.substr(semicolon + 1, kMaxModelNameLength);
        log_.LogLine("Wheel %d filename=\"%s\"  modelName=\"%s\"", w, wheel.fileName.c_str(), wheel.modelName.c_str());

        FliDevice device = fli::kInvalidDevice;
        const int openResult = library_.FLIOpen(device, wheel.fileName, fli::kDomainUsbFilterWheel);
        wheel.device = device;
        log_.LogLine("FLIOpen err=%d  dev=%d", openResult, asInt(device));

        long value = 0;
        int result = library_.FLIGetHWRevision(wheel.device, value);
        wheel.hwRev = asInt(value);
        log_.LogLine("FLIGetHWRevision err=%d  hwRev=%d", result, wheel.hwRev);

        value = 0;
        result = library_.FLIGetFWRevision(wheel.device, value);
        wheel.fwRev = asInt(value);
        log_.LogLine("FLIGetFWRevision err=%d  fwRev=%d", result, wheel.fwRev);

        value = 0;
        result = library_.FLIGetFilterCount(wheel.device, value);
        wheel.nFilters = asInt(value);
        log_.LogLine("FLIGetFilterCount err=%d  nFilters=%d", result, wheel.nFilters);

        int remaining = 0;
        // Read through FilterWheelPositionGet, which also stores the position in the record and
        // reports it to events_.
        result = FilterWheelPositionGet(w, wheel.currentPosition, remaining);
        log_.LogLine("FilterWheelPositionGet err=%d  currentPosition=%d remaining steps=%d", result,
                     wheel.currentPosition, remaining);
    }

    const int freeResult = library_.FLIFreeList(names);
    log_.LogLine("FLIFreeList err=%d", freeResult);
    // Only FLIFreeList's result is returned; earlier failures are visible only in the log.
    return freeResult;
}

int ColourWheel::FilterWheelPositionGet(int wheel, int& position, int& remaining) {
    TALVANE_ASSERT_THREAD(thread_.onBoundThread(), "ColourWheel is main window thread only");
    if (!inUse(wheel)) return kNoSuchWheel;
    WheelRecord& w = wheels_[static_cast<std::size_t>(wheel)];
    // Only a good read is taken: a failed one must not replace the last known position with
    // whatever the caller happened to pass in.
    long read = position;
    const int result = library_.FLIGetFilterPos(w.device, read);
    if (result == fli::kSuccess) {
        w.currentPosition = asInt(read);
        position = w.currentPosition;
        if (events_) events_->wheelPosition(wheel, w.currentPosition);
    }
    log_.LogLine("FLIGetFilterPos err=%d  currentPosition=%d", result, w.currentPosition);
    // On a failed read, remaining steps are not read and the caller's remaining stays as passed.
    if (result != fli::kSuccess) return result;
    return readSteps(w, remaining);
}

int ColourWheel::FilterWheelSetPosition(int wheel, int position, int& remaining) {
    TALVANE_ASSERT_THREAD(thread_.onBoundThread(), "ColourWheel is main window thread only");
    if (!inUse(wheel)) return kNoSuchWheel;
    WheelRecord& w = wheels_[static_cast<std::size_t>(wheel)];
    // Positions run from 0 to nFilters-1: with 5 filters, 5 is rejected before any library call.
    if (position < 0 || position >= w.nFilters) return kNoSuchPosition;
    const int result = library_.FLISetFilterPos(w.device, position);
    // The record and events_ take the requested position before the library's result is checked.
    w.currentPosition = position;
    if (events_) events_->wheelPosition(wheel, position);
    log_.LogLine("FLISetFilterPos err=%d  rqPosition=%d", result, position);
    if (result != fli::kSuccess) return result;
    return readSteps(w, remaining);
}

int ColourWheel::readSteps(WheelRecord& w, int& remaining) {
    // Seeded with the caller's value, so a failed read leaves remaining as it was, and that is the
    // value logged.
    long steps = remaining;
    const int result = library_.FLIGetStepsRemaining(w.device, steps);
    if (result == fli::kSuccess) remaining = asInt(steps);
    log_.LogLine("FLIGetStepsRemaining err=%d  RemainingSteps=%d", result, remaining);
    return result;
}

int ColourWheel::lastKnownPosition(int wheel) const {
    // 0 for a wheel that is not in use.
    return inUse(wheel) ? wheels_[static_cast<std::size_t>(wheel)].currentPosition : 0;
}

const WheelRecord* ColourWheel::record(int wheel) const {
    return inUse(wheel) ? &wheels_[static_cast<std::size_t>(wheel)] : nullptr;
}

}  // namespace talvane
