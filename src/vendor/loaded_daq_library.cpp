/*
 * Opens the board library by path, resolves each row of TALVANE_OPEN_LAYERS_CALLS into a Functions
 * table, and wraps the table in LoadedDaqLibrary; if the file will not open or any call is absent,
 * a MissingDaqLibrary is returned instead. Callers hold 32-bit ids, and one HandleTable per
 * library object turns them into the library's pointer-sized handles: initBoard and getDASS create
 * ids, and every other call looks them up. Enumerations pass a stack Enumeration through the
 * library's User value to the onBoard, onSubsystem and onCap trampolines, which call the C++
 * callback. The DynamicLibrary is owned by the wrapper so the resolved pointers stay valid for its
 * lifetime.
 */
#include "vendor/loaded_daq_library.h"

#include <array>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/dynamic_library.h"
#include "vendor/open_layers_calls.h"

namespace talvane {

namespace {

using namespace oldaapi;

// Size given to the version calls; textOf reads back at most 100 characters, so the last byte
// stays zero.
constexpr Uint kVersionBuffer = 101;  // the version texts: 100 characters and the terminator
// errorText lends the library only the first 81 bytes of a 101-byte buffer and reads at most 80
// characters back.
constexpr Uint kErrorBuffer = 81;     // the error text: 80 characters

// Reinterprets the library's unsigned status as a DaqStatus; 0 stays 0, meaning success.
DaqStatus status(Status result) { return static_cast<DaqStatus>(result); }
// A negative setting wraps, so -1 reaches the library as 0xFFFFFFFF.
Uint uint(int value) { return static_cast<Uint>(value); }

// The text a call left in `buffer`, which the call may not have terminated.
std::string textOf(const std::array<char, kVersionBuffer>& buffer, std::size_t limit) {
    // strnlen stops at the first zero or at the limit, whichever comes first: a buffer holding
    // "7.8.5" gives 5 characters, and an unterminated one gives the whole 100.
    return std::string(buffer.data(), strnlen(buffer.data(), std::min(limit, buffer.size())));
}

// The station code holds 32-bit handles; the library's are pointer-sized. A handle keeps its
// own value where its low 32 bits are free (as the old program logged them); another gets a
// number of ours. Guarded: the board is called from the window thread and the pulse timer's.
class HandleTable {
public:
    // A null handle maps to 0 without entering the table, so the id 0 never names a handle.
    std::uint32_t idOf(Handle handle) {
        if (handle == nullptr) return 0;
        std::lock_guard lock(mutex_);
        // A handle seen before keeps the id it first got, so repeated initBoard or getDASS calls
        // return the same number.
        if (const auto it = ids_.find(handle); it != ids_.end()) return it->second;
        // The handle's low 32 bits are tried first; if they are 0 or already taken, numbers from
        // next_ are tried upward until a free one is found. For example, a second handle whose low
        // bits collide gets 0x80000001, and the next collision gets 0x80000002.
        std::uint32_t id = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle));
        while (id == 0 || handles_.count(id) != 0) id = next_++;
        // Both maps are updated together and entries are never erased, so an id keeps naming its
        // handle for the life of the table.
        ids_.emplace(handle, id);
        handles_.emplace(id, handle);
        return id;
    }
    // Null for 0 and for a number that names no handle: the library then says what is wrong.
    Handle handleOf(std::uint32_t id) const {
        // Reads take the same lock as idOf, because ids are created and looked up from more than
        // one thread.
        std::lock_guard lock(mutex_);
        const auto it = handles_.find(id);
        return it == handles_.end() ? nullptr : it->second;
    }

private:
    // Mutable so that the const handleOf can lock it.
    mutable std::mutex mutex_;
    std::map<Handle, std::uint32_t> ids_;
    std::map<std::uint32_t, Handle> handles_;
    // The first fallback id; each use advances it by one.
    std::uint32_t next_ = 0x80000001u;
};

// What an enumeration's callback reaches through its user value.
template <typename Callback>
struct Enumeration {
    // References into the enumerating method's stack frame; they are valid only while the
    // library's enumeration call runs.
    const Callback& callback;
    HandleTable& handles;
};

// No exception may cross the library's C frames: one that would stops the enumeration.
Bool TALVANE_OL_CALL onBoard(const char* boardName, const char* driverName, User user) {
    // The user value is the address of the Enumeration that enumBoards passed, cast back to the
    // same type. Null names become empty strings. A true result from the callback returns 1 so the
    // library continues; false or a throw returns 0 and ends the enumeration.
    auto* e = reinterpret_cast<Enumeration<DaqLibrary::BoardCallback>*>(user);
    try {
        return e->callback(boardName != nullptr ? boardName : "", driverName != nullptr ? driverName : "") ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// Same pattern for subsystems; the library's unsigned type and element reach the callback as ints.
Bool TALVANE_OL_CALL onSubsystem(const char* boardName, Uint type, Uint element, User user) {
    auto* e = reinterpret_cast<Enumeration<DaqLibrary::SubsystemCallback>*>(user);
    try {
        return e->callback(boardName != nullptr ? boardName : "", static_cast<int>(type), static_cast<int>(element))
                   ? 1
                   : 0;
    } catch (...) {
        return 0;
    }
}

// Both doubles are passed in the library's order, so a range arrives as maximum, then minimum.
Bool TALVANE_OL_CALL onCap(Uint capability, double first, double second, User user) {
    auto* e = reinterpret_cast<Enumeration<DaqLibrary::CapCallback>*>(user);
    try {
        return e->callback(static_cast<int>(capability), first, second) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// Forwards each DaqLibrary call to the resolved function, converting ids to handles on the way in
// and statuses on the way out.
class LoadedDaqLibrary : public DaqLibrary {
public:
    // The members are destroyed in reverse order of declaration, so owner_, and with it the
    // library, outlives the function table.
    LoadedDaqLibrary(const Functions& calls, std::unique_ptr<DynamicLibrary> owner)
        : owner_(std::move(owner)), f_(calls) {}

    // The callback's answers only steer the enumeration; the method returns the library's own
    // status.
    DaqStatus enumBoards(const BoardCallback& callback) override {
        Enumeration<BoardCallback> e{callback, handles_};
        return status(f_.olDaEnumBoards(&onBoard, reinterpret_cast<User>(&e)));
    }
    DaqStatus initBoard(const std::string& boardName, DaqDevice& device) override {
        Handle handle = nullptr;
        const Status result = f_.olDaInitialize(boardName.c_str(), &handle);
        // A device id is issued only on success; on any failure the caller gets 0.
        device = result == 0 ? handles_.idOf(handle) : 0;
        return status(result);
    }
    // An unknown id becomes a null handle, and the library reports the error.
    DaqStatus terminateBoard(DaqDevice device) override { return status(f_.olDaTerminate(handles_.handleOf(device))); }
    DaqStatus getVersion(std::string& text) override {
        // The buffer is prefilled with the caller's text, so text the library does not overwrite
        // survives. For example, loadBoardLibrary's "[unknown]" stays if nothing is written.
        std::array<char, kVersionBuffer> buffer = filled(text);
        const Status result = f_.olDaGetVersion(buffer.data(), kVersionBuffer);
        text = textOf(buffer, kVersionBuffer - 1);
        return status(result);
    }
    DaqStatus getDriverVersion(DaqDevice device, std::string& text) override {
        std::array<char, kVersionBuffer> buffer = filled(text);
        // The driver version is read the same way as getVersion, but for one device.
        const Status result = f_.olDaGetDriverVersion(handles_.handleOf(device), buffer.data(), kVersionBuffer);
        text = textOf(buffer, kVersionBuffer - 1);
        return status(result);
    }
    // The call's own status is ignored, and the zeroed buffer yields "" if nothing is written.
    std::string errorText(DaqStatus code) override {
        std::array<char, kVersionBuffer> buffer{};
        // Casting back to Status undoes status(), so the library sees the code it returned.
        f_.olDaGetErrorString(static_cast<Status>(code), buffer.data(), kErrorBuffer);
        return textOf(buffer, kErrorBuffer - 1);
    }

    DaqStatus enumSubsystems(DaqDevice device, const SubsystemCallback& callback) override {
        Enumeration<SubsystemCallback> e{callback, handles_};
        return status(f_.olDaEnumSubSystems(handles_.handleOf(device), &onSubsystem, reinterpret_cast<User>(&e)));
    }
    DaqStatus getDASS(DaqDevice device, int type, int element, DaqSubsystem& subsystem) override {
        Handle handle = nullptr;
        const Status result = f_.olDaGetDASS(handles_.handleOf(device), uint(type), uint(element), &handle);
        // As in initBoard, a subsystem id is issued only when the call succeeds.
        subsystem = result == 0 ? handles_.idOf(handle) : 0;
        return status(result);
    }
    DaqStatus getSSCaps(DaqSubsystem subsystem, int capability, int& value) override {
        Uint v = static_cast<Uint>(value);  // as the caller's own variable would be passed
        const Status result = f_.olDaGetSSCaps(handles_.handleOf(subsystem), uint(capability), &v);
        // The value is written back even when the call fails; because v started as the caller's
        // value, it is unchanged unless the library wrote to it.
        value = static_cast<int>(v);
        return status(result);
    }
    DaqStatus enumSSCaps(DaqSubsystem subsystem, int capability, const CapCallback& callback) override {
        // Works like enumBoards, but with the subsystem's handle and the requested capability.
        Enumeration<CapCallback> e{callback, handles_};
        return status(
            f_.olDaEnumSSCaps(handles_.handleOf(subsystem), uint(capability), &onCap, reinterpret_cast<User>(&e)));
    }

    // Each setter from here on resolves its subsystem id through h() and narrows int settings
    // through uint().
    DaqStatus setDataFlow(DaqSubsystem s, int flow) override { return status(f_.olDaSetDataFlow(h(s), uint(flow))); }
    DaqStatus setChannelType(DaqSubsystem s, int type) override {
        return status(f_.olDaSetChannelType(h(s), uint(type)));
    }
    DaqStatus setEncoding(DaqSubsystem s, int encoding) override {
        return status(f_.olDaSetEncoding(h(s), uint(encoding)));
    }
    // Maximum comes before minimum, in the library's order.
    DaqStatus setRange(DaqSubsystem s, double maximum, double minimum) override {
        return status(f_.olDaSetRange(h(s), maximum, minimum));
    }
    DaqStatus getRange(DaqSubsystem s, double& maximum, double& minimum) override {
        return status(f_.olDaGetRange(h(s), &maximum, &minimum));
    }
    DaqStatus setFilterCutoff(DaqSubsystem s, int channel, double hertz) override {
        return status(f_.olDaSetChannelFilter(h(s), uint(channel), hertz));
    }
    DaqStatus getFilterCutoff(DaqSubsystem s, int channel, double& hertz) override {
        return status(f_.olDaGetChannelFilter(h(s), uint(channel), &hertz));
    }
    DaqStatus config(DaqSubsystem s) override { return status(f_.olDaConfig(h(s))); }

    DaqStatus getSingleValue(DaqSubsystem s, int channel, double gain, std::int32_t& value) override {
        // The library takes the value pointer before the channel, unlike this method's parameter
        // order.
        return status(f_.olDaGetSingleValue(h(s), &value, uint(channel), gain));
    }
    DaqStatus putSingleValue(DaqSubsystem s, int channel, double gain, std::int32_t value) override {
        return status(f_.olDaPutSingleValue(h(s), value, uint(channel), gain));
    }

    DaqStatus setCTMode(DaqSubsystem s, int mode) override { return status(f_.olDaSetCTMode(h(s), uint(mode))); }
    DaqStatus setClockSource(DaqSubsystem s, int source) override {
        return status(f_.olDaSetClockSource(h(s), uint(source)));
    }
    DaqStatus setClockFrequency(DaqSubsystem s, double hertz) override {
        return status(f_.olDaSetClockFrequency(h(s), hertz));
    }
    DaqStatus setExternalClockDivider(DaqSubsystem s, int divider) override {
        return status(f_.olDaSetExternalClockDivider(h(s), uint(divider)));
    }
    DaqStatus setPulseType(DaqSubsystem s, int type) override { return status(f_.olDaSetPulseType(h(s), uint(type))); }
    DaqStatus setCascadeMode(DaqSubsystem s, int mode) override {
        return status(f_.olDaSetCascadeMode(h(s), uint(mode)));
    }
    DaqStatus setGateType(DaqSubsystem s, int gate) override { return status(f_.olDaSetGateType(h(s), uint(gate))); }
    DaqStatus setPulseWidth(DaqSubsystem s, double percent) override {
        return status(f_.olDaSetPulseWidth(h(s), percent));
    }
    DaqStatus getClockFrequency(DaqSubsystem s, double& hertz) override {
        return status(f_.olDaGetClockFrequency(h(s), &hertz));
    }
    DaqStatus getPulseWidth(DaqSubsystem s, double& percent) override {
        return status(f_.olDaGetPulseWidth(h(s), &percent));
    }
    // The counter/timer start and stop map onto the library's general olDaStart and olDaStop.
    DaqStatus startCT(DaqSubsystem s) override { return status(f_.olDaStart(h(s))); }
    DaqStatus stopCT(DaqSubsystem s) override { return status(f_.olDaStop(h(s))); }

private:
    // Shorthand for the id lookup.
    Handle h(std::uint32_t id) const { return handles_.handleOf(id); }
    // The caller's text stays where the library writes none.
    static std::array<char, kVersionBuffer> filled(const std::string& text) {
        std::array<char, kVersionBuffer> buffer{};
        // At most 100 characters are copied, so longer text is cut; the rest of the buffer stays
        // zero, keeping it terminated.
        std::memcpy(buffer.data(), text.data(), std::min<std::size_t>(text.size(), kVersionBuffer - 1));
        return buffer;
    }

    std::unique_ptr<DynamicLibrary> owner_;  // keeps the library loaded while its calls are held
    Functions f_;
    // Shared by every call and, through Enumeration, by the callbacks; mutable so that the const
    // h() can use it.
    mutable HandleTable handles_;
};

// Without the library: no board is found and every call says why.
class MissingDaqLibrary : public DaqLibrary {
public:
    // why is what errorText reports for every status.
    explicit MissingDaqLibrary(std::string why) : why_(std::move(why)) {}

    // The callback is never called, so no board is found.
    DaqStatus enumBoards(const BoardCallback&) override { return kDaqLibraryMissing; }
    DaqStatus initBoard(const std::string&, DaqDevice& device) override {
        // The out id is set to 0, so callers hold no device.
        device = 0;
        return kDaqLibraryMissing;
    }
    DaqStatus terminateBoard(DaqDevice) override { return kDaqLibraryMissing; }
    DaqStatus getVersion(std::string&) override { return kDaqLibraryMissing; }
    DaqStatus getDriverVersion(DaqDevice, std::string&) override { return kDaqLibraryMissing; }
    // Cut to 80 characters, the same limit as the library's error text.
    std::string errorText(DaqStatus) override { return why_.substr(0, 80); }
    DaqStatus enumSubsystems(DaqDevice, const SubsystemCallback&) override { return kDaqLibraryMissing; }
    DaqStatus getDASS(DaqDevice, int, int, DaqSubsystem& subsystem) override {
        subsystem = 0;
        return kDaqLibraryMissing;
    }
    DaqStatus getSSCaps(DaqSubsystem, int, int&) override { return kDaqLibraryMissing; }
    DaqStatus enumSSCaps(DaqSubsystem, int, const CapCallback&) override { return kDaqLibraryMissing; }
    DaqStatus setDataFlow(DaqSubsystem, int) override { return kDaqLibraryMissing; }
    DaqStatus setChannelType(DaqSubsystem, int) override { return kDaqLibraryMissing; }
    DaqStatus setEncoding(DaqSubsystem, int) override { return kDaqLibraryMissing; }
    DaqStatus setRange(DaqSubsystem, double, double) override { return kDaqLibraryMissing; }
    DaqStatus getRange(DaqSubsystem, double&, double&) override { return kDaqLibraryMissing; }
    DaqStatus setFilterCutoff(DaqSubsystem, int, double) override { return kDaqLibraryMissing; }
    DaqStatus getFilterCutoff(DaqSubsystem, int, double&) override { return kDaqLibraryMissing; }
    DaqStatus config(DaqSubsystem) override { return kDaqLibraryMissing; }
    DaqStatus getSingleValue(DaqSubsystem, int, double, std::int32_t&) override { return kDaqLibraryMissing; }
    DaqStatus putSingleValue(DaqSubsystem, int, double, std::int32_t) override { return kDaqLibraryMissing; }
    DaqStatus setCTMode(DaqSubsystem, int) override { return kDaqLibraryMissing; }
    DaqStatus setClockSource(DaqSubsystem, int) override { return kDaqLibraryMissing; }
    DaqStatus setClockFrequency(DaqSubsystem, double) override { return kDaqLibraryMissing; }
    DaqStatus setExternalClockDivider(DaqSubsystem, int) override { return kDaqLibraryMissing; }
    DaqStatus setPulseType(DaqSubsystem, int) override { return kDaqLibraryMissing; }
    DaqStatus setCascadeMode(DaqSubsystem, int) override { return kDaqLibraryMissing; }
    DaqStatus setGateType(DaqSubsystem, int) override { return kDaqLibraryMissing; }
    DaqStatus setPulseWidth(DaqSubsystem, double) override { return kDaqLibraryMissing; }
    DaqStatus getClockFrequency(DaqSubsystem, double&) override { return kDaqLibraryMissing; }
    DaqStatus getPulseWidth(DaqSubsystem, double&) override { return kDaqLibraryMissing; }
    DaqStatus startCT(DaqSubsystem) override { return kDaqLibraryMissing; }
    DaqStatus stopCT(DaqSubsystem) override { return kDaqLibraryMissing; }

private:
    std::string why_;  // in place of the library's error text
};

BoardLibrary missing(const std::string& why) { return {std::make_unique<MissingDaqLibrary>(why), false, why}; }

}  // namespace

// _WIN64 is tested first because _WIN32 is also defined in 64-bit Windows builds.
std::string defaultBoardLibraryName() {
#if defined(_WIN64)
    return "OLDAAPI64.dll";
#elif defined(_WIN32)
    return "OLDAAPI32.dll";
#else
    return {};
#endif
}

BoardLibrary loadBoardLibrary(const std::string& path) {
    std::string error;
    std::unique_ptr<DynamicLibrary> library = DynamicLibrary::open(path, error);
    // The system's error is used as given if it already starts with the path; otherwise it is
    // prefixed, so "cannot open" becomes "OLDAAPI64.dll: cannot open".
    if (!library) return missing(error.rfind(path, 0) == 0 ? error : path + ": " + error);
    Functions f;
    // The first call missing is named; the system's own words for it add nothing.
    const char* lacking = nullptr;
// Once one name fails, later rows are skipped, so only the first absent call is reported.
#define TALVANE_OL_RESOLVE(name, arguments)                                     \
    if (lacking == nullptr) {                                                   \
        std::string ignored;                                                    \
        f.name = library->function<name##Fn>(#name, ignored);                   \
        if (f.name == nullptr) lacking = #name;                                 \
    }
    // Expands into one resolving block per row of the table, in table order.
    TALVANE_OPEN_LAYERS_CALLS(TALVANE_OL_RESOLVE)
#undef TALVANE_OL_RESOLVE
    if (lacking != nullptr) {
        BoardLibrary refused = missing(path + ": no function " + lacking);
        refused.file = library->file();
        return refused;
    }

    // Read before library is moved into the wrapper.
    std::string file = library->file();
    auto loaded = std::make_unique<LoadedDaqLibrary>(f, std::move(library));
    std::string version = "[unknown]";
    const DaqStatus result = loaded->getVersion(version);
    // On success the detail reads "OLDAAPI64.dll, 7.8.5"; a failed version call with result -5
    // gives "OLDAAPI64.dll, version unknown, result=-5".
    std::string detail = path + ", " + (result == 0 ? version : "version unknown, result=" + std::to_string(result));
    // version is empty whenever the version call failed.
    return {std::move(loaded), true, std::move(detail), std::move(file), result == 0 ? version : std::string()};
}

}  // namespace talvane
