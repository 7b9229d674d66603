#pragma once
// Devices named as files, for the readers and writers that must refuse anything but a
// regular file at once (FIFOs, which Windows has not as files, are the Linux tests' own).

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace talvane::test {

// How opening a directory as a file fails, in the system's own words: Linux says "Is a
// directory"; Windows refuses the open itself, as access denied.
#ifdef _WIN32
inline constexpr int kDirectoryOpenError = EACCES;
inline constexpr const char* kDirectoryOpenText = "Permission denied";
#else
inline constexpr int kDirectoryOpenError = EISDIR;
inline constexpr const char* kDirectoryOpenText = "Is a directory";
#endif

// Linux: a link in `dir` to /dev/zero (an endless read) and /dev/null. Windows: the NUL
// device. Empty when the link cannot be made, which the caller asserts against.
inline std::vector<std::string> deviceFiles(const TempDir& dir) {
#ifdef _WIN32
    (void)dir;
    return {"NUL"};
#else
    const std::string zero = dir.file("zero.txt");
    std::error_code ec;
    std::filesystem::create_symlink("/dev/zero", zero, ec);
    if (ec) return {};
    return {zero, "/dev/null"};
#endif
}

}  // namespace talvane::test
