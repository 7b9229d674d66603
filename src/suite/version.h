#pragma once
// The program's name and version texts.

#include <string>

namespace talvane {

const char* ProgramName();  // "Talvane"
std::string VersionText();  // "v1.63  12/8/14"
int VersionNumber();  // 163, answered to the state query

}  // namespace talvane
