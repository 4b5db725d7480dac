// The cursor, the row buffer of inserts and edits, and the master-detail range.

#include <algorithm>
#include <utility>

#include "core/table_impl.h"

namespace morvane {

// The filter itself stays active. Only its list is emptied, so callers recompute it.
void Table::Impl::clearRange() {
    rangeActive = false;
    rangeByBounds = false;
    rangeFields.clear();
    rangeValues.clear();
    boundKeys.clear();
    filtered.clear();
    lo = hi = 0;
}

// Chooses bounds mode only when the range fields are exactly the first k key fields, in any order,
// and reorders the values to key order. For example, keys (a, b, c) with a range on (b, a) use
// bounds, while a range on (a, c) falls back to a per-row scan because b is missing.
void Table::Impl::chooseRangeMode() {
    rangeByBounds = false;
    boundKeys.clear();
    const size_t k = rangeFields.size();
    if (k == 0 || keyFields.size() < k) return;
    std::vector<Value> keys(k);
    for (size_t i = 0; i < k; ++i) {
        const auto it = std::find(rangeFields.begin(), rangeFields.end(), keyFields[i]);
        if (it == rangeFields.end()) return;
        keys[i] = rangeValues[static_cast<size_t>(it - rangeFields.begin())];
    }
    boundKeys = std::move(keys);
    rangeByBounds = true;
}

// In bounds mode, two binary searches over the key-sorted order find the block of rows equal to
// the bound keys, and lo and hi record that block. When a list is kept, filtered holds indices
// into order, not row numbers, for the rows that pass the scanned range and the filter.
void Table::Impl::recomputeRange() {
    if (!rangeActive && !filterActive) return;
    size_t from = 0;
    size_t to = order.size();
    if (rangeActive && rangeByBounds) {
        const std::span<const Value> keys(boundKeys);
        const auto first = std::partition_point(
            order.begin(), order.end(), [&](int32_t r) { return compareKeyToValues(r, keys) < 0; });
        const auto last = std::partition_point(
            first, order.end(), [&](int32_t r) { return compareKeyToValues(r, keys) <= 0; });
        lo = from = static_cast<size_t>(first - order.begin());
        hi = to = static_cast<size_t>(last - order.begin());
    }
    if (!listed()) return;
    const bool checkRange = rangeActive && !rangeByBounds;
    filtered.clear();
    for (size_t i = from; i < to; ++i) {
        const int32_t r = order[i];
        if (checkRange && !inRange(r)) continue;
        if (filterActive && !passesFilter(r)) continue;
        filtered.push_back(static_cast<int32_t>(i));
    }
}

void Table::Impl::placeCursor(int p) {
    const int n = count();
    if (n == 0) {
        pos = -1;
        bof = eof = true;
        return;
    }
    // A negative p keeps the current position, clamped into the rows that remain.
    pos = p >= 0 ? p : std::clamp(pos, 0, n - 1);
    bof = eof = false;
}

void Table::Impl::moveCursor(int p, bool atBof, bool atEof) {
    const int old = pos;
    pos = p;
    bof = atBof;
    eof = atEof;
    // The flags are always updated, but a notification is sent only when the position changes.
    if (pos != old) notify(Change::CursorMoved, pos);
}

void Table::Impl::cancel() {
    if (!editing()) return;
    buffer.clear();
    modified = false;
    editRow = -1;
    state = State::Browse;
}

void Table::Impl::checkBrowseMode() {
    if (!editing()) return;
    if (modified) {
        post();
    } else {
        cancel();
    }
}

void Table::Impl::startInsert(bool atEnd) {
    requireActive();
    checkBrowseMode();
    // Only an unordered table needs the cursor to place the new row.
    if (keyFields.empty()) {
        settle();
        if (atEnd || count() == 0) {
            // In bounds mode, hi is the end of the visible range, so an appended row lands right
            // after the rows of the current range. Keyed tables skip this, because post() places
            // rows by key.
            insertOrderIndex = (rangeActive && rangeByBounds) ? hi : order.size();
        } else {
            insertOrderIndex = orderIndexOfPos(pos) + 1;
        }
    }
    appending = atEnd;
    buffer.assign(fields.size(), Value{});
    modified = false;
    state = State::Insert;
}

void Table::Impl::post() {
    // When not editing, post only checks that the table is active.
    if (!editing()) {
        requireActive();
        return;
    }
    // While views are suspended, settle is skipped and rows may be placed out of order.
    const bool deferring = suspended > 0;
    if (!deferring) settle();
    const int oldPos = pos;
    int32_t r = 0;
    if (state == State::Insert) {
        // A new row takes the next storage index, which is seq.size() before pushNullRow.
        r = static_cast<int32_t>(seq.size());
        pushNullRow();
    } else {
        r = editRow;
    }
    for (size_t f = 0; f < fields.size(); ++f) storeCell(f, static_cast<size_t>(r), std::move(buffer[f]));
    // Every post gives the row a fresh sequence number, and edits get one too.
    seq[static_cast<size_t>(r)] = nextSeq++;

    // Where the row lands in order, so that settle() finds it without a search.
    size_t placedAt = editOrderIndex;
    if (keyFields.empty()) {
        if (state == State::Insert) {
            // Unordered edits keep their place in the order, and inserts are clamped to the
            // order's current size.
            const size_t oi = appending ? order.size() : std::min(insertOrderIndex, order.size());
            order.insert(order.begin() + static_cast<ptrdiff_t>(oi), r);
            placedAt = oi;
        }
        sortedCount = order.size();
    } else {
        if (state == State::Edit) {
            order.erase(order.begin() + static_cast<ptrdiff_t>(editOrderIndex));
            // The sorted prefix shrinks only when the removed entry lay inside it.
            if (editOrderIndex < sortedCount) --sortedCount;
        }
        const bool atEnd = order.empty() || !rowLess(r, order.back());
        if (deferring || atEnd) {
            // While views are suspended, rows out of place wait at the end for settle().
            const bool stillSorted = sortedCount == order.size() && atEnd;
            order.push_back(r);
            placedAt = order.size() - 1;
            if (stillSorted) sortedCount = order.size();
        } else {
            const auto less = [this](int32_t a, int32_t b) { return rowLess(a, b); };
            // upper_bound puts the row after any equal keys: for keys 1, 3, 3, 7, a new 3 goes at
            // index 3.
            const auto at = order.insert(std::upper_bound(order.begin(), order.end(), r, less), r);
            placedAt = static_cast<size_t>(at - order.begin());
            sortedCount = order.size();
        }
    }

    buffer.clear();
    modified = false;
    editRow = -1;
    state = State::Browse;
    rangeStale = true;
    // Lets settle() find the posted row at placedAt without a search.
    pendingCursorRow = r;
    pendingCursorHint = placedAt;
    if (deferring) {
        changedWhileSuspended = true;
        return;
    }
    settle();
    notify(Change::RowChanged, pos);
    if (pos != oldPos) notify(Change::CursorMoved, pos);
}

void Table::Impl::deleteCurrent() {
    requireActive();
    // Deleting while inserting only discards the unsaved row.
    if (state == State::Insert) {
        cancel();
        return;
    }
    cancel();
    settle();
    const int n = count();
    // Throws when no row is visible.
    if (n == 0 || pos < 0) throw Error(kEmpty);
    const size_t oi = orderIndexOfPos(pos);
    const int32_t r = order[oi];
    order.erase(order.begin() + static_cast<ptrdiff_t>(oi));
    sortedCount = order.size();
    deleted[static_cast<size_t>(r)] = true;
    ++deletedCount;
    for (size_t f = 0; f < columns.size(); ++f) {
        columns[f].null[static_cast<size_t>(r)] = true;
        if (kinds[f] == Kind::Text) std::string().swap(columns[f].text[static_cast<size_t>(r)]);
    }
    const int deletedPos = pos;
    recomputeRange();
    const int left = count();
    if (left == 0) {
        pos = -1;
        bof = eof = true;
    } else if (deletedPos >= left) {
        pos = left - 1;
        bof = false;
        eof = true;
    } else {
        bof = eof = false;
    }
    dropDeletedRows();
    notify(Change::RowChanged, deletedPos);
}

// ---------------------------------------------------------------------------------------------

int Table::rowCount() const {
    // An inactive table reports no rows; every accessor settles pending work before it reads.
    if (!d->active) return 0;
    d->settle();
    return d->count();
}

int Table::position() const {
    if (!d->active) return -1;
    d->settle();
    return d->pos;
}

bool Table::eof() const {
    if (!d->active) return true;
    d->settle();
    return d->eof;
}

bool Table::bof() const {
    if (!d->active) return true;
    d->settle();
    return d->bof;
}

void Table::first() {
    d->requireActive();
    d->checkBrowseMode();
    d->settle();
    const int n = d->count();
    d->moveCursor(n > 0 ? 0 : -1, true, n == 0);
}

void Table::last() {
    d->requireActive();
    d->checkBrowseMode();
    d->settle();
    const int n = d->count();
    // eof is set even when the table has rows.
    d->moveCursor(n - 1, n == 0, true);
}

void Table::next() {
    d->requireActive();
    d->checkBrowseMode();
    d->settle();
    const int n = d->count();
    if (n == 0) {
        d->moveCursor(-1, true, true);
    } else if (d->pos < n - 1) {
        d->moveCursor(d->pos + 1, false, false);
    } else {
        // At the last row, next keeps the position and sets eof.
        d->moveCursor(d->pos, false, true);
    }
}

void Table::prior() {
    d->requireActive();
    d->checkBrowseMode();
    d->settle();
    const int n = d->count();
    if (n == 0) {
        d->moveCursor(-1, true, true);
    } else if (d->pos > 0) {
        d->moveCursor(d->pos - 1, false, false);
    } else {
        d->moveCursor(d->pos, true, false);
    }
}

void Table::moveTo(int position) {
    d->requireActive();
    d->checkBrowseMode();
    d->settle();
    const int n = d->count();
    // An empty table is left untouched, and positions out of bounds are clamped.
    if (n == 0) return;
    d->moveCursor(std::clamp(position, 0, n - 1), false, false);
}

void Table::insert() {
    d->startInsert(false);
}

void Table::append() {
    d->startInsert(true);
}

void Table::edit() {
    d->requireActive();
    if (d->editing()) return;
    d->settle();
    // With no rows, edit starts an insert instead.
    if (d->count() == 0) {
        d->startInsert(false);
        return;
    }
    d->editRow = d->rowAtPos(d->pos);
    d->editOrderIndex = d->orderIndexOfPos(d->pos);
    d->buffer.assign(d->fields.size(), Value{});
    for (size_t f = 0; f < d->fields.size(); ++f)
        d->readCell(f, static_cast<size_t>(d->editRow), d->buffer[f]);
    d->modified = false;
    d->state = State::Edit;
}

void Table::post() {
    d->post();
}

void Table::cancel() {
    d->cancel();
}

void Table::appendRecord(std::span<const Value> values) {
    // With fewer values than fields, the remaining fields stay null.
    if (values.size() > d->fields.size()) throw Error("Too many values for the fields");
    append();
    try {
        for (size_t f = 0; f < values.size(); ++f) {
            d->buffer[f] = convertValue(values[f], d->types[f], d->sizes[f]);
        }
    } catch (...) {
        // A failed conversion discards the pending insert before rethrowing.
        d->cancel();
        throw;
    }
    d->modified = true;
    d->post();
}

void Table::appendRecord(std::initializer_list<Value> values) {
    appendRecord(std::span<const Value>(values.begin(), values.size()));
}

void Table::deleteRow() {
    d->deleteCurrent();
}

void Table::setRange(std::vector<std::string> fields, std::vector<Value> values) {
    d->requireActive();
    if (fields.empty() || fields.size() != values.size()) throw Error("A range needs one value per field");
    std::vector<int> indices;
    std::vector<Value> converted;
    // Every field is resolved and every value converted before any state changes, so a bad name or
    // value keeps the previous range.
    for (size_t i = 0; i < fields.size(); ++i) {
        const int f = requireField(fields[i]);
        indices.push_back(f);
        converted.push_back(
            convertValue(values[i], d->types[static_cast<size_t>(f)], d->sizes[static_cast<size_t>(f)]));
    }
    d->checkBrowseMode();
    d->settle();
    d->rangeActive = true;
    d->rangeFields = std::move(indices);
    d->rangeValues = std::move(converted);
    d->chooseRangeMode();
    d->recomputeRange();
    const int n = d->count();
    d->pos = n > 0 ? 0 : -1;
    d->bof = true;
    d->eof = n == 0;
    d->notify(Change::Reset, d->pos);
}

void Table::cancelRange() {
    if (!d->rangeActive) return;
    // On an inactive table the range is only cleared.
    if (!d->active) {
        d->clearRange();
        return;
    }
    d->checkBrowseMode();
    d->settle();
    const int32_t row = d->currentRow();
    const size_t oi = row >= 0 ? d->orderIndexOfPos(d->pos) : 0;
    d->clearRange();
    d->recomputeRange();  // the filter's list, now over every row
    // Stays on the same order entry if it is still visible; otherwise the cursor goes to position
    // 0.
    const int p = row >= 0 ? d->posOfOrderIndex(oi) : -1;
    d->placeCursor(p >= 0 ? p : 0);
    d->notify(Change::Reset, d->pos);
}

void Table::setFilter(RowFilter filter) {
    // On an inactive table the filter is only stored; no list is built.
    if (!d->active) {
        d->filter = std::move(filter);
        d->filterActive = static_cast<bool>(d->filter);
        d->filtered.clear();
        return;
    }
    d->checkBrowseMode();
    d->settle();
    const int32_t row = d->currentRow();
    const size_t oi = row >= 0 ? d->orderIndexOfPos(d->pos) : 0;
    d->filter = std::move(filter);
    d->filterActive = static_cast<bool>(d->filter);
    // Drops a stale list when neither range nor filter needs one.
    if (!d->listed()) d->filtered.clear();
    d->recomputeRange();
    const int p = row >= 0 ? d->posOfOrderIndex(oi) : -1;
    d->placeCursor(p >= 0 ? p : 0);
    d->notify(Change::Reset, d->pos);
}

bool Table::isFiltered() const {
    return d->filterActive;
}

void Table::Impl::dropFilter() {
    filter = nullptr;
    filterActive = false;
    if (!listed()) filtered.clear();
}

Value Table::Row::value(int field) const {
    // checkField validates the index before the cell is read.
    m_table->checkField(field);
    Value out;
    m_table->readCell(static_cast<size_t>(field), static_cast<size_t>(m_row), out);
    return out;
}

bool Table::Row::isNull(int field) const {
    m_table->checkField(field);
    return m_table->columns[static_cast<size_t>(field)].null[static_cast<size_t>(m_row)];
}

}  // namespace morvane
