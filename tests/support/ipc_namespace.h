#pragma once
// A process-private IPC namespace: every named object this process makes (message area,
// mutex, events, window queues) gets the prefix, so that parallel test and fuzz processes
// never share one, and whatever is left in /dev/shm under it is removed at exit (Windows
// removes a named object with its last handle).

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/environment.h"

namespace talvane::test {

inline std::string& privateIpcNamespace() {
    static std::string name;
    return name;
}

inline void removePrivateIpcObjects() {
#ifndef _WIN32
    std::error_code ec;
    const std::string prefix = privateIpcNamespace() + ".";
    // Window queues are seen only where the queue file system is mounted.
    for (const char* dir : {"/dev/shm", "/dev/mqueue"}) {
        for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(prefix, 0) == 0) std::filesystem::remove(entry.path(), ec);
        }
    }
#endif
}

// Call before any named object is made.
inline void usePrivateIpcNamespace(const std::string& stem) {
    privateIpcNamespace() = stem + std::to_string(thisProcessId());
    setEnv("TALVANE_IPC_NAMESPACE", privateIpcNamespace());
    std::atexit(removePrivateIpcObjects);
}

}  // namespace talvane::test
