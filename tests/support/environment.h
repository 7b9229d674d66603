#pragma once
// The few C library calls the tests make about their own process (its id, environment
// variables, the local time zone), in one form for Linux and the Windows build.

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace talvane::test {

inline int thisProcessId() {
#ifdef _WIN32
    return ::_getpid();
#else
    return static_cast<int>(::getpid());
#endif
}

inline void setEnv(const char* name, const std::string& value) {
#ifdef _WIN32
    ::_putenv_s(name, value.c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

inline void unsetEnv(const char* name) {
#ifdef _WIN32
    ::_putenv_s(name, "");  // an empty value removes it
#else
    ::unsetenv(name);
#endif
}

inline std::optional<std::string> getEnv(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

#ifdef _WIN32
// A Windows process takes its zone from the system once, at start (wine from TZ), and the C
// library follows the system when TZ is not set; so the runner starts the test process with
// the zone the test needs (tests/windows/unit_tests.cmake), and the test only checks it.
inline std::string& startupTimeZone() {
    static std::string zone;
    return zone;
}

// Called first thing in main: TZ leaves the C library's environment, where its Olson form
// would be read as a POSIX rule, so that mktime follows the system zone as on Windows.
inline void takeTimeZoneFromTheSystem() {
    if (const auto tz = getEnv("TZ")) {
        startupTimeZone() = *tz;
        unsetEnv("TZ");
    }
    ::_tzset();
}
#endif

// Local time in `zone` (an Olson name) for the scope. inForce() is false when this process
// cannot change its zone to that one (a Windows process started in another zone): the test
// then skips with zoneSkipReason().
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const std::string& zone) : zone_(zone) {
#ifdef _WIN32
        inForce_ = startupTimeZone() == zone;
#else
        saved_ = getEnv("TZ");
        setEnv("TZ", zone);
        ::tzset();
        inForce_ = true;
#endif
    }
    ~ScopedTimeZone() {
#ifndef _WIN32
        if (saved_)
            setEnv("TZ", *saved_);
        else
            unsetEnv("TZ");
        ::tzset();
#endif
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

    bool inForce() const { return inForce_; }
    std::string skipReason() const {
        return "Windows: the process's zone is fixed at its start; it runs again started in " + zone_;
    }

private:
    std::string zone_;
    std::optional<std::string> saved_;
    bool inForce_ = false;
};

}  // namespace talvane::test
