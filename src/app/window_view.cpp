/*
 * HeadlessView keeps in memory what a window would show: fields and checks by id, a reference list
 * kept sorted as entries are added, and report lists by control id. Each report list holds its
 * columns and rows of texts, and rows are padded to the column count. Every read of an unknown id,
 * row or column returns an empty value instead of failing.
 */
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
    // upper_bound with a name-first comparison puts a new entry after any equal names, so
    // duplicates keep the order they were added in; "Mars" added to [Jupiter, Venus] lands between
    // the two.
    const auto at = std::upper_bound(references_.begin(), references_.end(), name,
                                     [](const std::string& n, const auto& entry) { return n < entry.first; });
    references_.insert(at, {name, number});
}

void HeadlessView::setListColumns(int id, const std::vector<ListColumn>& columns) {
    // operator[] creates the list for an unknown id; existing rows are resized to the new column
    // count, so shrinking the columns drops the texts beyond it.
    ReportList& list = lists_[id];
    list.columns = columns;
    for (auto& row : list.rows) row.resize(columns.size());
}

void HeadlessView::insertListRow(int id, int row, const std::string& text) {
    ReportList& list = lists_[id];
    // As a list control does: a position past the end appends.
    const std::size_t at = row < 0 ? list.rows.size() : std::min(static_cast<std::size_t>(row), list.rows.size());
    // At least one text, so texts[0] exists even before any columns are set.
    std::vector<std::string> texts(std::max<std::size_t>(list.columns.size(), 1));
    texts[0] = text;
    list.rows.insert(list.rows.begin() + static_cast<std::ptrdiff_t>(at), std::move(texts));
}

void HeadlessView::setListItem(int id, int row, int column, const std::string& text) {
    const auto it = lists_.find(id);
    if (it == lists_.end() || row < 0 || column < 0) return;
    auto& rows = it->second.rows;
    if (static_cast<std::size_t>(row) >= rows.size()) return;
    auto& texts = rows[static_cast<std::size_t>(row)];
    if (static_cast<std::size_t>(column) >= texts.size()) return;
    texts[static_cast<std::size_t>(column)] = text;
}

int HeadlessView::listRowCount(int id) const {
    const auto it = lists_.find(id);
    return it == lists_.end() ? 0 : static_cast<int>(it->second.rows.size());
}

std::vector<ListColumn> HeadlessView::listColumns(int id) const {
    const auto it = lists_.find(id);
    return it == lists_.end() ? std::vector<ListColumn>{} : it->second.columns;
}

std::vector<std::vector<std::string>> HeadlessView::listRows(int id) const {
    const auto it = lists_.find(id);
    return it == lists_.end() ? std::vector<std::vector<std::string>>{} : it->second.rows;
}

std::string HeadlessView::listItem(int id, int row, int column) const {
    const auto it = lists_.find(id);
    if (it == lists_.end() || row < 0 || column < 0) return {};
    const auto& rows = it->second.rows;
    if (static_cast<std::size_t>(row) >= rows.size()) return {};
    const auto& texts = rows[static_cast<std::size_t>(row)];
    return static_cast<std::size_t>(column) < texts.size() ? texts[static_cast<std::size_t>(column)] : std::string{};
}

}  // namespace talvane
