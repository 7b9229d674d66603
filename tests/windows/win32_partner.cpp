// The other process of the Windows cross-process tests. Commands (names without namespace;
// the namespace comes from the inherited TALVANE_IPC_NAMESPACE):
//   hold-mutex NAME READY exit|hang    locks the named mutex, signals READY, then ends
//                                      without releasing it, or waits to be killed
//   instance NAME                      exit 0 when the single-instance lock was had, 1 when
//                                      another holder has it, 2 on another failure
//   hold-instance NAME READY           takes the single-instance lock, signals READY, waits
//   write NAME TEXT                    writes TEXT (with its NUL) at the start of the existing
//                                      shared memory NAME; exit 1 when it cannot be opened
//   set-event NAME                     sets the named event once
//   working-set PID                    prints the minimum and maximum working-set sizes of
//                                      process PID, as another process reads them
#include "platform/named_mutex.h"
#include "platform/shared_memory.h"
#include "platform/single_instance.h"
#include "platform/win32_support.h"
#include "platform/named_event.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void signalReady(const std::string& name) {
    const HANDLE h = ::OpenEventA(EVENT_MODIFY_STATE, FALSE, talvane::win32::objectName(name).c_str());
    if (h != nullptr) ::SetEvent(h);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace talvane;
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "hold-mutex" && argc == 5) {
        NamedMutex mutex = NamedMutex::open(argv[2]);
        if (!NamedMutex::held(mutex.lock())) return 3;
        signalReady(argv[3]);
        if (std::strcmp(argv[4], "hang") == 0) ::Sleep(INFINITE);
        ::ExitProcess(0);  // no unlock, no destructors: the mutex is abandoned
    }
    if (command == "instance" && argc == 3) {
        SingleInstanceLock lock;
        if (lock.acquire(argv[2])) return 0;
        return lock.error() == EWOULDBLOCK ? 1 : 2;
    }
    if (command == "hold-instance" && argc == 4) {
        SingleInstanceLock lock;
        if (!lock.acquire(argv[2])) return 3;
        signalReady(argv[3]);
        ::Sleep(INFINITE);
    }
    if (command == "write" && argc == 4) {
        NamedSharedMemory memory = NamedSharedMemory::openExisting(argv[2], true);
        const std::size_t n = std::strlen(argv[3]) + 1;
        if (!memory.valid() || memory.size() < n) return 1;
        std::memcpy(memory.data(), argv[3], n);
        return 0;
    }
    if (command == "set-event" && argc == 3) {
        NamedEvent event = NamedEvent::open(argv[2]);
        return event.valid() && event.set() ? 0 : 1;
    }
    if (command == "working-set" && argc == 3) {
        const HANDLE process =
            ::OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)));
        if (process == nullptr) return 1;
        SIZE_T minimum = 0;
        SIZE_T maximum = 0;
        const BOOL read = ::GetProcessWorkingSetSize(process, &minimum, &maximum);
        ::CloseHandle(process);
        if (!read) return 1;
        std::printf("%zu %zu\n", static_cast<std::size_t>(minimum), static_cast<std::size_t>(maximum));
        return 0;
    }
    return 64;
}
