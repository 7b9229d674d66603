/*
 * Linux path rules: one character, '/', both joins a directory to a name and is the only one that
 * breaks a name out of its directory.
 */
#include "platform/paths.h"

namespace talvane {

char pathSeparator() { return '/'; }

std::string_view fileNameBreakingCharacters() { return "/"; }

}  // namespace talvane
