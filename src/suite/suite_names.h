#pragma once
// The names by which the suite's processes find each other: the named objects they share and
// the process names of the message area. Peers are built elsewhere and know these texts, so
// they are stated here once and used everywhere else by these constants.

#include <array>

namespace talvane::suite {

inline constexpr const char* kMessageAreaName = "SharedMemoryArea";
inline constexpr const char* kMessageAreaMutexName = "SharedMemoryMutex";
// Each process's wake-up event, by process number (0 to 4).
inline constexpr std::array<const char*, 5> kEventNames = {"EventDirvo", "EventImvex", "EventTalvane", "EventParlo",
                                                            "EventSifra"};
inline constexpr const char* kDebugAreaName = "TalvaneDebug";
inline constexpr const char* kSingleInstanceName = "Talvane_SingleInstanceChecker";
// By process number; "All" and "None" are names only (no queue).
inline constexpr std::array<const char*, 7> kProcessNames = {"Dirvo", "Imvex", "Talvane", "Parlo",
                                                             "Sifra", "All",   "None"};

}  // namespace talvane::suite
