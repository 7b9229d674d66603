// The WindowView contract on the headless view, which --headless and the core's tests use.

#include "support/window_view_contract.h"

namespace talvane {
namespace {

struct HeadlessSubject {
    WindowView& view() { return headless; }
    std::string caption() { return headless.caption(); }
    std::vector<std::pair<std::string, int>> references() { return headless.referenceList(); }
    std::string listItem(int id, int row, int column) { return headless.listItem(id, row, column); }

    HeadlessView headless;
};

INSTANTIATE_TYPED_TEST_SUITE_P(HeadlessViewContract, WindowViewContract, HeadlessSubject);

}  // namespace
}  // namespace talvane
