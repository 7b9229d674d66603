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

}  // namespace talvane
