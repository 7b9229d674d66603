#pragma once
// Assertions on station log lines shared by the tests.

#include <gtest/gtest.h>

#include <algorithm>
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

}  // namespace talvane::test
