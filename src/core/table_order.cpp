// The order: sort field lists, named indexes, placing posted rows, key lookups.

#include <algorithm>
#include <utility>

#include "core/parallel.h"
#include "core/table_impl.h"

namespace morvane {

namespace table_detail {

// Splits on ';', trims each part and drops blank ones, so "Region; ;Date;" gives {"Region",
// "Date"}; the trailing ';' leaves an empty view and the loop ends.
std::vector<std::string> splitFieldNames(std::string_view names) {
    std::vector<std::string> result;
    while (!names.empty()) {
        const size_t cut = names.find(';');
        const std::string_view part = trimmed(names.substr(0, cut));
        if (!part.empty()) result.emplace_back(part);
        // The last part has no ';' after it; stopping here also keeps cut + 1 from wrapping to
        // zero, which would remove nothing and loop forever.
        if (cut == std::string_view::npos) break;
        names.remove_prefix(cut + 1);
    }
    return result;
}

}  // namespace table_detail

// A selected index name wins over the field list and brings its own descending flag; a plain field
// list is always ascending. Index names compare exactly, field names through findField. Any
// unknown name throws before the caller has changed anything.
Table::Impl::OrderKey Table::Impl::resolveKey(std::string_view fieldNames, const std::string& selected,
                                              const std::vector<IndexDef>& defs,
                                              const std::vector<FieldDef>& flds) {
    OrderKey key;
    std::vector<std::string> names;
    if (!selected.empty()) {
        const auto it =
            std::find_if(defs.begin(), defs.end(), [&](const IndexDef& def) { return def.name == selected; });
        if (it == defs.end()) throw Error("Index '" + selected + "' not found");
        names = it->fields;
        key.descending = it->descending;
    } else {
        names = splitFieldNames(fieldNames);
    }
    for (const std::string& n : names) {
        const int i = findField(flds, n);
        if (i < 0) throw Error("Field '" + n + "' not found");
        key.fields.push_back(i);
    }
    return key;
}

// rowLess breaks key ties by post sequence, so this asks for a strict order with no equal
// neighbours.
bool Table::Impl::isOrdered() const {
    const auto less = [this](int32_t a, int32_t b) { return rowLess(a, b); };
    // Rows loaded or imported whole usually arrive in order: a large order is checked by two
    // threads, a half each (the halves share the middle row).
    constexpr size_t kCheckedInHalves = size_t{1} << 16;
    if (order.size() >= kCheckedInHalves && parallel::hardwareThreads() >= 2) {
        // With 65536 rows the middle is index 32768: the first half checks [0, 32768] and the
        // second [32768, end), so the pair across the boundary is checked too.
        const auto middle = order.begin() + static_cast<ptrdiff_t>(order.size() / 2);
        bool firstHalf = true, secondHalf = true;
        parallel::both([&] { firstHalf = std::is_sorted(order.begin(), middle + 1, less); },
                       [&] { secondHalf = std::is_sorted(middle, order.end(), less); });
        return firstHalf && secondHalf;
    }
    return std::is_sorted(order.begin(), order.end(), less);
}

// Lists the live stored rows in storage order, sorting them only when there is a key and they are
// not already in order; without a key the order stays in storage order. Afterwards no posted row
// is waiting, any pending cursor row is dropped, and the range is recomputed at once.
void Table::Impl::rebuildOrder() {
    order.clear();
    order.reserve(seq.size() - deletedCount);
    for (size_t r = 0; r < seq.size(); ++r) {
        if (!deleted[r]) order.push_back(static_cast<int32_t>(r));
    }
    if (!keyFields.empty() && !isOrdered()) {
        const auto less = [this](int32_t a, int32_t b) { return rowLess(a, b); };
        std::sort(order.begin(), order.end(), less);
    }
    sortedCount = order.size();
    pendingCursorRow = -1;
    recomputeRange();
    rangeStale = false;
}

// Returns order.size() when r is not in order at all.
size_t Table::Impl::orderIndexOfRow(int32_t r, size_t hint) const {
    if (hint < order.size() && order[hint] == r) return hint;
    // Binary search is only valid when no posted rows wait in the tail; with the sequence
    // tie-break each row has exactly one place.
    if (!keyFields.empty() && sortedCount == order.size()) {
        const auto it = std::lower_bound(order.begin(), order.end(), r,
                                         [this](int32_t a, int32_t b) { return rowLess(a, b); });
        if (it != order.end() && *it == r) return static_cast<size_t>(it - order.begin());
    }
    return static_cast<size_t>(std::find(order.begin(), order.end(), r) - order.begin());
}

// A waiting tail of at most kSmallTail rows is inserted row by row at its upper bound; a longer
// one is sorted and merged. For example, 3 posted rows mean 3 inserts, while 20 mean sorting those
// 20 and one merge. Either change shifts order indexes, so the range is marked stale and
// recomputed.
void Table::Impl::settle() {
    if (sortedCount != order.size()) {
        const auto less = [this](int32_t a, int32_t b) { return rowLess(a, b); };
        if (order.size() - sortedCount <= kSmallTail) {
            const std::vector<int32_t> tail(order.begin() + static_cast<ptrdiff_t>(sortedCount), order.end());
            order.resize(sortedCount);
            for (const int32_t r : tail)
                order.insert(std::upper_bound(order.begin(), order.end(), r, less), r);
        } else {
            const auto middle = order.begin() + static_cast<ptrdiff_t>(sortedCount);
            std::sort(middle, order.end(), less);
            std::inplace_merge(order.begin(), middle, order.end(), less);
        }
        sortedCount = order.size();
        rangeStale = true;
    }
    if (rangeStale) {
        recomputeRange();
        rangeStale = false;
    }
    if (pendingCursorRow >= 0) {
        const int32_t r = pendingCursorRow;
        pendingCursorRow = -1;
        // The hint is checked before use; a row outside the range or the filter gives -1, and
        // placeCursor then keeps the old position within bounds.
        placeCursor(posOfOrderIndex(orderIndexOfRow(r, pendingCursorHint)));
    }
}

void Table::Impl::applyKey(OrderKey key) {
    // The current stored row is taken before the key changes, so that the rebuilt order can put
    // the cursor back on the same row.
    const int32_t row = currentRow();
    keyFields = std::move(key.fields);
    descending = key.descending;
    // The range mode is chosen again for the new key before rebuildOrder recomputes the range.
    if (rangeActive) chooseRangeMode();
    rebuildOrder();
    placeCursor(row >= 0 ? posOfOrderIndex(orderIndexOfRow(row)) : -1);
}

// ---------------------------------------------------------------------------------------------

void Table::setIndexFieldNames(std::string_view names) {
    // While closed the names are only stored, not checked against the fields; the field list and
    // the index name exclude each other.
    if (!d->active) {
        d->indexFieldNames = std::string(names);
        d->indexName.clear();
        return;
    }
    // The key is resolved first, so a bad name throws before any state changes. Settling then
    // places the rows that are still waiting before the reorder.
    Impl::OrderKey key = Impl::resolveKey(names, {}, d->indexDefs, d->fields);
    d->checkBrowseMode();
    d->settle();
    d->indexFieldNames = std::string(names);
    d->indexName.clear();
    d->applyKey(std::move(key));
    d->notify(Change::Reset, d->pos);
}

const std::string& Table::indexFieldNames() const {
    return d->indexFieldNames;
}

const std::vector<IndexDef>& Table::indexDefs() const {
    return d->indexDefs;
}

// The name must be non-empty and unique, and the entries must yield at least one field. While the
// table is closed the field names are not checked.
void Table::addIndex(IndexDef def) {
    if (def.name.empty()) throw Error("Index name missing");
    for (const IndexDef& existing : d->indexDefs) {
        if (existing.name == def.name) throw Error("Duplicate index name '" + def.name + "'");
    }
    // Entries may themselves be lists such as "Region;Date".
    std::vector<std::string> names;
    for (const std::string& entry : def.fields) {
        for (std::string& n : splitFieldNames(entry)) names.push_back(std::move(n));
    }
    if (names.empty()) throw Error("Index '" + def.name + "' has no fields");
    if (d->active) {
        for (const std::string& n : names) requireField(n);
    }
    def.fields = std::move(names);
    d->indexDefs.push_back(std::move(def));
}

void Table::setIndexName(std::string_view name) {
    const std::string selected(name);
    // Selecting an index clears the field list; selecting "" goes back to the current field list.
    const std::string fieldNames = selected.empty() ? d->indexFieldNames : std::string();
    if (!selected.empty() && std::none_of(d->indexDefs.begin(), d->indexDefs.end(),
                                          [&](const IndexDef& def) { return def.name == selected; })) {
        throw Error("Index '" + selected + "' not found");
    }
    if (!d->active) {
        d->indexName = selected;
        d->indexFieldNames = fieldNames;
        return;
    }
    Impl::OrderKey key = Impl::resolveKey(fieldNames, selected, d->indexDefs, d->fields);
    d->checkBrowseMode();
    d->settle();
    d->indexName = selected;
    d->indexFieldNames = fieldNames;
    d->applyKey(std::move(key));
    d->notify(Change::Reset, d->pos);
}

const std::string& Table::indexName() const {
    return d->indexName;
}

const std::vector<int>& Table::orderFields() const {
    return d->keyFields;
}

// The cursor moves only on a match; otherwise it stays where it was.
bool Table::findKey(std::span<const Value> keys) {
    d->requireActive();
    d->checkBrowseMode();
    d->settle();
    // Empty keys find nothing, but only after the checks and the settle above.
    if (keys.empty()) return false;
    const int n = d->count();
    // Keys are converted to their fields' types, so compareToValue meets the alternative it
    // expects.
    std::vector<Value> converted(keys.size());
    if (!d->keyFields.empty()) {
        if (keys.size() > d->keyFields.size()) throw Error("Too many key values");
        for (size_t i = 0; i < keys.size(); ++i) {
            const size_t f = static_cast<size_t>(d->keyFields[i]);
            converted[i] = convertValue(keys[i], d->types[f], d->sizes[f]);
        }
        const std::span<const Value> k(converted);
        // The search finds the first visible position whose leading key fields are not below the
        // keys. Visible positions follow the order, so a partial key works: with key Region;Date,
        // {"North"} finds the first North row.
        int first = 0;
        int last = n;
        while (first < last) {
            const int mid = first + (last - first) / 2;
            if (d->compareKeyToValues(d->rowAtPos(mid), k) < 0) {
                first = mid + 1;
            } else {
                last = mid;
            }
        }
        if (first >= n || d->compareKeyToValues(d->rowAtPos(first), k) != 0) return false;
        d->moveCursor(first, false, false);
        return true;
    }
    // Without an order the leading fields of the table are the key.
    if (keys.size() > d->fields.size()) throw Error("Too many key values");
    for (size_t i = 0; i < keys.size(); ++i) converted[i] = convertValue(keys[i], d->types[i], d->sizes[i]);
    for (int p = 0; p < n; ++p) {
        const int32_t r = d->rowAtPos(p);
        bool match = true;
        for (size_t i = 0; i < converted.size() && match; ++i)
            match = d->compareToValue(i, r, converted[i]) == 0;
        if (match) {
            d->moveCursor(p, false, false);
            return true;
        }
    }
    return false;
}

// Forwards to the span overload.
bool Table::findKey(std::initializer_list<Value> keys) {
    return findKey(std::span<const Value>(keys.begin(), keys.size()));
}

}  // namespace morvane
