#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/table.h"

namespace morvane {

/// One field's entry of the filter dialog's per-field form: the field name and the typed value.
struct FieldFilterValue {
    std::string field;
    std::string value;
};

/// The filter dialog's free-form filter, parsed once against a table's fields and then applied
/// to its rows.
///
/// The language:
/// - a condition is `Field op value`, `Field = null`, `Field <> null`, `Field is null` or
///   `Field is not null`; op is one of =, <>, <, >, <=, >=;
/// - a field is a bare name (letters, digits, '_') or a name in brackets, `[Median Age]`; names
///   ignore letter case;
/// - a value is a number (`12`, `-3.5`, `1e6`, always with a decimal point), a text in single or
///   double quotes (a doubled quote inside stands for one), or `null`;
/// - conditions combine with `and`, `or` and `not` (in rising order of binding) and parentheses;
///   keywords ignore letter case.
///
/// How a cell compares, by the field's type:
/// - text fields: letter case is ignored; `=` holds when the typed value matches the START of the
///   cell's text (`Region = 'Aus'` finds Australia and Austria), `<>` when it does not; '%' in
///   the typed value stands for any run of characters (`'%land'` finds Finland and Iceland...);
///   <, >, <=, >= compare the whole texts;
/// - whole-number fields compare exactly; real and currency fields compare both sides rounded
///   to four decimals, a tolerance of 0.0001 (`MedianAge = 38.7` holds for 38.70004);
/// - date fields take a quoted date, "YYYY-MM-DD" or day first "d/MM/yyyy", and compare whole
///   days (a date-time on that day equals it);
/// - an empty text is null; a null cell equals only null, differs from every value (`<>` holds)
///   and fails every ordering comparison.
class FilterExpression {
public:
    /// An expression that every row passes (the empty filter).
    FilterExpression();

    /// Parses a filter against the table's fields. Throws Error "Filter expression incorrectly
    /// formatted: <what is wrong>" for a malformed text, an unknown field or an unusable value.
    /// An empty or blank text gives the expression every row passes.
    static FilterExpression parse(std::string_view text, const Table& table);

    /// True when the row at a position of the table's current order passes.
    bool matches(const Table& table, int position) const;

    /// True when a row passes (a row as a table's filter hands it over).
    bool matches(const Table::Row& row) const;

    /// The expression as a table's row filter (Table::setFilter): only the rows that pass are
    /// visible. Empty for the expression every row passes, which shows every row. The filter
    /// shares the parsed expression, so it outlives this object.
    Table::RowFilter rowFilter() const;

    /// The positions, in the table's current order, of every row that passes.
    std::vector<int> matchingRows(const Table& table) const;

    /// True for the expression every row passes.
    bool isEmpty() const;

    /// The text the expression was parsed from.
    const std::string& text() const;

    /// The free-form text of the dialog's per-field form: one `Field = 'value'` condition per
    /// entry with a non-blank value, joined with "and"; an empty text when every value is blank.
    static std::string fromFieldValues(std::span<const FieldFilterValue> values);

    /// The parsed form: a combination of nodes or one comparison (filter_expression.cpp).
    struct Node;

private:
    std::shared_ptr<const Node> m_root;
    std::string m_text;
};

}  // namespace morvane
