// Windows' named objects have no file whose owner could be named: an object that this
// account may not open shows as access denied instead.

#include "platform/object_owner.h"

#include <cstring>

#include "platform/win32_support.h"

namespace talvane {

std::optional<std::string> foreignOwner(const std::string&) { return std::nullopt; }

std::string namedObjectProblem(const std::string& what, const std::string& name, int error,
                               const std::string& program) {
    const std::string why = what + " \"" + win32::objectName(name) + "\" cannot be used: " + std::strerror(error);
    // Another account's object of that name, or one of another kind: it goes away only with
    // the programs that hold it.
    if (error == EACCES) return why + ": end the program of another user that holds it, or run " + program + " as that user";
    return why;
}

}  // namespace talvane
