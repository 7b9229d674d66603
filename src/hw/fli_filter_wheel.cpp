/*
 * Implements the filter wheel interface in one of two ways, chosen at build time: a class that
 * forwards each call to the libfli C functions and casts their return codes unchanged to
 * FliStatus, or a class whose every call returns kFliLibraryMissing. The factory returns whichever
 * was compiled, and fliLibraryBuiltIn reports which one. In the real class, the list from FLIList
 * is held in list_ until FLIFreeList, the next FLIList or the destructor frees it. Names are
 * copied into the caller's vector, so they stay valid after the list is freed.
 */
#include "hw/fli_filter_wheel.h"

#include <cstdio>
#include <string>
#include <vector>

#if defined(TALVANE_HAVE_LIBFLI) && __has_include(<libfli.h>)
// The real class is built only when the macro is set and the header is found; failing either, the
// missing-library class is built.
#define TALVANE_FLI_REAL 1
#include <libfli.h>
#endif

namespace talvane {

namespace {

#ifdef TALVANE_FLI_REAL

FliStatus status(long result) { return static_cast<FliStatus>(result); }

// The library's C calls take writable text; each call gets its own copy.
std::vector<char> writable(const std::string& text) {
    // The copy includes the terminating NUL, so "usb" gives a 4-byte buffer.
    return std::vector<char>(text.c_str(), text.c_str() + text.size() + 1);
}

class FliFilterWheel : public FilterWheelLibrary {
public:
    FliFilterWheel() = default;
    // Copying is deleted because two copies would both free the same list_ in their destructors.
    FliFilterWheel(const FliFilterWheel&) = delete;
    FliFilterWheel& operator=(const FliFilterWheel&) = delete;
    ~FliFilterWheel() override { freeList(); }

    FliStatus FLISetDebugLevel(const std::string& host, long level) override {
        std::vector<char> name = writable(host);
        return status(::FLISetDebugLevel(name.data(), level));
    }
    FliStatus FLIGetLibVersion(char* version, std::size_t length) override {
        return status(::FLIGetLibVersion(version, length));
    }
    FliStatus FLIList(long domain, std::vector<std::string>& names) override {
        names.clear();
        // The held list is freed before the library overwrites list_; otherwise that list would be
        // lost unfreed.
        freeList();
        const long result = ::FLIList(domain, &list_);
        // Names are copied whatever the result; a null list_ or a null entry ends the loop, giving
        // no further names.
        for (char** entry = list_; entry != nullptr && *entry != nullptr; ++entry) names.emplace_back(*entry);
        return status(result);
    }
    FliStatus FLIFreeList(std::vector<std::string>& names) override {
        names.clear();
        return status(freeList());
    }
    FliStatus FLIOpen(FliDevice& device, const std::string& fileName, long domain) override {
        std::vector<char> name = writable(fileName);
        // dev is handed back whatever the result, so an open that leaves it unwritten gives the
        // caller FLI_INVALID_DEVICE.
        flidev_t dev = FLI_INVALID_DEVICE;
        const long result = ::FLIOpen(&dev, name.data(), domain);
        device = dev;
        return status(result);
    }
    FliStatus FLIGetHWRevision(FliDevice device, long& revision) override {
        return status(::FLIGetHWRevision(device, &revision));
    }
    FliStatus FLIGetFWRevision(FliDevice device, long& revision) override {
        return status(::FLIGetFWRevision(device, &revision));
    }
    FliStatus FLIGetFilterCount(FliDevice device, long& count) override {
        return status(::FLIGetFilterCount(device, &count));
    }
    FliStatus FLIGetFilterPos(FliDevice device, long& position) override {
        return status(::FLIGetFilterPos(device, &position));
    }
    FliStatus FLISetFilterPos(FliDevice device, long position) override {
        return status(::FLISetFilterPos(device, position));
    }
    FliStatus FLIGetStepsRemaining(FliDevice device, long& steps) override {
        return status(::FLIGetStepsRemaining(device, &steps));
    }

private:
    long freeList() {
        // With nothing held, no library call is made and status 0 is returned.
        if (list_ == nullptr) return 0;
        const long result = ::FLIFreeList(list_);
        // Cleared so that a later FLIFreeList, FLIList or the destructor does not free the same
        // list again.
        list_ = nullptr;
        return result;
    }

    char** list_ = nullptr;  // the last FLIList's, until FLIFreeList
};

#else

// Without the library: no wheel is listed and every call says so.
class MissingFliLibrary : public FilterWheelLibrary {
public:
    FliStatus FLISetDebugLevel(const std::string&, long) override { return kFliLibraryMissing; }
    FliStatus FLIGetLibVersion(char* version, std::size_t length) override {
        // snprintf cuts the message to length and ends it with a NUL, so any buffer of at least
        // one byte is safe to pass.
        if (version != nullptr && length > 0) std::snprintf(version, length, "%s", "FLI library not in this build");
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
        // The device is set to invalid so the caller is never left holding an old handle.
        device = fli::kInvalidDevice;
        return kFliLibraryMissing;
    }
    FliStatus FLIGetHWRevision(FliDevice, long&) override { return kFliLibraryMissing; }
    FliStatus FLIGetFWRevision(FliDevice, long&) override { return kFliLibraryMissing; }
    FliStatus FLIGetFilterCount(FliDevice, long&) override { return kFliLibraryMissing; }
    FliStatus FLIGetFilterPos(FliDevice, long&) override { return kFliLibraryMissing; }
    FliStatus FLISetFilterPos(FliDevice, long) override { return kFliLibraryMissing; }
    FliStatus FLIGetStepsRemaining(FliDevice, long&) override { return kFliLibraryMissing; }
};

#endif

}  // namespace

#ifdef TALVANE_FLI_REAL
bool fliLibraryBuiltIn() { return true; }
std::unique_ptr<FilterWheelLibrary> makeFliFilterWheel() { return std::make_unique<FliFilterWheel>(); }
#else
bool fliLibraryBuiltIn() { return false; }
std::unique_ptr<FilterWheelLibrary> makeFliFilterWheel() { return std::make_unique<MissingFliLibrary>(); }
#endif

}  // namespace talvane
