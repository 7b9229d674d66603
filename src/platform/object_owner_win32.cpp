// Windows' named objects have no file whose owner could be named: an object that this
// account may not open shows as access denied instead.

#include "platform/object_owner.h"

namespace talvane {

std::optional<std::string> foreignOwner(const std::string&) { return std::nullopt; }

}  // namespace talvane
