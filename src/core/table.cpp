#include "core/table.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <utility>

#include "core/error.h"
#include "core/text.h"
#include "core/utf8.h"

namespace morvane {

namespace {

enum class Kind { I32, I64, Real, Text };

constexpr const char* kNotEditing = "Dataset not in edit or insert mode";
constexpr const char* kClosed = "Cannot perform this operation on a closed dataset";
constexpr const char* kOpen = "Cannot perform this operation on an open dataset";
constexpr const char* kEmpty = "Cannot perform this operation on an empty dataset";
constexpr const char* kOutOfRange = "Value out of range";

// Posted rows waiting for their place are merged one by one up to this many, else sorted at once.
constexpr size_t kSmallTail = 8;
// Deleted rows stay in storage until there are at least this many and they make up half of it.
constexpr size_t kCompactThreshold = 4096;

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

Kind kindOf(FieldType type) {
    switch (type) {
        case FieldType::Int32:
            return Kind::I32;
        case FieldType::Int64:
            return Kind::I64;
        case FieldType::String:
            return Kind::Text;
        default:
            return Kind::Real;
    }
}

std::string_view trimmed(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

int findField(const std::vector<FieldDef>& fields, std::string_view name) {
    for (size_t i = 0; i < fields.size(); ++i) {
        if (equalsIgnoreCase(fields[i].name, name)) return static_cast<int>(i);
    }
    return -1;
}

std::vector<std::string> splitFieldNames(std::string_view names) {
    std::vector<std::string> result;
    while (!names.empty()) {
        const size_t cut = names.find(';');
        const std::string_view part = trimmed(names.substr(0, cut));
        if (!part.empty()) result.emplace_back(part);
        if (cut == std::string_view::npos) break;
        names.remove_prefix(cut + 1);
    }
    return result;
}

void validateFields(const std::vector<FieldDef>& fields) {
    for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name.empty()) throw Error("Field name missing");
        for (size_t j = 0; j < i; ++j) {
            if (equalsIgnoreCase(fields[i].name, fields[j].name)) {
                throw Error("Duplicate field name '" + fields[i].name + "'");
            }
        }
    }
}

std::string integerText(int64_t v) {
    char buf[24];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

std::string realText(double v, std::chars_format format) {
    char buf[400];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v, format).ptr);
}

std::string realText(double v) {
    char buf[32];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

std::string invalidInteger(std::string_view text) {
    return "'" + std::string(text) + "' is not a valid integer value";
}

std::string invalidFloat(std::string_view text) {
    return "'" + std::string(text) + "' is not a valid floating point value";
}

std::optional<int64_t> parseInteger(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    int64_t v = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || ptr != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

std::optional<double> parseReal(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double v = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || ptr != s.data() + s.size() || s.empty() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

bool fitsInt64(double x) {
    return x >= -9223372036854775808.0 && x < 9223372036854775808.0;
}

// Nearest integer with halves to the even neighbour, independent of the FPU rounding mode.
int64_t roundToEven(double v) {
    if (!std::isfinite(v) || !fitsInt64(std::floor(v))) throw Error(kInvalidOperation);
    const double lower = std::floor(v);
    const double diff = v - lower;
    double r = lower;
    if (diff > 0.5 || (diff == 0.5 && std::fmod(lower, 2.0) != 0.0)) r = lower + 1.0;
    if (!fitsInt64(r)) throw Error(kInvalidOperation);
    return static_cast<int64_t>(r);
}

// The value as stored in a field of the given type: int64 for integers, double for reals and
// dates, text for strings, monostate for null. An empty text stands for null.
Value convertValue(const Value& v, FieldType type, int size) {
    if (std::holds_alternative<std::monostate>(v)) return v;
    switch (type) {
        case FieldType::Int32:
        case FieldType::Int64: {
            int64_t n = 0;
            if (const auto* i = std::get_if<int64_t>(&v)) {
                n = *i;
            } else if (const auto* x = std::get_if<double>(&v)) {
                if (!std::isfinite(*x) || std::floor(*x) != *x) throw Error(invalidInteger(realText(*x)));
                if (!fitsInt64(*x)) throw Error(kOutOfRange);
                n = static_cast<int64_t>(*x);
            } else {
                const std::string& s = std::get<std::string>(v);
                const std::string_view t = trimmed(s);
                if (t.empty()) return std::monostate{};
                const auto parsed = parseInteger(t);
                if (!parsed) throw Error(invalidInteger(s));
                n = *parsed;
            }
            if (type == FieldType::Int32 &&
                (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max())) {
                throw Error(kOutOfRange);
            }
            return n;
        }
        case FieldType::String: {
            std::string s;
            if (const auto* i = std::get_if<int64_t>(&v)) {
                s = integerText(*i);
            } else if (const auto* x = std::get_if<double>(&v)) {
                s = realText(*x, std::chars_format::fixed);
            } else {
                s = std::get<std::string>(v);
            }
            // A size of 0 or less sets no limit.
            s.resize(cutToFieldSize(s, size).size());
            if (s.empty()) return std::monostate{};
            return s;
        }
        default: {
            double x = 0;
            if (const auto* i = std::get_if<int64_t>(&v)) {
                x = static_cast<double>(*i);
            } else if (const auto* r = std::get_if<double>(&v)) {
                x = *r;
            } else {
                const std::string& s = std::get<std::string>(v);
                const std::string_view t = trimmed(s);
                if (t.empty()) return std::monostate{};
                const auto parsed = parseReal(t);
                if (!parsed) throw Error(invalidFloat(s));
                x = *parsed;
            }
            if (type == FieldType::Date || type == FieldType::DateTime) {
                if (!std::isfinite(x)) throw Error("Invalid date value");
                if (type == FieldType::Date) x = std::floor(x);
            }
            return x;
        }
    }
}

int compareReals(double x, double y) {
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

template <class T>
void dropDeleted(std::vector<T>& values, const std::vector<bool>& deleted) {
    if (values.empty()) return;
    size_t w = 0;
    for (size_t r = 0; r < deleted.size(); ++r) {
        if (deleted[r]) continue;
        if (w != r) values[w] = std::move(values[r]);
        ++w;
    }
    values.resize(w);
}

}  // namespace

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
    std::vector<int32_t> filtered;  // indices into order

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
    std::vector<std::pair<int, Listener>> listeners;
    int nextListenerId = 1;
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
                               const std::vector<IndexDef>& defs, const std::vector<FieldDef>& flds) {
        OrderKey key;
        std::vector<std::string> names;
        if (!selected.empty()) {
            const auto it = std::find_if(defs.begin(), defs.end(),
                                         [&](const IndexDef& def) { return def.name == selected; });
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

    void setupColumns() {
        const size_t n = fields.size();
        kinds.resize(n);
        types.resize(n);
        sizes.resize(n);
        for (size_t f = 0; f < n; ++f) {
            kinds[f] = kindOf(fields[f].type);
            types[f] = fields[f].type;
            sizes[f] = fields[f].size;
        }
    }

    void clearStorage(bool release) {
        if (release) {
            columns.assign(fields.size(), Column{});
            std::vector<uint64_t>().swap(seq);
            std::vector<bool>().swap(deleted);
            std::vector<int32_t>().swap(order);
            std::vector<int32_t>().swap(filtered);
        } else {
            for (Column& c : columns) {
                c.i32.clear();
                c.i64.clear();
                c.real.clear();
                c.text.clear();
                c.null.clear();
            }
            seq.clear();
            deleted.clear();
            order.clear();
            filtered.clear();
        }
        deletedCount = 0;
        sortedCount = 0;
        pendingCursorRow = -1;
        rangeStale = false;
        lo = hi = 0;
        pos = -1;
        bof = eof = true;
    }

    void clearRange() {
        rangeActive = false;
        rangeByBounds = false;
        rangeFields.clear();
        rangeValues.clear();
        boundKeys.clear();
        filtered.clear();
        lo = hi = 0;
    }

    // --- cells ---

    void pushNullRow() {
        for (size_t f = 0; f < columns.size(); ++f) {
            Column& c = columns[f];
            withCells(c, kinds[f], [](auto& cells) { cells.emplace_back(); });
            c.null.push_back(true);
        }
        seq.push_back(0);
        deleted.push_back(false);
    }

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

    void rebuildOrder() {
        order.clear();
        order.reserve(seq.size() - deletedCount);
        for (size_t r = 0; r < seq.size(); ++r) {
            if (!deleted[r]) order.push_back(static_cast<int32_t>(r));
        }
        if (!keyFields.empty()) {
            const auto less = [this](int32_t a, int32_t b) { return rowLess(a, b); };
            if (!std::is_sorted(order.begin(), order.end(), less))
                std::sort(order.begin(), order.end(), less);
        }
        sortedCount = order.size();
        pendingCursorRow = -1;
        recomputeRange();
        rangeStale = false;
    }

    /// The order index of stored row r; `hint` is where it probably is (checked, so any value is
    /// safe). Without a sort key the search is linear unless the hint is right.
    size_t orderIndexOfRow(int32_t r, size_t hint = SIZE_MAX) const {
        if (hint < order.size() && order[hint] == r) return hint;
        if (!keyFields.empty() && sortedCount == order.size()) {
            const auto it = std::lower_bound(order.begin(), order.end(), r,
                                             [this](int32_t a, int32_t b) { return rowLess(a, b); });
            if (it != order.end() && *it == r) return static_cast<size_t>(it - order.begin());
        }
        return static_cast<size_t>(std::find(order.begin(), order.end(), r) - order.begin());
    }

    // --- range and visible positions ---

    void chooseRangeMode() {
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

    bool inRange(int32_t r) const {
        for (size_t j = 0; j < rangeFields.size(); ++j) {
            if (compareToValue(static_cast<size_t>(rangeFields[j]), r, rangeValues[j]) != 0) return false;
        }
        return true;
    }

    void recomputeRange() {
        if (!rangeActive) return;
        if (rangeByBounds) {
            const std::span<const Value> keys(boundKeys);
            const auto first = std::partition_point(
                order.begin(), order.end(), [&](int32_t r) { return compareKeyToValues(r, keys) < 0; });
            const auto last = std::partition_point(
                first, order.end(), [&](int32_t r) { return compareKeyToValues(r, keys) <= 0; });
            lo = static_cast<size_t>(first - order.begin());
            hi = static_cast<size_t>(last - order.begin());
        } else {
            filtered.clear();
            for (size_t i = 0; i < order.size(); ++i) {
                if (inRange(order[i])) filtered.push_back(static_cast<int32_t>(i));
            }
        }
    }

    int count() const {
        if (!rangeActive) return static_cast<int>(order.size());
        return rangeByBounds ? static_cast<int>(hi - lo) : static_cast<int>(filtered.size());
    }

    size_t orderIndexOfPos(int p) const {
        if (!rangeActive) return static_cast<size_t>(p);
        return rangeByBounds ? lo + static_cast<size_t>(p)
                             : static_cast<size_t>(filtered[static_cast<size_t>(p)]);
    }

    int32_t rowAtPos(int p) const { return order[orderIndexOfPos(p)]; }

    // -1 when that order index lies outside the range.
    int posOfOrderIndex(size_t oi) const {
        if (oi >= order.size()) return -1;
        if (!rangeActive) return static_cast<int>(oi);
        if (rangeByBounds) return (oi >= lo && oi < hi) ? static_cast<int>(oi - lo) : -1;
        const auto it = std::lower_bound(filtered.begin(), filtered.end(), static_cast<int32_t>(oi));
        return (it != filtered.end() && *it == static_cast<int32_t>(oi))
                   ? static_cast<int>(it - filtered.begin())
                   : -1;
    }

    // Puts the cursor on a position after a change; -1 keeps the old one within bounds.
    void placeCursor(int p) {
        const int n = count();
        if (n == 0) {
            pos = -1;
            bof = eof = true;
            return;
        }
        pos = p >= 0 ? p : std::clamp(pos, 0, n - 1);
        bof = eof = false;
    }

    int32_t currentRow() const { return (pos >= 0 && pos < count()) ? rowAtPos(pos) : -1; }

    // Brings the order, the range and the cursor up to date after deferred posts.
    void settle() {
        if (sortedCount != order.size()) {
            const auto less = [this](int32_t a, int32_t b) { return rowLess(a, b); };
            if (order.size() - sortedCount <= kSmallTail) {
                const std::vector<int32_t> tail(order.begin() + static_cast<ptrdiff_t>(sortedCount),
                                                order.end());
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
            placeCursor(posOfOrderIndex(orderIndexOfRow(r, pendingCursorHint)));
        }
    }

    // Re-applies a (possibly new) order, keeping the current row current.
    void applyKey(OrderKey key) {
        const int32_t row = currentRow();
        keyFields = std::move(key.fields);
        descending = key.descending;
        if (rangeActive) chooseRangeMode();
        rebuildOrder();
        placeCursor(row >= 0 ? posOfOrderIndex(orderIndexOfRow(row)) : -1);
    }

    // --- views ---

    void notify(Change change, int position) {
        if (suspended > 0) {
            changedWhileSuspended = true;
            return;
        }
        if (listeners.empty()) return;
        // A listener may add or remove listeners.
        const auto copy = listeners;
        for (const auto& entry : copy) entry.second(change, position);
    }

    void moveCursor(int p, bool atBof, bool atEof) {
        const int old = pos;
        pos = p;
        bof = atBof;
        eof = atEof;
        if (pos != old) notify(Change::CursorMoved, pos);
    }

    // --- editing ---

    void cancel() {
        if (!editing()) return;
        buffer.clear();
        modified = false;
        editRow = -1;
        state = State::Browse;
    }

    void checkBrowseMode() {
        if (!editing()) return;
        if (modified) {
            post();
        } else {
            cancel();
        }
    }

    void startInsert(bool atEnd) {
        requireActive();
        checkBrowseMode();
        // Only an unordered table needs the cursor to place the new row.
        if (keyFields.empty()) {
            settle();
            if (atEnd || count() == 0) {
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

    void post() {
        if (!editing()) {
            requireActive();
            return;
        }
        const bool deferring = suspended > 0;
        if (!deferring) settle();
        const int oldPos = pos;
        int32_t r = 0;
        if (state == State::Insert) {
            r = static_cast<int32_t>(seq.size());
            pushNullRow();
        } else {
            r = editRow;
        }
        for (size_t f = 0; f < fields.size(); ++f) storeCell(f, static_cast<size_t>(r), std::move(buffer[f]));
        seq[static_cast<size_t>(r)] = nextSeq++;

        // Where the row lands in order, so that settle() finds it without a search.
        size_t placedAt = editOrderIndex;
        if (keyFields.empty()) {
            if (state == State::Insert) {
                const size_t oi = appending ? order.size() : std::min(insertOrderIndex, order.size());
                order.insert(order.begin() + static_cast<ptrdiff_t>(oi), r);
                placedAt = oi;
            }
            sortedCount = order.size();
        } else {
            if (state == State::Edit) {
                order.erase(order.begin() + static_cast<ptrdiff_t>(editOrderIndex));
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

    void deleteCurrent() {
        requireActive();
        if (state == State::Insert) {
            cancel();
            return;
        }
        cancel();
        settle();
        const int n = count();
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

    void dropDeletedRows() {
        if (order.empty()) {
            clearStorage(false);
            return;
        }
        if (deletedCount < kCompactThreshold || deletedCount * 2 < seq.size()) return;
        std::vector<int32_t> newIndex(seq.size(), -1);
        int32_t next = 0;
        for (size_t r = 0; r < seq.size(); ++r) {
            if (!deleted[r]) newIndex[r] = next++;
        }
        for (Column& c : columns) {
            dropDeleted(c.i32, deleted);
            dropDeleted(c.i64, deleted);
            dropDeleted(c.real, deleted);
            dropDeleted(c.text, deleted);
            dropDeleted(c.null, deleted);
        }
        dropDeleted(seq, deleted);
        deleted.assign(static_cast<size_t>(next), false);
        deletedCount = 0;
        for (int32_t& r : order) r = newIndex[static_cast<size_t>(r)];
    }

    // --- whole-table replacement ---

    void adopt(std::vector<FieldDef> newFields, std::vector<Column> newColumns, size_t rowCount) {
        validateFields(newFields);
        if (newColumns.size() != newFields.size()) throw Error("Column count does not match the fields");
        for (size_t f = 0; f < newColumns.size(); ++f) {
            Column& c = newColumns[f];
            const Kind kind = kindOf(newFields[f].type);
            // Only the vector of the field's kind is kept.
            if (kind != Kind::I32) std::vector<int32_t>().swap(c.i32);
            if (kind != Kind::I64) std::vector<int64_t>().swap(c.i64);
            if (kind != Kind::Real) std::vector<double>().swap(c.real);
            if (kind != Kind::Text) std::vector<std::string>().swap(c.text);
            const size_t cells = c.i32.size() + c.i64.size() + c.real.size() + c.text.size();
            if (cells != rowCount || c.null.size() != rowCount) {
                throw Error("Column '" + newFields[f].name + "' does not match the row count");
            }
        }
        cancel();
        OrderKey key;
        try {
            key = resolveKey(indexFieldNames, indexName, indexDefs, newFields);
        } catch (const Error&) {
            indexFieldNames.clear();
            indexName.clear();
        }
        fields = std::move(newFields);
        columns = std::move(newColumns);
        setupColumns();
        seq.resize(rowCount);
        std::iota(seq.begin(), seq.end(), uint64_t{0});
        nextSeq = rowCount;
        deleted.assign(rowCount, false);
        deletedCount = 0;
        keyFields = std::move(key.fields);
        descending = key.descending;
        clearRange();
        active = true;
        state = State::Browse;
        rebuildOrder();
        pos = rowCount > 0 ? 0 : -1;
        bof = true;
        eof = rowCount == 0;
        notify(Change::Layout, pos);
    }
};

// ---------------------------------------------------------------------------------------------

Table::Table(std::string name) : d(std::make_unique<Impl>(std::move(name))) {}

Table::~Table() = default;

const std::string& Table::name() const {
    return d->name;
}

void Table::setFields(std::vector<FieldDef> fields) {
    if (d->active) throw Error(kOpen);
    validateFields(fields);
    d->fields = std::move(fields);
    d->notify(Change::Layout, -1);
}

int Table::addField(FieldDef field) {
    if (d->active) throw Error(kOpen);
    if (field.name.empty()) throw Error("Field name missing");
    if (findField(d->fields, field.name) >= 0) throw Error("Duplicate field name '" + field.name + "'");
    d->fields.push_back(std::move(field));
    d->notify(Change::Layout, -1);
    return static_cast<int>(d->fields.size()) - 1;
}

int Table::fieldCount() const {
    return static_cast<int>(d->fields.size());
}

const FieldDef& Table::field(int index) const {
    d->checkField(index);
    return d->fields[static_cast<size_t>(index)];
}

FieldDef& Table::fieldDef(int index) {
    d->checkField(index);
    return d->fields[static_cast<size_t>(index)];
}

int Table::fieldIndex(std::string_view name) const {
    return findField(d->fields, name);
}

int Table::requireField(std::string_view name) const {
    const int i = findField(d->fields, name);
    if (i < 0) throw Error("Field '" + std::string(name) + "' not found");
    return i;
}

void Table::open() {
    if (d->active) return;
    Impl::OrderKey key = Impl::resolveKey(d->indexFieldNames, d->indexName, d->indexDefs, d->fields);
    d->setupColumns();
    d->clearStorage(true);
    d->nextSeq = 0;
    d->keyFields = std::move(key.fields);
    d->descending = key.descending;
    d->active = true;
    d->state = State::Browse;
    d->notify(Change::Layout, -1);
}

void Table::close() {
    if (!d->active) return;
    d->cancel();
    d->clearRange();
    d->clearStorage(true);
    d->columns.clear();
    d->keyFields.clear();
    d->active = false;
    d->state = State::Inactive;
    d->notify(Change::Layout, -1);
}

bool Table::isOpen() const {
    return d->active;
}

void Table::emptyTable() {
    d->requireActive();
    d->cancel();
    d->clearStorage(false);
    d->notify(Change::Reset, -1);
}

Table::State Table::state() const {
    return d->state;
}

int Table::rowCount() const {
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
    if (values.size() > d->fields.size()) throw Error("Too many values for the fields");
    append();
    try {
        for (size_t f = 0; f < values.size(); ++f) {
            d->buffer[f] = convertValue(values[f], d->types[f], d->sizes[f]);
        }
    } catch (...) {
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

Value Table::value(int field) const {
    d->requireActive();
    d->checkField(field);
    const size_t f = static_cast<size_t>(field);
    if (d->editing()) return d->buffer[f];
    d->settle();
    const int32_t r = d->currentRow();
    Value out;
    if (r >= 0) d->readCell(f, static_cast<size_t>(r), out);
    return out;
}

Value Table::value(std::string_view field) const {
    return value(requireField(field));
}

bool Table::isNull(int field) const {
    d->requireActive();
    d->checkField(field);
    const size_t f = static_cast<size_t>(field);
    if (d->editing()) return std::holds_alternative<std::monostate>(d->buffer[f]);
    d->settle();
    const int32_t r = d->currentRow();
    return r < 0 || d->columns[f].null[static_cast<size_t>(r)];
}

void Table::setValue(int field, Value v) {
    if (!d->editing()) throw Error(kNotEditing);
    d->checkField(field);
    const size_t f = static_cast<size_t>(field);
    d->buffer[f] = convertValue(v, d->types[f], d->sizes[f]);
    d->modified = true;
}

void Table::setValue(std::string_view field, Value v) {
    setValue(requireField(field), std::move(v));
}

void Table::setNull(int field) {
    setValue(field, Value{});
}

int64_t Table::asInteger(int field) const {
    const Value v = value(field);
    if (const auto* i = std::get_if<int64_t>(&v)) return *i;
    if (const auto* x = std::get_if<double>(&v)) return roundToEven(*x);
    if (const auto* s = std::get_if<std::string>(&v)) {
        const auto parsed = parseInteger(trimmed(*s));
        if (!parsed) throw Error(invalidInteger(*s));
        return *parsed;
    }
    return 0;
}

double Table::asFloat(int field) const {
    const Value v = value(field);
    if (const auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
    if (const auto* x = std::get_if<double>(&v)) return *x;
    if (const auto* s = std::get_if<std::string>(&v)) {
        const auto parsed = parseReal(trimmed(*s));
        if (!parsed) throw Error(invalidFloat(*s));
        return *parsed;
    }
    return 0.0;
}

std::string Table::asString(int field) const {
    const Value v = value(field);
    if (const auto* i = std::get_if<int64_t>(&v)) return integerText(*i);
    if (const auto* x = std::get_if<double>(&v)) return realText(*x);
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    return {};
}

Value Table::valueAt(int position, int field) const {
    d->requireActive();
    d->checkField(field);
    d->settle();
    if (position < 0 || position >= d->count()) {
        throw Error("Row position " + std::to_string(position) + " out of range");
    }
    Value out;
    d->readCell(static_cast<size_t>(field), static_cast<size_t>(d->rowAtPos(position)), out);
    return out;
}

void Table::setIndexFieldNames(std::string_view names) {
    if (!d->active) {
        d->indexFieldNames = std::string(names);
        d->indexName.clear();
        return;
    }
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

bool Table::findKey(std::span<const Value> keys) {
    d->requireActive();
    d->checkBrowseMode();
    d->settle();
    if (keys.empty()) return false;
    const int n = d->count();
    std::vector<Value> converted(keys.size());
    if (!d->keyFields.empty()) {
        if (keys.size() > d->keyFields.size()) throw Error("Too many key values");
        for (size_t i = 0; i < keys.size(); ++i) {
            const size_t f = static_cast<size_t>(d->keyFields[i]);
            converted[i] = convertValue(keys[i], d->types[f], d->sizes[f]);
        }
        const std::span<const Value> k(converted);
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

bool Table::findKey(std::initializer_list<Value> keys) {
    return findKey(std::span<const Value>(keys.begin(), keys.size()));
}

void Table::setRange(std::vector<std::string> fields, std::vector<Value> values) {
    d->requireActive();
    if (fields.empty() || fields.size() != values.size()) throw Error("A range needs one value per field");
    std::vector<int> indices;
    std::vector<Value> converted;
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
    if (!d->active) {
        d->clearRange();
        return;
    }
    d->checkBrowseMode();
    d->settle();
    const int32_t row = d->currentRow();
    const size_t oi = row >= 0 ? d->orderIndexOfPos(d->pos) : 0;
    d->clearRange();
    d->placeCursor(row >= 0 ? static_cast<int>(oi) : 0);
    d->notify(Change::Reset, d->pos);
}

int Table::addListener(Listener listener) {
    const int id = d->nextListenerId++;
    d->listeners.emplace_back(id, std::move(listener));
    return id;
}

void Table::removeListener(int id) {
    std::erase_if(d->listeners, [id](const auto& entry) { return entry.first == id; });
}

void Table::disableControls() {
    ++d->suspended;
}

void Table::enableControls() {
    if (d->suspended == 0) return;
    if (--d->suspended > 0) return;
    if (d->active) d->settle();
    if (d->changedWhileSuspended) {
        d->changedWhileSuspended = false;
        d->notify(Change::Reset, d->active ? d->pos : -1);
    }
}

bool Table::controlsDisabled() const {
    return d->suspended > 0;
}

void Table::copyFrom(const Table& other) {
    if (&other == this) return;
    const Impl& src = *other.d;
    std::vector<Column> columns(src.fields.size());
    size_t rows = 0;
    if (src.active) {
        rows = src.seq.size() - src.deletedCount;
        if (src.deletedCount == 0) {
            columns = src.columns;
        } else {
            for (size_t f = 0; f < columns.size(); ++f) {
                const Column& from = src.columns[f];
                Column& to = columns[f];
                for (size_t r = 0; r < src.seq.size(); ++r) {
                    if (src.deleted[r]) continue;
                    switch (src.kinds[f]) {
                        case Kind::I32:
                            to.i32.push_back(from.i32[r]);
                            break;
                        case Kind::I64:
                            to.i64.push_back(from.i64[r]);
                            break;
                        case Kind::Real:
                            to.real.push_back(from.real[r]);
                            break;
                        case Kind::Text:
                            to.text.push_back(from.text[r]);
                            break;
                    }
                    to.null.push_back(from.null[r]);
                }
            }
        }
    }
    d->adopt(src.fields, std::move(columns), rows);
}

const std::vector<Table::Column>& Table::storedColumns() const {
    d->requireActive();
    return d->columns;
}

const std::vector<bool>& Table::deletedRows() const {
    d->requireActive();
    return d->deleted;
}

void Table::adopt(std::vector<FieldDef> fields, std::vector<Column> columns, size_t rowCount) {
    d->adopt(std::move(fields), std::move(columns), rowCount);
}

}  // namespace morvane

// --- bulk path ---

namespace morvane {

namespace {
// Rows added to every column at once when the appender runs out of room.
constexpr size_t kBulkBlock = 4096;

// Appends the flags of `from` to `to`, a machine word at a time where the library allows.
void appendBits(std::vector<bool>& to, const std::vector<bool>& from) {
    const size_t base = to.size();
    const size_t n = from.size();
    if (n == 0) return;
#ifdef __GLIBCXX__
    to.resize(base + n, false);
    using Word = std::_Bit_type;
    constexpr size_t kBits = sizeof(Word) * 8;
    const Word* src = from.begin()._M_p;
    Word* dst = to.begin()._M_p;
    const size_t words = (n + kBits - 1) / kBits;
    for (size_t i = 0; i < words; ++i) {
        Word w = src[i];
        const size_t left = n - i * kBits;
        if (left < kBits) w &= (Word{1} << left) - 1;  // bits past the end are not flags
        const size_t pos = base + i * kBits;
        const size_t wi = pos / kBits, off = pos % kBits;
        dst[wi] |= w << off;
        if (off != 0 && (wi + 1) * kBits < base + n) dst[wi + 1] |= w >> (kBits - off);
    }
#else
    to.insert(to.end(), from.begin(), from.end());
#endif
}
}  // namespace

Table::BulkAppender::BulkAppender(Table& table, size_t expectedRows)
    : m_table(table), m_columns(&table.d->columns) {
    Impl& d = *table.d;
    d.requireActive();
    d.checkBrowseMode();
    d.settle();
    table.disableControls();
    const size_t n = d.fields.size();
    m_kinds.resize(n);
    m_dates.resize(n);
    m_sizes.resize(n);
    for (size_t f = 0; f < n; ++f) {
        m_kinds[f] = static_cast<uint8_t>(d.kinds[f]);
        m_dates[f] = d.types[f] == FieldType::Date;
        m_sizes[f] = d.sizes[f];
    }
    m_base = d.seq.size();
    m_capacity = 0;
    if (expectedRows > 0) {
        const size_t total = m_base + expectedRows;
        for (size_t f = 0; f < n; ++f) {
            Column& c = d.columns[f];
            withCells(c, d.kinds[f], [total](auto& cells) { cells.reserve(total); });
            c.null.reserve(total);
        }
    }
}

Table::BulkAppender::~BulkAppender() {
    try {
        finish();
    } catch (...) {
        // finish() only fails on allocation; the destructor must not throw.
    }
}

void Table::BulkAppender::grow() {
    Impl& d = *m_table.d;
    const size_t size = m_base + m_capacity + kBulkBlock;
    for (size_t f = 0; f < d.columns.size(); ++f) {
        Column& c = d.columns[f];
        withCells(c, d.kinds[f], [size](auto& cells) { cells.resize(size); });
        c.null.resize(size, true);
    }
    m_capacity += kBulkBlock;
}

void Table::BulkAppender::dropRow() {
    if (m_rows == 0) return;
    const size_t r = m_base + m_rows - 1;
    for (size_t f = 0; f < m_columns->size(); ++f) {
        Column& c = (*m_columns)[f];
        c.null[r] = true;
        if (m_kinds[f] == 3) std::string().swap(c.text[r]);
    }
    --m_rows;
}

void Table::BulkAppender::setText(int field, std::string_view v) {
    const size_t f = static_cast<size_t>(field);
    if (m_kinds[f] != 3) {
        // Not a string field: convert as a cell write would.
        const Value converted = convertValue(Value(std::string(v)), m_table.d->types[f], m_sizes[f]);
        if (const auto* i = std::get_if<int64_t>(&converted)) return setInt(field, *i);
        if (const auto* x = std::get_if<double>(&converted)) return setReal(field, *x);
        return;
    }
    Column& c = (*m_columns)[f];
    const size_t r = m_base + m_rows - 1;
    const int size = m_sizes[f];
    v = cutToFieldSize(v, size);
    if (v.empty()) {
        c.null[r] = true;
        c.text[r].clear();
        return;
    }
    c.text[r].assign(v.data(), v.size());
    c.null[r] = false;
}

void Table::BulkAppender::setTextSlow(int field, int64_t v) {
    setText(field, integerText(v));
}

void Table::BulkAppender::setRealSlow(int field, double v) {
    const size_t f = static_cast<size_t>(field);
    if (m_kinds[f] == 3) return setText(field, realText(v, std::chars_format::fixed));
    // An integer field takes a whole real only, as a cell write does.
    const Value converted = convertValue(Value(v), m_table.d->types[f], m_sizes[f]);
    setInt(field, std::get<int64_t>(converted));
}

double Table::BulkAppender::floorDay(double v) {
    if (!std::isfinite(v)) throw Error("Invalid date value");
    return std::floor(v);
}

void Table::BulkAppender::throwOutOfRange() {
    throw Error(kOutOfRange);
}

void Table::BulkAppender::finish() {
    if (m_finished) return;
    m_finished = true;
    Impl& d = *m_table.d;
    const size_t total = m_base + m_rows;
    for (size_t f = 0; f < d.columns.size(); ++f) {
        Column& c = d.columns[f];
        withCells(c, d.kinds[f], [total](auto& cells) { cells.resize(total); });
        c.null.resize(total);
    }
    d.seq.resize(total);
    for (size_t r = m_base; r < total; ++r) d.seq[r] = d.nextSeq++;
    d.deleted.resize(total, false);

    // The new rows wait at the end of the order; one sort (if they are out of order) and one merge.
    const size_t oldCount = d.order.size();
    // Grows geometrically: appendRowsFrom adds block after block.
    if (d.order.capacity() < oldCount + m_rows)
        d.order.reserve(std::max(oldCount + m_rows, 2 * d.order.capacity()));
    for (size_t r = m_base; r < total; ++r) d.order.push_back(static_cast<int32_t>(r));
    if (!d.keyFields.empty() && m_rows > 0) {
        const auto less = [&d](int32_t a, int32_t b) { return d.rowLess(a, b); };
        const auto middle = d.order.begin() + static_cast<ptrdiff_t>(oldCount);
        if (!std::is_sorted(middle, d.order.end(), less)) std::sort(middle, d.order.end(), less);
        if (oldCount > 0 && less(*middle, *(middle - 1)))
            std::inplace_merge(d.order.begin(), middle, d.order.end(), less);
    }
    d.sortedCount = d.order.size();
    d.pendingCursorRow = -1;
    d.recomputeRange();
    d.rangeStale = false;
    const int n = d.count();
    d.pos = n > 0 ? 0 : -1;
    d.bof = true;
    d.eof = n == 0;
    if (m_rows > 0) d.changedWhileSuspended = true;
    m_table.enableControls();
}

void Table::takeRowsFrom(Table& other) {
    if (&other == this) return;
    Impl& src = *other.d;
    src.requireActive();
    src.checkBrowseMode();
    if (src.deletedCount > 0) {
        // Compacts the storage first so the columns hold live rows only.
        std::vector<bool> deleted = src.deleted;
        for (Column& c : src.columns) {
            dropDeleted(c.i32, deleted);
            dropDeleted(c.i64, deleted);
            dropDeleted(c.real, deleted);
            dropDeleted(c.text, deleted);
            dropDeleted(c.null, deleted);
        }
    }
    const size_t rows = src.seq.size() - src.deletedCount;
    std::vector<FieldDef> fields = src.fields;
    std::vector<Column> columns = std::move(src.columns);
    src.columns.clear();
    src.active = false;
    src.state = State::Inactive;
    src.setupColumns();
    src.clearStorage(true);
    src.clearRange();
    d->adopt(std::move(fields), std::move(columns), rows);
}

void Table::appendRowsFrom(Table& other) {
    if (&other == this) return;
    Impl& src = *other.d;
    Impl& dst = *d;
    src.requireActive();
    dst.requireActive();
    src.checkBrowseMode();
    if (src.fields.size() != dst.fields.size()) throw Error("The tables' fields do not match");
    for (size_t f = 0; f < src.fields.size(); ++f) {
        if (!equalsIgnoreCase(src.fields[f].name, dst.fields[f].name) || src.kinds[f] != dst.kinds[f])
            throw Error("The tables' fields do not match");
    }
    if (src.deletedCount > 0) {
        const std::vector<bool> deleted = src.deleted;
        for (Column& c : src.columns) {
            dropDeleted(c.i32, deleted);
            dropDeleted(c.i64, deleted);
            dropDeleted(c.real, deleted);
            dropDeleted(c.text, deleted);
            dropDeleted(c.null, deleted);
        }
    }
    const size_t rows = src.seq.size() - src.deletedCount;
    BulkAppender out(*this);  // checks and suspends the views; places the rows at the end
    for (size_t f = 0; f < dst.columns.size(); ++f) {
        Column& to = dst.columns[f];
        Column& from = src.columns[f];
        to.i32.insert(to.i32.end(), from.i32.begin(), from.i32.end());
        to.i64.insert(to.i64.end(), from.i64.begin(), from.i64.end());
        to.real.insert(to.real.end(), from.real.begin(), from.real.end());
        to.text.insert(to.text.end(), std::make_move_iterator(from.text.begin()),
                       std::make_move_iterator(from.text.end()));
        appendBits(to.null, from.null);
    }
    out.adoptAppended(rows);
    src.clearStorage(false);
    src.recomputeRange();
    out.finish();
}

}  // namespace morvane
