// Windows takes '/' as a separator too, and "x:y" in a name is a drive or an alternate data
// stream of the file x.

#include "platform/paths.h"

namespace talvane {

char pathSeparator() { return '\\'; }

std::string_view fileNameBreakingCharacters() { return "\\/:"; }

}  // namespace talvane
