#pragma once

#include <string>
#include <string_view>

#include "core/regional_format.h"

namespace morvane {

class Table;

/// The locate dialog's search over one field of a table ("Search Region" / "Search Next"): a
/// row matches when the typed value matches the start of the field's text, letter case ignored.
/// The search only reports positions; the caller moves the table's cursor.
class RegionSearch {
public:
    /// The field first offered by the dialog.
    static constexpr const char* kDefaultField = "Region";
    /// The notice when no (further) row matches.
    static constexpr const char* kNotFound = "No more matching records found";

    explicit RegionSearch(RegionalFormat format = RegionalFormat::c());

    /// Remembers field and value and returns the first matching position from the top of the
    /// table's current order, or -1. Throws Error when the table has no such field.
    int findFirst(const Table& table, std::string_view field, std::string_view value);

    /// Remembers field and value and returns the first matching position after the table's
    /// current row (from the top when there is none), or -1. Throws Error for an unknown field.
    int findNext(const Table& table, std::string_view field, std::string_view value);

    /// Repeats the last search after the current row ("Search Next"), or -1. Call only when
    /// hasSearched(); otherwise the dialog must be opened.
    int findNext(const Table& table) const;

    /// True once a value has been searched for.
    bool hasSearched() const;
    /// The last searched field, "Region" before any search.
    const std::string& field() const;
    /// The last searched value.
    const std::string& value() const;

    /// The first position at or after `from` whose field text starts with the value, letter case
    /// ignored, or -1. Reals and dates read as the format shows them; a null cell reads "".
    static int locate(const Table& table, int field, std::string_view value, int from,
                      const RegionalFormat& format);

    /// The text of a cell as the search reads it.
    static std::string cellText(const Table& table, int position, int field, const RegionalFormat& format);

private:
    RegionalFormat m_format;
    std::string m_field = kDefaultField;
    std::string m_value;
    bool m_searched = false;
};

}  // namespace morvane
