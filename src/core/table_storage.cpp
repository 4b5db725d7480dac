// Storage: fields, columns of cells with their null flags, value conversion, whole-table
// replacement and copies.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <utility>

#include "core/table_impl.h"
#include "core/text.h"
#include "core/utf8.h"

namespace morvane {

namespace table_detail {

// Maps each field type to the cell vector its values live in. Int32 and Int64 each get their own
// kind and String is text. Every other type, dates included, falls to Real.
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

// Strips spaces, tabs, CR and LF from both ends of the view without copying, so "\t42\r\n" becomes
// "42" before parsing.
std::string_view trimmed(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// Case-insensitive linear search that returns the first matching index, so "id" finds a field
// named "ID". Gives -1 when no name matches.
int findField(const std::vector<FieldDef>& fields, std::string_view name) {
    for (size_t i = 0; i < fields.size(); ++i) {
        if (equalsIgnoreCase(fields[i].name, name)) return static_cast<int>(i);
    }
    return -1;
}

// Compares each name with all earlier ones, so a list holding "Name" and then "NAME" throws on the
// second. An empty name throws before its duplicate check.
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

// 24 bytes hold the longest int64 text, the 20 characters of its minimum, so the returned pointer
// always marks the end of the written digits.
std::string integerText(int64_t v) {
    char buf[24];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// Fixed notation of a large double can need over 300 digits, hence the 400-byte buffer. For
// example, 1e20 becomes "100000000000000000000".
std::string realText(double v, std::chars_format format) {
    char buf[400];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v, format).ptr);
}

// Shortest round-trip form, so 0.1 gives "0.1" and 1e20 gives "1e+20".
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

// One leading plus is dropped, and the text must be consumed completely. So "12abc", "+" alone and
// values past the int64 range all give nullopt, while "-5" gives -5.
std::optional<int64_t> parseInteger(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    int64_t v = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || ptr != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

// Works like parseInteger but for doubles. "inf" and "nan" parse but are rejected as not finite,
// and results beyond double range fail through the error code.
std::optional<double> parseReal(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double v = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || ptr != s.data() + s.size() || s.empty() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

namespace {

// Half-open range [-2^63, 2^63). The upper bound itself is not an int64, so a cast of it must
// never be reached.
bool fitsInt64(double x) {
    return x >= -9223372036854775808.0 && x < 9223372036854775808.0;
}

}  // namespace

// Nearest integer with halves to the even neighbour, independent of the FPU rounding mode.
int64_t roundToEven(double v) {
    // Non-finite input, or input whose floor falls outside int64, throws before any cast.
    if (!std::isfinite(v) || !fitsInt64(std::floor(v))) throw Error(kInvalidOperation);
    const double lower = std::floor(v);
    const double diff = v - lower;
    double r = lower;
    // Rounds up when the fraction is over a half, or exactly a half above an odd floor. So 2.5
    // stays 2 and 3.5 becomes 4, while -2.5 has floor -3, which is odd, so it becomes -2.
    if (diff > 0.5 || (diff == 0.5 && std::fmod(lower, 2.0) != 0.0)) r = lower + 1.0;
    // Rounding up from just below 2^63 can reach 2^63, so the range is checked again after
    // rounding.
    if (!fitsInt64(r)) throw Error(kInvalidOperation);
    return static_cast<int64_t>(r);
}

// The value as stored in a field of the given type: int64 for integers, double for reals and
// dates, text for strings, monostate for null. An empty text stands for null.
Value convertValue(const Value& v, FieldType type, int size) {
    // Null passes through unchanged for every field type.
    if (std::holds_alternative<std::monostate>(v)) return v;
    switch (type) {
        case FieldType::Int32:
        case FieldType::Int64: {
            int64_t n = 0;
            if (const auto* i = std::get_if<int64_t>(&v)) {
                n = *i;
            } else if (const auto* x = std::get_if<double>(&v)) {
                // Doubles must be whole. 3.0 is stored as 3, while 3.5 throws "'3.5' is not a
                // valid integer value".
                if (!std::isfinite(*x) || std::floor(*x) != *x) throw Error(invalidInteger(realText(*x)));
                if (!fitsInt64(*x)) throw Error(kOutOfRange);
                n = static_cast<int64_t>(*x);
            } else {
                const std::string& s = std::get<std::string>(v);
                const std::string_view t = trimmed(s);
                // Blank text stores null instead of failing, so "  " in an integer field clears
                // it.
                if (t.empty()) return std::monostate{};
                const auto parsed = parseInteger(t);
                if (!parsed) throw Error(invalidInteger(s));
                n = *parsed;
            }
            // Both integer types are held as int64. Int32 fields also reject anything outside the
            // 32-bit range, such as 3000000000.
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
                // Doubles become fixed notation here, so 1e20 is stored as twenty-one digits and
                // not in exponent form.
                s = realText(*x, std::chars_format::fixed);
            } else {
                s = std::get<std::string>(v);
            }
            // A size of 0 or less sets no limit.
            s.resize(cutToFieldSize(s, size).size());
            // Text that is empty, or was cut to nothing, becomes null, so a string field never
            // stores an empty string.
            if (s.empty()) return std::monostate{};
            return s;
        }
        default: {
            double x = 0;
            if (const auto* i = std::get_if<int64_t>(&v)) {
                // Integers widen to double. Above 2^53 this can round to the nearest representable
                // value.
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
                // Date fields drop the time part by flooring: 45000.75 becomes 45000, and -0.25
                // becomes -1. DateTime keeps the fraction.
                if (type == FieldType::Date) x = std::floor(x);
            }
            return x;
        }
    }
}

}  // namespace table_detail

// Caches each field's kind, type and size in vectors indexed like fields, so cell access and
// conversion need not read the definitions. It must run again whenever the fields change.
void Table::Impl::setupColumns() {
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

// With release set, the columns are rebuilt one per field and the row vectors are swapped with
// empty ones, which frees their memory. Otherwise contents are cleared and capacity is kept.
// Either way no rows remain and the cursor sits before any row, with both bof and eof set.
void Table::Impl::clearStorage(bool release) {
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

// Each column gets one default cell in its kind's vector with its null flag set. The row starts
// with sequence number 0 and is not deleted.
void Table::Impl::pushNullRow() {
    for (size_t f = 0; f < columns.size(); ++f) {
        Column& c = columns[f];
        withCells(c, kinds[f], [](auto& cells) { cells.emplace_back(); });
        c.null.push_back(true);
    }
    seq.push_back(0);
    deleted.push_back(false);
}

void Table::Impl::dropDeletedRows() {
    // When order is empty, the whole storage is cleared instead of compacted.
    if (order.empty()) {
        clearStorage(false);
        return;
    }
    // Compaction runs only once deleted rows reach kCompactThreshold and make up at least half of
    // the stored rows. For example, 600 deleted out of 1000 compacts if the threshold is at most
    // 600, while 400 out of 1000 never does.
    if (deletedCount < kCompactThreshold || deletedCount * 2 < seq.size()) return;
    // newIndex maps each stored row to its place after compaction, with -1 for deleted rows.
    // Entries of order must therefore name live rows.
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
    // Every remaining row is live, so the flags are reset to false for the new row count.
    deleted.assign(static_cast<size_t>(next), false);
    deletedCount = 0;
    for (int32_t& r : order) r = newIndex[static_cast<size_t>(r)];
}

void Table::Impl::adopt(std::vector<FieldDef> newFields, std::vector<Column> newColumns, size_t rowCount) {
    // All checks that can throw run before cancel and before any member is assigned, so a rejected
    // column set leaves the table as it was.
    validateFields(newFields);
    if (newColumns.size() != newFields.size()) throw Error("Column count does not match the fields");
    for (size_t f = 0; f < newColumns.size(); ++f) {
        Column& c = newColumns[f];
        const Kind kind = kindOf(newFields[f].type);
        // Only the vector of the field's kind is kept.
        if (kind != Kind::I32) decltype(c.i32)().swap(c.i32);
        if (kind != Kind::I64) decltype(c.i64)().swap(c.i64);
        if (kind != Kind::Real) decltype(c.real)().swap(c.real);
        if (kind != Kind::Text) decltype(c.text)().swap(c.text);
        // The other vectors were just emptied, so this sum is the length of the kind's vector. It
        // must equal rowCount, and so must the number of null flags.
        const size_t cells = c.i32.size() + c.i64.size() + c.real.size() + c.text.size();
        if (cells != rowCount || c.null.size() != rowCount) {
            throw Error("Column '" + newFields[f].name + "' does not match the row count");
        }
    }
    cancel();
    OrderKey key;
    // An index key that no longer resolves against the new fields is forgotten instead of failing
    // the adoption.
    try {
        key = resolveKey(indexFieldNames, indexName, indexDefs, newFields);
    } catch (const Error&) {
        indexFieldNames.clear();
        indexName.clear();
    }
    // The filter reads cells by field index: it holds only while the fields stay the same.
    const auto sameField = [](const FieldDef& a, const FieldDef& b) {
        return a.type == b.type && a.name == b.name;
    };
    // Field count, types and exact names are compared, case included. Adding a field or renaming
    // "a" to "A" drops the filter.
    if (!std::equal(fields.begin(), fields.end(), newFields.begin(), newFields.end(), sameField))
        dropFilter();
    fields = std::move(newFields);
    columns = std::move(newColumns);
    setupColumns();
    // Rows get fresh sequence numbers from 0 to rowCount-1, and the next new row continues from
    // rowCount.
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
    // Order is rebuilt from the new key before the cursor moves to position 0. An empty table
    // stays at -1 with eof set.
    rebuildOrder();
    pos = rowCount > 0 ? 0 : -1;
    bof = true;
    eof = rowCount == 0;
    notify(Change::Layout, pos);
}

// ---------------------------------------------------------------------------------------------

void Table::setFields(std::vector<FieldDef> fields) {
    // Fields can change only while the table is closed. An invalid list throws before the current
    // fields are replaced.
    if (d->active) throw Error(kOpen);
    validateFields(fields);
    d->fields = std::move(fields);
    d->dropFilter();
    d->notify(Change::Layout, -1);
}

int Table::addField(FieldDef field) {
    if (d->active) throw Error(kOpen);
    if (field.name.empty()) throw Error("Field name missing");
    // The duplicate test ignores ASCII case, as validateFields does.
    if (findField(d->fields, field.name) >= 0) throw Error("Duplicate field name '" + field.name + "'");
    d->fields.push_back(std::move(field));
    d->dropFilter();
    d->notify(Change::Layout, -1);
    // The new field's index equals the previous field count.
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
    // Gives -1 for an unknown name, where requireField throws instead.
    return findField(d->fields, name);
}

int Table::requireField(std::string_view name) const {
    const int i = findField(d->fields, name);
    if (i < 0) throw Error("Field '" + std::string(name) + "' not found");
    return i;
}

void Table::open() {
    // Opening an open table does nothing. The key is resolved first, so an index naming a missing
    // field throws before any state changes.
    if (d->active) return;
    Impl::OrderKey key = Impl::resolveKey(d->indexFieldNames, d->indexName, d->indexDefs, d->fields);
    d->setupColumns();
    // Every open starts with no rows and released memory, whatever an earlier open left behind.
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
    // After release the column objects themselves are removed, so a closed table holds none.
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
    // Fields, key and vector capacity are kept. Only the rows and the cursor are reset.
    d->clearStorage(false);
    d->notify(Change::Reset, -1);
}

Table::State Table::state() const {
    return d->state;
}

Value Table::value(int field) const {
    d->requireActive();
    d->checkField(field);
    const size_t f = static_cast<size_t>(field);
    // While editing, reads return the edit buffer, which already holds converted values, instead
    // of the stored row.
    if (d->editing()) return d->buffer[f];
    d->settle();
    const int32_t r = d->currentRow();
    Value out;
    // Without a current row the result stays monostate, which is null.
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
    // Having no current row also counts as null.
    return r < 0 || d->columns[f].null[static_cast<size_t>(r)];
}

void Table::setValue(int field, Value v) {
    if (!d->editing()) throw Error(kNotEditing);
    d->checkField(field);
    const size_t f = static_cast<size_t>(field);
    // Conversion happens on assignment, so a rejected value throws before the buffer or the
    // modified flag change.
    d->buffer[f] = convertValue(v, d->types[f], d->sizes[f]);
    d->modified = true;
}

void Table::setValue(std::string_view field, Value v) {
    setValue(requireField(field), std::move(v));
}

void Table::setNull(int field) {
    // An empty Value holds monostate, so null goes through the same conversion and passes through
    // unchanged.
    setValue(field, Value{});
}

int64_t Table::asInteger(int field) const {
    const Value v = value(field);
    if (const auto* i = std::get_if<int64_t>(&v)) return *i;
    // Doubles round half to even, so 2.5 gives 2 and 3.5 gives 4. Null falls through to 0.
    if (const auto* x = std::get_if<double>(&v)) return roundToEven(*x);
    if (const auto* s = std::get_if<std::string>(&v)) {
        // Text is trimmed and parsed, so " 12 " gives 12 while "1.5" throws.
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
    // Doubles use the shortest form here, unlike the fixed notation used when a double is stored
    // into a string field.
    if (const auto* x = std::get_if<double>(&v)) return realText(*x);
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    return {};
}

// Maps a position in the visible order to a stored row index. Positions run from 0 to count()-1,
// and any other position throws.
size_t Table::Impl::storedRowAt(int position) {
    settle();
    if (position < 0 || position >= count()) {
        throw Error("Row position " + std::to_string(position) + " out of range");
    }
    return static_cast<size_t>(rowAtPos(position));
}

Value Table::valueAt(int position, int field) const {
    d->requireActive();
    d->checkField(field);
    Value out;
    d->readCell(static_cast<size_t>(field), d->storedRowAt(position), out);
    return out;
}

std::string_view Table::textAt(int position, int field) const {
    d->requireActive();
    d->checkField(field);
    if (d->kinds[static_cast<size_t>(field)] != Kind::Text)
        throw Error("Field '" + d->fields[static_cast<size_t>(field)].name + "' is not a string field");
    const size_t r = d->storedRowAt(position);
    const Column& c = d->columns[static_cast<size_t>(field)];
    // The view refers to the stored string itself, not a copy. Null cells give an empty view.
    return c.null[r] ? std::string_view() : std::string_view(c.text[r]);
}

void Table::copyFrom(const Table& other) {
    if (&other == this) return;
    const Impl& src = *other.d;
    // An inactive source yields its fields with empty columns and zero rows.
    std::vector<Column> columns(src.fields.size());
    size_t rows = 0;
    if (src.active) {
        rows = src.seq.size() - src.deletedCount;
        // Without deleted rows the columns are copied whole. Otherwise only live rows are copied,
        // in stored order and not sort order, and each null flag stays beside its cell.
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
    // adopt validates the copy and takes it over with fresh sequence numbers.
    d->adopt(src.fields, std::move(columns), rows);
}

const std::vector<Table::Column>& Table::storedColumns() const {
    d->requireActive();
    // The stored columns still include cells of deleted rows. Pair them with deletedRows to skip
    // those.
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
