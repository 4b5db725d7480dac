#pragma once

// Private to the table's own sources (table*.cpp): the state behind Table and the helpers these
// files share. Storage (columns, values, null flags) lives in table_storage.cpp, the order and
// indexes in table_order.cpp, the cursor, editing and master-detail range in table_cursor.cpp,
// bulk appends in table_bulk.cpp, views in table.cpp.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/table.h"

namespace morvane::table_detail {

enum class Kind { I32, I64, Real, Text };

inline constexpr const char* kNotEditing = "Dataset not in edit or insert mode";
inline constexpr const char* kClosed = "Cannot perform this operation on a closed dataset";
inline constexpr const char* kOpen = "Cannot perform this operation on an open dataset";
inline constexpr const char* kEmpty = "Cannot perform this operation on an empty dataset";
inline constexpr const char* kOutOfRange = "Value out of range";

// Posted rows waiting for their place are merged one by one up to this many, else sorted at once.
inline constexpr size_t kSmallTail = 8;
// Deleted rows stay in storage until there are at least this many and they make up half of it.
inline constexpr size_t kCompactThreshold = 4096;

/// Calls `op` with the vector that stores a column's cells of `kind` (the column's null flags
/// are left to the caller).
template <class Column, class Op>
void withCells(Column& c, Kind kind, Op&& op) {
    switch (kind) {
        case Kind::I32:
            op(c.i32);
            break;
        case Kind::I64:
            op(c.i64);
            break;
        case Kind::Real:
            op(c.real);
            break;
        case Kind::Text:
            op(c.text);
            break;
    }
}

/// Gives the `count` stored rows from `to` on row `from`'s cell and null state in column c.
template <class Column>
void repeatCells(Column& c, Kind kind, size_t from, size_t to, size_t count) {
    const auto copy = [&](auto& cells) {
        std::fill_n(cells.begin() + static_cast<ptrdiff_t>(to), count, cells[from]);
    };
    withCells(c, kind, copy);
    copy(c.null);
}

Kind kindOf(FieldType type);
std::string_view trimmed(std::string_view s);
/// -1 when there is no such field (names compare case-insensitively).
int findField(const std::vector<FieldDef>& fields, std::string_view name);
/// "Region;Date" -> {"Region", "Date"}; blank entries are skipped.
std::vector<std::string> splitFieldNames(std::string_view names);
/// Throws Error on a missing or duplicate field name.
void validateFields(const std::vector<FieldDef>& fields);
std::string integerText(int64_t v);
std::string realText(double v, std::chars_format format);
std::string realText(double v);
std::string invalidInteger(std::string_view text);
std::string invalidFloat(std::string_view text);
std::optional<int64_t> parseInteger(std::string_view s);
std::optional<double> parseReal(std::string_view s);
// Nearest integer with halves to the even neighbour, independent of the FPU rounding mode.
int64_t roundToEven(double v);
// The value as stored in a field of the given type: int64 for integers, double for reals and
// dates, text for strings, monostate for null. An empty text stands for null.
Value convertValue(const Value& v, FieldType type, int size);

inline int compareReals(double x, double y) {
    if (x < y) return -1;
    if (x > y) return 1;
    if (x == y) return 0;
    // NaN sorts after every number so that the order stays a strict weak ordering.
    return static_cast<int>(std::isnan(x)) - static_cast<int>(std::isnan(y));
}

template <class T>
int compareScalars(T a, T b) {
    return (a > b) - (a < b);
}

template <class T, class A>
void dropDeleted(std::vector<T, A>& values, const std::vector<bool>& deleted) {
    if (values.empty()) return;
    size_t w = 0;
    for (size_t r = 0; r < deleted.size(); ++r) {
        if (deleted[r]) continue;
        if (w != r) values[w] = std::move(values[r]);
        ++w;
    }
    values.resize(w);
}

}  // namespace morvane::table_detail

namespace morvane {

using namespace table_detail;

struct Table::Views {
    std::vector<std::pair<int, Listener>> listeners;
    int nextId = 1;
};

struct Table::Impl {
    explicit Impl(std::string n) : name(std::move(n)) {}

    struct OrderKey {
        std::vector<int> fields;
        bool descending = false;
    };

    std::string name;
    std::vector<FieldDef> fields;
    bool active = false;
    State state = State::Inactive;

    // Storage, one entry per stored row; the type of each column is fixed while open.
    std::vector<Column> columns;
    std::vector<Kind> kinds;
    std::vector<FieldType> types;
    std::vector<int> sizes;
    std::vector<uint64_t> seq;  // post sequence: breaks ties between equal keys
    std::vector<bool> deleted;
    size_t deletedCount = 0;
    uint64_t nextSeq = 0;

    // Order settings and the active order.
    std::string indexFieldNames;
    std::string indexName;
    std::vector<IndexDef> indexDefs;
    std::vector<int> keyFields;
    bool descending = false;
    std::vector<int32_t> order;  // live stored rows in the current order
    size_t sortedCount = 0;      // order[sortedCount..] are posted rows still waiting for their place
    int32_t pendingCursorRow = -1;
    // Where post() put pendingCursorRow in order; checked before use, as later changes may move it.
    size_t pendingCursorHint = 0;
    bool rangeStale = false;

    // Master-detail range.
    bool rangeActive = false;
    std::vector<int> rangeFields;
    std::vector<Value> rangeValues;
    bool rangeByBounds = false;
    std::vector<Value> boundKeys;  // range values in key field order
    size_t lo = 0;
    size_t hi = 0;
    std::vector<int32_t> filtered;  // indices into order: the visible rows when listed()

    // Row filter.
    RowFilter filter;
    bool filterActive = false;

    // Cursor.
    int pos = -1;
    bool bof = true;
    bool eof = true;

    // Insert/edit buffer.
    std::vector<Value> buffer;
    bool modified = false;
    bool appending = false;
    int32_t editRow = -1;
    size_t editOrderIndex = 0;
    size_t insertOrderIndex = 0;

    // Views.
    std::shared_ptr<Views> views = std::make_shared<Views>();
    int suspended = 0;
    bool changedWhileSuspended = false;

    // --- helpers ---

    void requireActive() const {
        if (!active) throw Error(kClosed);
    }

    void checkField(int f) const {
        if (f < 0 || f >= static_cast<int>(fields.size())) {
            throw Error("Field index " + std::to_string(f) + " out of range");
        }
    }

    bool editing() const { return state == State::Insert || state == State::Edit; }

    static OrderKey resolveKey(std::string_view fieldNames, const std::string& selected,
                               const std::vector<IndexDef>& defs, const std::vector<FieldDef>& flds);

    void setupColumns();

    void clearStorage(bool release);

    void clearRange();

    // --- cells ---

    void pushNullRow();

    void storeCell(size_t f, size_t r, Value&& v) {
        Column& c = columns[f];
        if (std::holds_alternative<std::monostate>(v)) {
            c.null[r] = true;
            if (kinds[f] == Kind::Text) std::string().swap(c.text[r]);
            return;
        }
        c.null[r] = false;
        switch (kinds[f]) {
            case Kind::I32:
                c.i32[r] = static_cast<int32_t>(std::get<int64_t>(v));
                break;
            case Kind::I64:
                c.i64[r] = std::get<int64_t>(v);
                break;
            case Kind::Real:
                c.real[r] = std::get<double>(v);
                break;
            case Kind::Text:
                c.text[r] = std::move(std::get<std::string>(v));
                break;
        }
    }

    void readCell(size_t f, size_t r, Value& out) const {
        const Column& c = columns[f];
        if (c.null[r]) {
            out = std::monostate{};
            return;
        }
        switch (kinds[f]) {
            case Kind::I32:
                out = static_cast<int64_t>(c.i32[r]);
                break;
            case Kind::I64:
                out = c.i64[r];
                break;
            case Kind::Real:
                out = c.real[r];
                break;
            case Kind::Text:
                // Reuses the scratch string's capacity.
                if (auto* s = std::get_if<std::string>(&out)) {
                    s->assign(c.text[r]);
                } else {
                    out = c.text[r];
                }
                break;
        }
    }

    int compareStored(size_t f, int32_t a, int32_t b) const {
        const Column& c = columns[f];
        const bool na = c.null[a];
        const bool nb = c.null[b];
        if (na || nb) return static_cast<int>(nb) - static_cast<int>(na);
        switch (kinds[f]) {
            case Kind::I32:
                return compareScalars(c.i32[a], c.i32[b]);
            case Kind::I64:
                return compareScalars(c.i64[a], c.i64[b]);
            case Kind::Real:
                return compareReals(c.real[a], c.real[b]);
            case Kind::Text: {
                const int cmp = c.text[a].compare(c.text[b]);
                return (cmp > 0) - (cmp < 0);
            }
        }
        return 0;
    }

    // v must already be converted to the field's type.
    int compareToValue(size_t f, int32_t r, const Value& v) const {
        const Column& c = columns[f];
        const bool nr = c.null[r];
        const bool nv = std::holds_alternative<std::monostate>(v);
        if (nr || nv) return static_cast<int>(nv) - static_cast<int>(nr);
        switch (kinds[f]) {
            case Kind::I32:
                return compareScalars<int64_t>(c.i32[r], std::get<int64_t>(v));
            case Kind::I64:
                return compareScalars(c.i64[r], std::get<int64_t>(v));
            case Kind::Real:
                return compareReals(c.real[r], std::get<double>(v));
            case Kind::Text: {
                const int cmp = c.text[r].compare(std::get<std::string>(v));
                return (cmp > 0) - (cmp < 0);
            }
        }
        return 0;
    }

    // --- order ---

    int compareKeys(int32_t a, int32_t b) const {
        for (const int f : keyFields) {
            const int c = compareStored(static_cast<size_t>(f), a, b);
            if (c != 0) return descending ? -c : c;
        }
        return 0;
    }

    bool rowLess(int32_t a, int32_t b) const {
        const int c = compareKeys(a, b);
        return c != 0 ? c < 0 : seq[a] < seq[b];
    }

    int compareKeyToValues(int32_t r, std::span<const Value> keys) const {
        for (size_t i = 0; i < keys.size(); ++i) {
            const int c = compareToValue(static_cast<size_t>(keyFields[i]), r, keys[i]);
            if (c != 0) return descending ? -c : c;
        }
        return 0;
    }

    void rebuildOrder();
    /// Whether `order` is sorted by the key.
    bool isOrdered() const;

    /// The order index of stored row r; `hint` is where it probably is (checked, so any value is
    /// safe). Without a sort key the search is linear unless the hint is right.
    size_t orderIndexOfRow(int32_t r, size_t hint = SIZE_MAX) const;

    // --- range and visible positions ---

    void chooseRangeMode();

    bool inRange(int32_t r) const {
        for (size_t j = 0; j < rangeFields.size(); ++j) {
            if (compareToValue(static_cast<size_t>(rangeFields[j]), r, rangeValues[j]) != 0) return false;
        }
        return true;
    }

    // Drops the row filter (the field list changed); the caller recomputes what is visible.
    void dropFilter();

    bool passesFilter(int32_t r) const { return filter(Row(*this, r)); }

    // Recomputes the visible rows: the range's bounds and the list of the range and the filter.
    void recomputeRange();

    // The visible rows are listed in `filtered` (a filter, or a range not on the order's key).
    bool listed() const { return filterActive || (rangeActive && !rangeByBounds); }

    int count() const {
        if (listed()) return static_cast<int>(filtered.size());
        return rangeActive ? static_cast<int>(hi - lo) : static_cast<int>(order.size());
    }

    size_t orderIndexOfPos(int p) const {
        if (listed()) return static_cast<size_t>(filtered[static_cast<size_t>(p)]);
        return rangeActive ? lo + static_cast<size_t>(p) : static_cast<size_t>(p);
    }

    int32_t rowAtPos(int p) const { return order[orderIndexOfPos(p)]; }
    /// The stored row at a visible position, after settling the order; throws Error out of range.
    size_t storedRowAt(int position);

    // -1 when that order index lies outside the range or the filter.
    int posOfOrderIndex(size_t oi) const {
        if (oi >= order.size()) return -1;
        if (!listed()) {
            if (!rangeActive) return static_cast<int>(oi);
            return (oi >= lo && oi < hi) ? static_cast<int>(oi - lo) : -1;
        }
        const auto it = std::lower_bound(filtered.begin(), filtered.end(), static_cast<int32_t>(oi));
        return (it != filtered.end() && *it == static_cast<int32_t>(oi))
                   ? static_cast<int>(it - filtered.begin())
                   : -1;
    }

    // Puts the cursor on a position after a change; -1 keeps the old one within bounds.
    void placeCursor(int p);

    int32_t currentRow() const { return (pos >= 0 && pos < count()) ? rowAtPos(pos) : -1; }

    // Brings the order, the range and the cursor up to date after deferred posts.
    void settle();

    // Re-applies a (possibly new) order, keeping the current row current.
    void applyKey(OrderKey key);

    // --- views ---

    void notify(Change change, int position);

    void moveCursor(int p, bool atBof, bool atEof);

    // --- editing ---

    void cancel();

    void checkBrowseMode();

    void startInsert(bool atEnd);

    void post();

    void deleteCurrent();

    void dropDeletedRows();

    // --- whole-table replacement ---

    void adopt(std::vector<FieldDef> newFields, std::vector<Column> newColumns, size_t rowCount);
};

}  // namespace morvane
