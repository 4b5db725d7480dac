/*
 * Prefix search over one field of a table in its current order, letter case ignored. findFirst and
 * findNext store the field and value and start at the top or after the current row, and the stored
 * pair lets findNext(table) repeat the search. locate walks positions one by one, comparing the
 * value with the text cellText renders for each cell.
 */
#include "region_search.h"

#include <cmath>
#include <variant>

#include "core/convert.h"
#include "core/date.h"
#include "core/table.h"

namespace morvane {

namespace {

// ASCII only: bytes outside A to Z, UTF-8 bytes included, are compared as they are.
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool startsWithIgnoreCase(std::string_view text, std::string_view prefix) {
    // An empty prefix matches every cell, including the empty text of a null cell.
    if (prefix.size() > text.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (lower(text[i]) != lower(prefix[i])) return false;
    }
    return true;
}

}  // namespace

RegionSearch::RegionSearch(RegionalFormat format) : m_format(format) {}

int RegionSearch::findFirst(const Table& table, std::string_view field, std::string_view value) {
    const int index = table.requireField(field);
    m_field = std::string(field);
    m_value = std::string(value);
    m_searched = true;
    return locate(table, index, value, 0, m_format);
}

int RegionSearch::findNext(const Table& table, std::string_view field, std::string_view value) {
    const int index = table.requireField(field);
    m_field = std::string(field);
    m_value = std::string(value);
    m_searched = true;
    return locate(table, index, value, table.position() + 1, m_format);
}

int RegionSearch::findNext(const Table& table) const {
    return locate(table, table.requireField(m_field), m_value, table.position() + 1, m_format);
}

bool RegionSearch::hasSearched() const {
    return m_searched;
}

const std::string& RegionSearch::field() const {
    return m_field;
}

const std::string& RegionSearch::value() const {
    return m_value;
}

int RegionSearch::locate(const Table& table, int field, std::string_view value, int from,
                         const RegionalFormat& format) {
    const int count = table.rowCount();
    // A negative start begins at the top.
    for (int p = from < 0 ? 0 : from; p < count; ++p) {
        if (startsWithIgnoreCase(cellText(table, p, field, format), value)) return p;
    }
    return -1;
}

std::string RegionSearch::cellText(const Table& table, int position, int field,
                                   const RegionalFormat& format) {
    const Value v = table.valueAt(position, field);
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    if (const auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
    if (const auto* x = std::get_if<double>(&v)) {
        const FieldType type = table.field(field).type;
        // Date and DateTime cells hold a day number whose fraction is the time of day; it is
        // floored away, so 44200.75 reads as day 44200 in the format's date text.
        if (type == FieldType::Date || type == FieldType::DateTime) {
            return Date(static_cast<int32_t>(std::floor(*x))).toLocaleText(format);
        }
        return floatToStr(*x, format);
    }
    return {};
}

}  // namespace morvane
