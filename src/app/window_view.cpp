#include "app/window_view.h"

#include <algorithm>

namespace talvane {

std::string HeadlessView::fieldText(int id) const {
    const auto it = fields_.find(id);
    return it == fields_.end() ? std::string{} : it->second;
}

void HeadlessView::setChecked(int id, bool checked) {
    if (checked)
        checked_.insert(id);
    else
        checked_.erase(id);
}

void HeadlessView::addReferenceBody(const std::string& name, int number) {
    const auto at = std::upper_bound(references_.begin(), references_.end(), name,
                                     [](const std::string& n, const auto& entry) { return n < entry.first; });
    references_.insert(at, {name, number});
}

}  // namespace talvane
