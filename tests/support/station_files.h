#pragma once
// Station directories for tests: an example control file copied from examples/.

#include <filesystem>
#include <string>

namespace talvane::test {

// The two-position station without a pointing head: the example with the fewest devices.
inline constexpr const char* kPlainStation = "nordal-two-position";

inline std::string exampleControlFile(const std::string& example = kPlainStation) {
    return std::string(TALVANE_SOURCE_DIR) + "/examples/" + example + "/TalvaneControlFile.txt";
}

inline void copyExampleControlFile(const std::string& directory, const std::string& example = kPlainStation) {
    std::filesystem::copy_file(exampleControlFile(example), directory + "/TalvaneControlFile.txt",
                               std::filesystem::copy_options::overwrite_existing);
}

}  // namespace talvane::test
