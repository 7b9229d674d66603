#include "vendor/fli_filter_wheel.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "vendor/fli_functions.h"
#include "platform/dynamic_library.h"

#if defined(TALVANE_HAVE_LIBFLI) && __has_include(<libfli.h>)
// Set only when the build asks for libfli and its header can be found. Both conditions are needed
// for the static checks and for linkedFunctions below.
#define TALVANE_FLI_LINKED 1
#include <libfli.h>
#endif

namespace talvane {

namespace {

#ifdef TALVANE_FLI_LINKED
// Our pointer types are exactly the library's declarations: a loaded library is called
// through them, so a drift would be a wrong call at run time.
static_assert(std::is_same_v<FliSetDebugLevelFn, decltype(&::FLISetDebugLevel)>);
static_assert(std::is_same_v<FliGetLibVersionFn, decltype(&::FLIGetLibVersion)>);
static_assert(std::is_same_v<FliListFn, decltype(&::FLIList)>);
static_assert(std::is_same_v<FliFreeListFn, decltype(&::FLIFreeList)>);
static_assert(std::is_same_v<FliOpenFn, decltype(&::FLIOpen)>);
static_assert(std::is_same_v<FliGetHWRevisionFn, decltype(&::FLIGetHWRevision)>);
static_assert(std::is_same_v<FliGetFWRevisionFn, decltype(&::FLIGetFWRevision)>);
static_assert(std::is_same_v<FliGetFilterCountFn, decltype(&::FLIGetFilterCount)>);
static_assert(std::is_same_v<FliGetFilterPosFn, decltype(&::FLIGetFilterPos)>);
static_assert(std::is_same_v<FliSetFilterPosFn, decltype(&::FLISetFilterPos)>);
static_assert(std::is_same_v<FliGetStepsRemainingFn, decltype(&::FLIGetStepsRemaining)>);
// The adapter passes FliDevice straight through as the library's device handle, so the two types
// must be identical.
static_assert(std::is_same_v<FliDevice, flidev_t>);

// Every pointer comes from the symbols linked into the executable, so nothing needs to stay loaded
// on their behalf.
FliFunctions linkedFunctions() {
    FliFunctions f;
    f.FLISetDebugLevel = &::FLISetDebugLevel;
    f.FLIGetLibVersion = &::FLIGetLibVersion;
    f.FLIList = &::FLIList;
    f.FLIFreeList = &::FLIFreeList;
    f.FLIOpen = &::FLIOpen;
    f.FLIGetHWRevision = &::FLIGetHWRevision;
    f.FLIGetFWRevision = &::FLIGetFWRevision;
    f.FLIGetFilterCount = &::FLIGetFilterCount;
    f.FLIGetFilterPos = &::FLIGetFilterPos;
    f.FLISetFilterPos = &::FLISetFilterPos;
    f.FLIGetStepsRemaining = &::FLIGetStepsRemaining;
    return f;
}
#endif

// The library returns long; callers receive the same number as a FliStatus (an int).
FliStatus status(long result) { return static_cast<FliStatus>(result); }

// The library's C calls take writable text; each call gets its own copy.
std::vector<char> writable(const std::string& text) {
    // The copy includes the terminating NUL, so "abc" becomes 4 bytes. The C call may write into
    // the buffer without touching the caller's string.
    return std::vector<char>(text.c_str(), text.c_str() + text.size() + 1);
}

class FliFilterWheel : public FilterWheelLibrary {
public:
    // `owner` keeps a loaded library in memory; null for the one linked in.
    FliFilterWheel(const FliFunctions& calls, std::unique_ptr<DynamicLibrary> owner)
        : owner_(std::move(owner)), f_(calls) {}
    // Copying would leave two objects holding the same list_, and both would free it.
    FliFilterWheel(const FliFilterWheel&) = delete;
    FliFilterWheel& operator=(const FliFilterWheel&) = delete;
    // Frees any list still held. owner_ is destroyed after this body and the other members, so the
    // library is still loaded when its free function runs.
    ~FliFilterWheel() override { freeList(); }

    FliStatus FLISetDebugLevel(const std::string& host, long level) override {
        std::vector<char> name = writable(host);
        return status(f_.FLISetDebugLevel(name.data(), level));
    }
    FliStatus FLIGetLibVersion(char* version, std::size_t length) override {
        return status(f_.FLIGetLibVersion(version, length));
    }
    FliStatus FLIList(long domain, std::vector<std::string>& names) override {
        // The previous list is freed first, so the adapter holds at most one library list at a
        // time.
        names.clear();
        freeList();
        const long result = f_.FLIList(domain, &list_);
        // Entries are copied up to the list's NULL terminator; a list {"a;b", "c;d", NULL} gives
        // two names. A null list_ gives no names. The library's result is returned whether or not
        // entries were copied.
        for (char** entry = list_; entry != nullptr && *entry != nullptr; ++entry) names.emplace_back(*entry);
        return status(result);
    }
    FliStatus FLIFreeList(std::vector<std::string>& names) override {
        // `names` is emptied even when no list is held. In that case freeList returns 0 without
        // calling the library.
        names.clear();
        return status(freeList());
    }
    FliStatus FLIOpen(FliDevice& device, const std::string& fileName, long domain) override {
        std::vector<char> name = writable(fileName);
        // Starts as kInvalidDevice, so a call that writes nothing leaves the caller holding -1
        // rather than an uninitialised handle.
        long dev = fli::kInvalidDevice;
        const long result = f_.FLIOpen(&dev, name.data(), domain);
        // `device` is written even when the call fails.
        device = dev;
        return status(result);
    }
    FliStatus FLIGetHWRevision(FliDevice device, long& revision) override {
        return status(f_.FLIGetHWRevision(device, &revision));
    }
    FliStatus FLIGetFWRevision(FliDevice device, long& revision) override {
        return status(f_.FLIGetFWRevision(device, &revision));
    }
    FliStatus FLIGetFilterCount(FliDevice device, long& count) override {
        return status(f_.FLIGetFilterCount(device, &count));
    }
    FliStatus FLIGetFilterPos(FliDevice device, long& position) override {
        return status(f_.FLIGetFilterPos(device, &position));
    }
    FliStatus FLISetFilterPos(FliDevice device, long position) override {
        return status(f_.FLISetFilterPos(device, position));
    }
    FliStatus FLIGetStepsRemaining(FliDevice device, long& steps) override {
        return status(f_.FLIGetStepsRemaining(device, &steps));
    }

private:
    // Clears list_ whatever the library returns, so the same array is never freed twice.
    long freeList() {
        if (list_ == nullptr) return 0;
        const long result = f_.FLIFreeList(list_);
        list_ = nullptr;
        return result;
    }

    std::unique_ptr<DynamicLibrary> owner_;  // declared first: unloaded after the list is freed
    FliFunctions f_;
    char** list_ = nullptr;  // the last FLIList's, until FLIFreeList
};

// Without the library: no wheel is listed and every call says so.
class MissingFliLibrary : public FilterWheelLibrary {
public:
    explicit MissingFliLibrary(std::string why) : why_(std::move(why)) {}

    FliStatus FLISetDebugLevel(const std::string&, long) override { return kFliLibraryMissing; }
    FliStatus FLIGetLibVersion(char* version, std::size_t length) override {
        // snprintf cuts the text to length - 1 characters plus a NUL. The call still fails, so
        // withVersion would not take this text as a version.
        if (version != nullptr && length > 0) std::snprintf(version, length, "%s", why_.c_str());
        return kFliLibraryMissing;
    }
    FliStatus FLIList(long, std::vector<std::string>& names) override {
        names.clear();
        return kFliLibraryMissing;
    }
    FliStatus FLIFreeList(std::vector<std::string>& names) override {
        names.clear();
        return kFliLibraryMissing;
    }
    FliStatus FLIOpen(FliDevice& device, const std::string&, long) override {
        // A caller that ignores the status still gets no usable handle.
        device = fli::kInvalidDevice;
        return kFliLibraryMissing;
    }
    FliStatus FLIGetHWRevision(FliDevice, long&) override { return kFliLibraryMissing; }
    FliStatus FLIGetFWRevision(FliDevice, long&) override { return kFliLibraryMissing; }
    FliStatus FLIGetFilterCount(FliDevice, long&) override { return kFliLibraryMissing; }
    FliStatus FLIGetFilterPos(FliDevice, long&) override { return kFliLibraryMissing; }
    FliStatus FLISetFilterPos(FliDevice, long) override { return kFliLibraryMissing; }
    FliStatus FLIGetStepsRemaining(FliDevice, long&) override { return kFliLibraryMissing; }

private:
    std::string why_;  // shown where the version text would be
};

FliWheelLibrary missing(const std::string& why, const std::string& versionText) {
    return {std::make_unique<MissingFliLibrary>(versionText), false, why + "; no wheel will be found"};
}

// The library's version text, for the operator; asking for it opens no device.
FliWheelLibrary withVersion(FliWheelLibrary wheel) {
    // The array starts zeroed and the library is told its size is one byte less, so the last byte
    // stays NUL. strnlen then limits the text to at most 255 characters even if the library writes
    // no terminator.
    std::array<char, 256> text{};
    if (wheel.library->FLIGetLibVersion(text.data(), text.size() - 1) == fli::kSuccess)
        wheel.version = std::string(text.data(), strnlen(text.data(), text.size() - 1));
    return wheel;
}

// Every call the wheel makes, from the library at `path`; a library lacking one is not used.
FliWheelLibrary load(const std::string& path) {
    std::string error;
    std::unique_ptr<DynamicLibrary> library = DynamicLibrary::open(path, error);
    if (!library) return missing("FLI library not loaded: " + error, "FLI library not loaded");
    FliFunctions f;
    // The first call missing is named; the system's own words for it add nothing.
    const char* lacking = nullptr;
    // Once one symbol is missing, the rest are not looked up. Only the first missing name is
    // reported, and the system's message for it is discarded.
    const auto need = [&](auto& slot, const char* name) {
        if (lacking != nullptr) return;
        std::string ignored;
        using Function = std::remove_reference_t<decltype(slot)>;
        slot = library->function<Function>(name, ignored);
        if (slot == nullptr) lacking = name;
    };
    need(f.FLISetDebugLevel, "FLISetDebugLevel");
    need(f.FLIGetLibVersion, "FLIGetLibVersion");
    need(f.FLIList, "FLIList");
    need(f.FLIFreeList, "FLIFreeList");
    need(f.FLIOpen, "FLIOpen");
    need(f.FLIGetHWRevision, "FLIGetHWRevision");
    need(f.FLIGetFWRevision, "FLIGetFWRevision");
    need(f.FLIGetFilterCount, "FLIGetFilterCount");
    need(f.FLIGetFilterPos, "FLIGetFilterPos");
    need(f.FLISetFilterPos, "FLISetFilterPos");
    need(f.FLIGetStepsRemaining, "FLIGetStepsRemaining");
    // A library that lacks any one call is refused. Its file is still recorded so the operator
    // sees which file was rejected. `library` is released when this function returns.
    if (lacking != nullptr) {
        FliWheelLibrary refused =
            missing("FLI library " + path + " has no " + lacking, "FLI library without " + std::string(lacking));
        refused.file = library->file();
        return refused;
    }
    // Read before `library` is moved into the adapter below.
    std::string file = library->file();
    // The adapter owns the loaded library, so the library stays loaded for as long as the adapter
    // exists.
    return withVersion({std::make_unique<FliFilterWheel>(f, std::move(library)), true, "FLI library " + path,
                        std::move(file)});
}

}  // namespace

#ifdef TALVANE_FLI_LINKED
// True only when the library is linked in, which is the same condition that selects
// linkedFunctions in makeFliFilterWheel.
bool fliLibraryBuiltIn() { return true; }
#else
bool fliLibraryBuiltIn() { return false; }
#endif

// Empty when the build names no default library, and makeFliFilterWheel then skips loading one.
std::string defaultFliLibraryName() {
#ifdef TALVANE_FLI_DEFAULT_LIBRARY
    return TALVANE_FLI_DEFAULT_LIBRARY;
#else
    return {};
#endif
}

FliWheelLibrary makeFliFilterWheel(const std::string& libraryPath) {
    // An explicit path always wins, even in a build with the library linked in.
    if (!libraryPath.empty()) return load(libraryPath);
#ifdef TALVANE_FLI_LINKED
    // A null owner, since nothing was loaded that would need unloading.
    return withVersion({std::make_unique<FliFilterWheel>(linkedFunctions(), nullptr), true, "FLI library libfli"});
#else
    // Only reached in a build without the linked library, when no path was given and a default
    // name was configured.
    if (const std::string name = defaultFliLibraryName(); !name.empty()) return load(name);
    // The last choice: no path given, no linked library, and no default name.
    return missing("this build has no FLI library", "FLI library not in this build");
#endif
}

}  // namespace talvane
