// The WindowView contract on the headless view, which --headless and the core's tests use.

#include "support/window_view_contract.h"

namespace talvane {
namespace {

struct HeadlessSubject {
    WindowView& view() { return headless; }
    std::string caption() { return headless.caption(); }
    std::vector<std::pair<std::string, int>> references() { return headless.referenceList(); }
    std::string listItem(int id, int row, int column) { return headless.listItem(id, row, column); }
    // The headless view keeps the status itself: a row is its field, its colour its phase's.
    std::pair<std::string, MechanismPhase> statusRow(const std::string& key) {
        for (const StatusField& f : StatusFields(headless.status())) {
            if (f.key != key) continue;
            const bool coloured = f.phase == MechanismPhase::InTransition || f.phase == MechanismPhase::Failed;
            return {f.value, coloured ? f.phase : MechanismPhase::Unknown};
        }
        return {"(no row)", MechanismPhase::Unknown};
    }

    HeadlessView headless;
};

INSTANTIATE_TYPED_TEST_SUITE_P(HeadlessViewContract, WindowViewContract, HeadlessSubject);

}  // namespace
}  // namespace talvane
