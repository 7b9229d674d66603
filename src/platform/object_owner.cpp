#include "platform/object_owner.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/ipc_names.h"

namespace talvane {

std::optional<std::string> foreignOwner(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || st.st_uid == ::geteuid()) return std::nullopt;
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(st.st_uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return std::string(found->pw_name);
    return "uid " + std::to_string(st.st_uid);
}

std::string namedObjectProblem(const std::string& what, const std::string& name, int error,
                               const std::string& program) {
    const std::string path = shmFilePath(name);
    const std::string object = what + " " + path;
    if (const auto owner = foreignOwner(path)) {
        return object + " belongs to user " + *owner + ": remove it if a run as that user left it behind, or run " +
               program + " as " + *owner;
    }
    const std::string again = ": remove it and start " + program + " again";
    // A creator that died before it made the object ready leaves it so for good.
    if (error == ETIMEDOUT) return object + " was never made ready by its creator" + again;
    const std::string why = object + " cannot be used: " + std::strerror(error);
    // Failures of the object itself are mended by removing it; others are the system's.
    // shm_open reports a directory in the object's place as EINVAL, and so is an empty one.
    if (error == EACCES || error == EPERM || error == EISDIR || error == ELOOP || error == ENXIO || error == EINVAL)
        return why + again;
    return why;
}

}  // namespace talvane
