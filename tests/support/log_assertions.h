#pragma once
// Assertions on station log lines and program output shared by the tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace talvane::test {

// `lines` holds `expected` as a subsequence, in order.
inline ::testing::AssertionResult ContainsInOrder(const std::vector<std::string>& lines,
                                                  const std::vector<std::string>& expected) {
    auto it = lines.begin();
    for (const std::string& want : expected) {
        it = std::find(it, lines.end(), want);
        if (it == lines.end()) {
            std::string all;
            for (const std::string& l : lines) all += "\n  " + l;
            return ::testing::AssertionFailure() << "missing (in order): \"" << want << "\" in" << all;
        }
        ++it;
    }
    return ::testing::AssertionSuccess();
}

// How many times `what` occurs in `text` (without overlaps).
inline std::size_t Occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

}  // namespace talvane::test
