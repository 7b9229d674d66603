#pragma once
// Names of the suite's named IPC objects on Linux. Every Linux process of the suite must derive
// them alike (the Windows object's name behind the namespace prefix), or they would not meet.
// NS is the value of TALVANE_IPC_NAMESPACE followed by '.', or empty when the variable is
// unset or empty; it is read again on every call.

#include <string>

namespace talvane {

// "NS": the namespace prefix, e.g. "tv1." for TALVANE_IPC_NAMESPACE=tv1, or "".
std::string ipcNamespacePrefix();

// Name for shm_open: "/" + NS + name, e.g. "/tv1.SharedMemoryArea".
std::string shmObjectName(const std::string& name);

// Path of the same object as a file: "/dev/shm/" + NS + name (the single-instance lock file).
std::string shmFilePath(const std::string& name);

}  // namespace talvane
