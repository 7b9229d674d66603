// A stand-in for the FLI library, loaded by path in the tests (a shared object on Linux,
// fake_libfli.dll under wine): one filter wheel, "fakewheel0;Test wheel 7", with 7 positions.
// A set position is read back at once; the steps still to go fall by 20 at every read, so a
// move ends after a few reads. Only the calls the colour wheel makes are exported.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#define FAKE_FLI_API extern "C" __declspec(dllexport) long __stdcall
#else
#define FAKE_FLI_API extern "C" __attribute__((visibility("default"))) long
#endif

namespace {

constexpr long kDomainUsbFilterWheel = 0x202;
constexpr long kDevice = 1;
constexpr long kPositions = 7;
constexpr long kStepsPerPosition = 50;
constexpr long kStepsPerRead = 20;
const char* const kEntry = "fakewheel0;Test wheel 7";

long position = 0;
long steps = 0;

bool known(long device) { return device == kDevice; }

}  // namespace

FAKE_FLI_API FLISetDebugLevel(char*, long) { return 0; }

FAKE_FLI_API FLIGetLibVersion(char* version, std::size_t length) {
    if (version == nullptr || length == 0) return -EINVAL;
    std::snprintf(version, length, "%s", "Talvane test wheel library");
    return 0;
}

FAKE_FLI_API FLIList(long domain, char*** names) {
    if (names == nullptr) return -EINVAL;
    const bool wheels = domain == kDomainUsbFilterWheel;
    char** list = static_cast<char**>(std::calloc(2, sizeof(char*)));
    if (list == nullptr) return -ENOMEM;
    if (wheels) {
        list[0] = static_cast<char*>(std::malloc(std::strlen(kEntry) + 1));
        if (list[0] != nullptr) std::strcpy(list[0], kEntry);
    }
    *names = list;
    return 0;
}

FAKE_FLI_API FLIFreeList(char** names) {
    if (names == nullptr) return 0;
    for (char** entry = names; *entry != nullptr; ++entry) std::free(*entry);
    std::free(names);
    return 0;
}

FAKE_FLI_API FLIOpen(long* device, char* name, long domain) {
    if (device == nullptr || name == nullptr) return -EINVAL;
    if (domain != kDomainUsbFilterWheel || std::strcmp(name, "fakewheel0") != 0) return -ENODEV;
    *device = kDevice;
    return 0;
}

FAKE_FLI_API FLIGetHWRevision(long device, long* revision) {
    if (!known(device)) return -ENODEV;
    *revision = 3;
    return 0;
}

FAKE_FLI_API FLIGetFWRevision(long device, long* revision) {
    if (!known(device)) return -ENODEV;
    *revision = 33;
    return 0;
}

FAKE_FLI_API FLIGetFilterCount(long device, long* count) {
    if (!known(device)) return -ENODEV;
    *count = kPositions;
    return 0;
}

FAKE_FLI_API FLIGetFilterPos(long device, long* filter) {
    if (!known(device)) return -ENODEV;
    *filter = position;
    return 0;
}

FAKE_FLI_API FLISetFilterPos(long device, long filter) {
    if (!known(device)) return -ENODEV;
    if (filter < 0 || filter >= kPositions) return -EINVAL;
    steps = std::labs(filter - position) * kStepsPerPosition;
    position = filter;
    return 0;
}

FAKE_FLI_API FLIGetStepsRemaining(long device, long* remaining) {
    if (!known(device)) return -ENODEV;
    *remaining = steps;
    steps = steps > kStepsPerRead ? steps - kStepsPerRead : 0;
    return 0;
}
