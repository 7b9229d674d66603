#pragma once
// Helpers shared by the Win32 files of the platform layer (the *_win32.cpp files only).

#include "platform/ipc_names.h"

#include <windows.h>

#include <cerrno>
#include <string>

namespace talvane::win32 {

// The Windows name of one of the suite's named objects: NS + name, e.g. "tv1.SharedMemoryArea"
// (TALVANE_IPC_NAMESPACE=tv1) or just "SharedMemoryArea".
inline std::string objectName(const std::string& name) { return ipcNamespacePrefix() + name; }

// The errno value that the platform interfaces report for a Win32 error, so that callers
// tell the same cases apart on both systems.
inline int errnoFromWin32(DWORD error) {
    switch (error) {
    case ERROR_SUCCESS: return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return EEXIST;
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY: return EBUSY;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_COMMITMENT_LIMIT: return ENOMEM;
    case ERROR_TIMEOUT:
    case WAIT_TIMEOUT: return ETIMEDOUT;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_HANDLE:  // also: the name belongs to an object of another type
        return EINVAL;
    default: return EIO;
    }
}

inline int lastErrno() { return errnoFromWin32(::GetLastError()); }

// Asks whoever waits for termination requests to end the program as SIGTERM does on Linux
// (termination_signals_win32.cpp); nothing when no one takes them.
void RequestEnd();

// The console's control handler (termination_signals_win32.cpp): Ctrl-C and Ctrl-Break are a
// Close request; closing the console, logging off and shutting down are a Close request too,
// and the call then holds for a few seconds so that the program can leave by itself.
BOOL ConsoleControl(DWORD type);

}  // namespace talvane::win32
