#pragma once
// Who owns a named object's file, for telling the operator why it cannot be used: an object
// left behind by another account (a run as root before the service account ran, say) stops
// this one until it is removed.

#include <optional>
#include <string>

namespace talvane {

// The owner's user name (or "uid N" when it has none) when the file exists and belongs to a
// user other than this process's effective user; nothing otherwise.
std::optional<std::string> foreignOwner(const std::string& path);

// One line for the operator on the named object `name` (as given to the IPC layer, without
// namespace) that could not be opened or created with `error`: `what` it is ("Talvane's
// event"), where it is (its file on Linux), why (the other user it belongs to, else the
// error) and what to do about it (`program`: who is to be run as that user), e.g.
//   Talvane's event /dev/shm/EventTalvane belongs to user nobody: remove it if a run as that
//   user left it behind, or run Talvane as nobody
std::string namedObjectProblem(const std::string& what, const std::string& name, int error,
                               const std::string& program);

}  // namespace talvane
