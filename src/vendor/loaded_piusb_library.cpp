/*
 * Opens the PiUsb library by path and resolves each row of TALVANE_PIUSB_CALLS as an untyped
 * address. It tries the plain name first and, in 32-bit Windows builds, the stdcall-decorated name
 * as well. LoadedPiUsb gives each address its types only when calling it, through call<>. In a
 * 32-bit Windows build, call<> saves and restores the stack pointer itself, so it works whichever
 * convention the library uses. If the file will not open or a call is absent, MissingPiUsb is
 * returned, and it connects no device.
 */
#include "vendor/loaded_piusb_library.h"

#include <cstdint>
#include <type_traits>

#include "platform/dynamic_library.h"
#include "vendor/piusb_calls.h"

namespace talvane {

namespace {

using namespace piusbapi;

#if defined(_WIN32) && defined(__i386__)
// Turns a pointer or integer argument into its 32 raw bits for the assembly call.
template <typename T>
std::uint32_t bits(T value) {
    if constexpr (std::is_pointer_v<T>)
        return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(value));
    else
        return static_cast<std::uint32_t>(value);
}
// Turns the 32 bits returned in eax back into the declared result, whether that is a pointer or an
// integer.
template <typename T>
T fromBits(std::uint32_t value) {
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<T>(static_cast<std::uintptr_t>(value));
    else
        return static_cast<T>(value);
}
#endif

// Every call takes two 4-byte arguments and returns a 4-byte value in a 32-bit build. There
// the library may pop its arguments (stdcall) or leave them to the caller (cdecl): the stack
// pointer is kept in a register across the call and put back after it, so that either is safe.
// 64-bit Windows and Linux have one convention.
template <typename Result, typename First, typename Second>
Result call(void* function, First first, Second second) {
#if defined(_WIN32) && defined(__i386__)
    // Each type must be 4 bytes, as int32 values and pointers are in a 32-bit build; anything else
    // fails to compile.
    static_assert(sizeof(Result) == 4 && sizeof(First) == 4 && sizeof(Second) == 4);
    std::uint32_t result;
    const std::uint32_t a = bits(first);
    const std::uint32_t b = bits(second);
    // esi is preserved by callees under both conventions, so it still holds the saved stack
    // pointer after the call, whether or not the callee popped its arguments. The second argument
    // is pushed first, leaving the first at the lowest address. The result comes back in eax, and
    // ecx and edx are declared clobbered because callees may change them.
    __asm__ volatile(
        "movl %%esp, %%esi\n\t"
        "pushl %3\n\t"
        "pushl %2\n\t"
        "call *%1\n\t"
        "movl %%esi, %%esp\n\t"
        : "=a"(result)
        : "r"(function), "r"(a), "r"(b)
        : "esi", "ecx", "edx", "memory", "cc");
    return fromBits<Result>(result);
#else
    // Elsewhere the address is cast to a plain function type built from the argument types.
    return reinterpret_cast<Result (*)(First, Second)>(function)(first, second);
#endif
}

// One untyped address per row, given its types only inside call<>.
struct Functions {
#define TALVANE_PIUSB_MEMBER(name, result, arguments, bytes) void* name = nullptr;
    TALVANE_PIUSB_CALLS(TALVANE_PIUSB_MEMBER)
#undef TALVANE_PIUSB_MEMBER
};

class LoadedPiUsb : public PiUsbLibrary {
public:
    LoadedPiUsb(const Functions& calls, std::unique_ptr<DynamicLibrary> owner) : owner_(std::move(owner)), f_(calls) {}

    PiUsbDevice piConnectShutter(std::int32_t& errorState, std::int32_t serialNumber) override {
        // The library writes errorState through its address; the handle returned is the device.
        return call<Handle>(f_.piConnectShutter, &errorState, serialNumber);
    }
    std::int32_t piSetShutterState(std::int32_t state, PiUsbDevice device) override {
        return call<Int>(f_.piSetShutterState, state, device);
    }
    std::int32_t piGetShutterState(std::int32_t& state, PiUsbDevice device) override {
        return call<Int>(f_.piGetShutterState, &state, device);
    }
    PiUsbDevice piConnectRelay(std::int32_t& errorState, std::int32_t serialNumber) override {
        return call<Handle>(f_.piConnectRelay, &errorState, serialNumber);
    }
    std::int32_t piGetRelayStates(std::int32_t& stateWord, PiUsbDevice device) override {
        return call<Int>(f_.piGetRelayStates, &stateWord, device);
    }
    std::int32_t piSetRelayStates(std::int32_t stateWord, PiUsbDevice device) override {
        return call<Int>(f_.piSetRelayStates, stateWord, device);
    }

private:
    std::unique_ptr<DynamicLibrary> owner_;  // keeps the library loaded while its calls are held
    Functions f_;
};

// Without the library: no device is found.
class MissingPiUsb : public PiUsbLibrary {
public:
    PiUsbDevice piConnectShutter(std::int32_t& errorState, std::int32_t) override {
        // Reports no device and returns a null handle, as an absent device would.
        errorState = piusb::kNoDevice;
        return nullptr;
    }
    std::int32_t piSetShutterState(std::int32_t, PiUsbDevice) override { return kPiUsbLibraryMissing; }
    std::int32_t piGetShutterState(std::int32_t&, PiUsbDevice) override { return kPiUsbLibraryMissing; }
    PiUsbDevice piConnectRelay(std::int32_t& errorState, std::int32_t) override {
        errorState = piusb::kNoDevice;
        return nullptr;
    }
    std::int32_t piGetRelayStates(std::int32_t&, PiUsbDevice) override { return kPiUsbLibraryMissing; }
    std::int32_t piSetRelayStates(std::int32_t, PiUsbDevice) override { return kPiUsbLibraryMissing; }
};

UsbLibrary missing(const std::string& why) { return {std::make_unique<MissingPiUsb>(), false, why}; }

// The call's address by its plain name, or in a 32-bit build by its stdcall-decorated one.
void* resolve(const DynamicLibrary& library, const char* name, [[maybe_unused]] int bytes) {
    std::string ignored;
    void* address = library.symbol(name, ignored);
#if defined(_WIN32) && defined(__i386__)
    // For a row whose bytes value is 8, piConnectShutter is also looked for as
    // _piConnectShutter@8.
    if (address == nullptr) address = library.symbol(("_" + std::string(name) + "@" + std::to_string(bytes)).c_str(), ignored);
#endif
    return address;
}

}  // namespace

std::string defaultUsbLibraryName() {
#ifdef _WIN32
    return "PiUsb.dll";
#else
    return {};
#endif
}

UsbLibrary loadUsbLibrary(const std::string& path) {
    std::string error;
    std::unique_ptr<DynamicLibrary> library = DynamicLibrary::open(path, error);
    // The error is prefixed with the path unless it already begins with it, as in
    // loadBoardLibrary.
    if (!library) return missing(error.rfind(path, 0) == 0 ? error : path + ": " + error);
    Functions f;
    const char* lacking = nullptr;
// Resolution stops at the first absent call, whose name becomes the refusal's detail.
#define TALVANE_PIUSB_RESOLVE(name, result, arguments, bytes)          \
    if (lacking == nullptr) {                                          \
        f.name = resolve(*library, #name, bytes);                      \
        if (f.name == nullptr) lacking = #name;                        \
    }
    TALVANE_PIUSB_CALLS(TALVANE_PIUSB_RESOLVE)
#undef TALVANE_PIUSB_RESOLVE
    if (lacking != nullptr) {
        UsbLibrary refused = missing(path + ": no function " + lacking);
        refused.file = library->file();
        return refused;
    }
    std::string file = library->file();
    // The detail is the path alone, and the library has no version call to query.
    return {std::make_unique<LoadedPiUsb>(f, std::move(library)), true, path, std::move(file)};
}

}  // namespace talvane
