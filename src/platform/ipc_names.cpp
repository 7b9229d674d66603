#include "platform/ipc_names.h"

#include <cstdlib>

namespace talvane {

std::string ipcNamespacePrefix() {
    const char* ns = std::getenv("TALVANE_IPC_NAMESPACE");
    if (ns == nullptr || *ns == '\0') return {};
    std::string prefix(ns);
    prefix += '.';
    return prefix;
}

namespace {

// Appending (rather than "literal" + string) keeps g++ 12 free of a false -Wrestrict at -O3.
std::string prefixed(const char* head, const std::string& name) {
    std::string out(head);
    out += ipcNamespacePrefix();
    out += name;
    return out;
}

}  // namespace

std::string shmObjectName(const std::string& name) { return prefixed("/", name); }

std::string shmFilePath(const std::string& name) { return prefixed("/dev/shm/", name); }

}  // namespace talvane
