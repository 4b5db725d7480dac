/*
 * Parses a filter text typed against a table's fields into a tree of Or, And, Not and Compare
 * nodes, and tests rows with it. tokenize cuts the text into tokens that end with one End token,
 * and Parser reads them by recursive descent, where "or" binds loosest, then "and", then "not" and
 * parentheses. Each field name is resolved through the table while parsing, and each literal is
 * converted once to the field's kind. Node::eval reads cells through a callback, so the same tree
 * serves table positions, Row objects and the RowFilter closure. A blank text gives no root and
 * matches every row; fromFieldValues builds filter text from field and value pairs.
 */
#include "filter_expression.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <variant>

#include "core/date.h"
#include "core/error.h"
#include "core/table.h"
#include "core/text.h"

namespace morvane {

namespace {

enum class Op { Equal, NotEqual, Less, Greater, LessEqual, GreaterEqual };

// Changes ASCII letters only, whatever the locale, so other bytes pass through unchanged.
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

[[noreturn]] void fail(const std::string& what) {
    throw Error("Filter expression incorrectly formatted: " + what);
}

// True when the pattern, '%' standing for any run of characters, matches the start of the text.
// Both are in lower case already.
bool matchesStart(std::string_view pattern, std::string_view text) {
    // The part before the first '%' must start the text. Each later segment is searched from where
    // the previous one ended. Pattern "a%c" against "abcd": "a" starts the text, then "c" is found
    // at 2, so it matches; "ab" matches "abc" too, because the end is open.
    size_t cut = pattern.find('%');
    const std::string_view head = pattern.substr(0, cut);
    if (text.substr(0, head.size()) != head) return false;
    size_t at = head.size();
    while (cut != std::string_view::npos) {
        pattern.remove_prefix(cut + 1);
        cut = pattern.find('%');
        const std::string_view segment = pattern.substr(0, cut);
        // The match is open at its end, so the leftmost place of each segment is the best one.
        const size_t found = text.find(segment, at);
        if (found == std::string_view::npos) return false;
        at = found + segment.size();
    }
    return true;
}

double roundedFour(double x) {
    // Gives the value in units of 1/10000, and both sides of a Real comparison use it: 1.23456 and
    // 1.2346 both become 12346 and compare equal.
    return std::round(x * 10000.0);
}

// A date typed as YYYY-MM-DD or day first as d/MM/yyyy (also with '-' or '.' between).
std::optional<Date> parseDateLiteral(std::string_view text) {
    // Three runs of 1 to 4 digits, each pair separated by '/', '-' or '.', where the separators
    // may differ. A 4-digit first run is read as year-month-day and a 4-digit last run as
    // day-month-year, so "5.3.2024" gives fromYmd(2024, 3, 5). Two-digit years and any trailing
    // characters give nullopt.
    int parts[3] = {0, 0, 0};
    size_t digits[3] = {0, 0, 0};
    int n = 0;
    size_t i = 0;
    while (n < 3) {
        const size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        if (i == start || i - start > 4) return std::nullopt;
        std::from_chars(text.data() + start, text.data() + i, parts[n]);
        digits[n] = i - start;
        ++n;
        if (n == 3) break;
        if (i >= text.size() || (text[i] != '/' && text[i] != '-' && text[i] != '.')) return std::nullopt;
        ++i;
    }
    if (i != text.size()) return std::nullopt;
    if (digits[0] == 4) return Date::fromYmd(parts[0], parts[1], parts[2]);
    if (digits[2] == 4) return Date::fromYmd(parts[2], parts[1], parts[0]);
    return std::nullopt;
}

std::optional<double> parseNumber(std::string_view text) {
    text = trimBlanks(text);
    // from_chars does not take a leading '+', so one is dropped first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double v = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole trimmed text must be consumed. Out-of-range values and the "inf"/"nan" forms
    // from_chars accepts are refused, so " +2.5 " gives 2.5 while "1e400" and "2x" give nullopt.
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

enum class Kind { Text, Whole, Real, Day };

Kind kindOf(FieldType type) {
    // Currency compares like Double, rounded to four decimals; String and any type not listed
    // compare as text.
    switch (type) {
        case FieldType::Int32:
        case FieldType::Int64:
            return Kind::Whole;
        case FieldType::Double:
        case FieldType::Currency:
            return Kind::Real;
        case FieldType::Date:
        case FieldType::DateTime:
            return Kind::Day;
        case FieldType::String:
            break;
    }
    return Kind::Text;
}

}  // namespace

/// One node of the parsed expression: a combination of nodes or a single comparison.
struct FilterExpression::Node {
    enum class Type { Or, And, Not, Compare };
    Type type = Type::Compare;
    std::vector<std::shared_ptr<const Node>> children;

    // Compare: the field, the operator and the typed value prepared for the field's kind.
    int field = -1;
    Kind kind = Kind::Text;
    Op op = Op::Equal;
    bool isNull = false;  ///< the typed value is null (or an empty text)
    std::string text;     ///< Text: the typed value in lower case
    double number = 0;    ///< Whole: the value; Real: rounded to four decimals; Day: the day number

    /// `cellOf(field)` reads a cell of the row being looked at.
    template <class CellOf>
    bool eval(const CellOf& cellOf) const {
        // Or and And stop at the first child that decides the result; Not always has exactly one
        // child.
        switch (type) {
            case Type::Or:
                for (const auto& c : children) {
                    if (c->eval(cellOf)) return true;
                }
                return false;
            case Type::And:
                for (const auto& c : children) {
                    if (!c->eval(cellOf)) return false;
                }
                return true;
            case Type::Not:
                return !children.front()->eval(cellOf);
            case Type::Compare:
                break;
        }
        const Value cell = cellOf(field);
        const bool cellNull = std::holds_alternative<std::monostate>(cell);
        // When either side is null, only = and <> are decided (true when both or neither are
        // null); every ordering comparison with a null is false.
        if (isNull || cellNull) {
            const bool same = isNull == cellNull;
            if (op == Op::Equal) return same;
            if (op == Op::NotEqual) return !same;
            return false;
        }
        int order = 0;
        if (kind == Kind::Text) {
            // A Text node needs the cell to hold a std::string. = and <> use the '%' start match,
            // so 'smi' matches "Smith", while the ordering operators compare the lowered texts
            // byte by byte.
            const std::string cellText = lowered(std::get<std::string>(cell));
            if (op == Op::Equal) return matchesStart(text, cellText);
            if (op == Op::NotEqual) return !matchesStart(text, cellText);
            order = cellText.compare(text);
        } else {
            double x = 0;
            // An int64 or double cell is read as a number; any other value counts as 0.
            if (const auto* i = std::get_if<int64_t>(&cell)) {
                x = static_cast<double>(*i);
            } else if (const auto* r = std::get_if<double>(&cell)) {
                x = *r;
            }
            if (kind == Kind::Real) x = roundedFour(x);
            // Flooring drops the time of day, so a DateTime of 45000.75 equals a date literal
            // whose serial is 45000. Whole values compare exactly, so = 3.5 never matches an
            // integer field.
            if (kind == Kind::Day) x = std::floor(x);
            order = x < number ? -1 : (x > number ? 1 : 0);
        }
        switch (op) {
            case Op::Equal:
                return order == 0;
            case Op::NotEqual:
                return order != 0;
            case Op::Less:
                return order < 0;
            case Op::Greater:
                return order > 0;
            case Op::LessEqual:
                return order <= 0;
            case Op::GreaterEqual:
                return order >= 0;
        }
        return false;
    }
};

namespace {

using NodePtr = std::shared_ptr<const FilterExpression::Node>;
using Node = FilterExpression::Node;

struct Token {
    enum class Type { Word, Name, Text, Number, Operator, Open, Close, End };
    Type type = Type::End;
    std::string text;  ///< word, name, text (unquoted), number or operator as written
    size_t at = 0;     ///< 1-based character position, for messages
};

// Blanks, CR and LF between tokens are skipped, and the result always ends with one End token
// placed after the last character. An operator is '=', '<' or '>', optionally followed by '=' or,
// after '<', by '>'; "=<" therefore gives '=' and then '<'.
std::vector<Token> tokenize(std::string_view s) {
    std::vector<Token> tokens;
    size_t i = 0;
    while (true) {
        while (i < s.size() && (isBlank(s[i]) || s[i] == '\r' || s[i] == '\n')) ++i;
        Token t;
        t.at = i + 1;
        if (i >= s.size()) {
            tokens.push_back(t);
            return tokens;
        }
        const char c = s[i];
        if (c == '(' || c == ')') {
            t.type = c == '(' ? Token::Type::Open : Token::Type::Close;
            t.text = std::string(1, c);
            ++i;
        } else if (c == '=' || c == '<' || c == '>') {
            t.type = Token::Type::Operator;
            t.text = std::string(1, c);
            ++i;
            if (c != '=' && i < s.size() && (s[i] == '=' || (c == '<' && s[i] == '>'))) t.text += s[i++];
        } else if (c == '\'' || c == '"') {
            t.type = Token::Type::Text;
            ++i;
            while (true) {
                if (i >= s.size())
                    fail("text starting at position " + std::to_string(t.at) + " has no closing quote");
                if (s[i] == c) {
                    // A doubled quote inside a text stands for one quote of that kind: 'O''Neil'
                    // gives O'Neil.
                    if (i + 1 < s.size() && s[i + 1] == c) {
                        t.text += c;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                t.text += s[i++];
            }
        } else if (c == '[') {
            t.type = Token::Type::Name;
            // A bracketed name runs to the first ']', and its ends are trimmed, so "[ Unit price
            // ]" names "Unit price".
            const size_t close = s.find(']', i + 1);
            if (close == std::string_view::npos) {
                fail("field name starting at position " + std::to_string(t.at) + " has no closing ']'");
            }
            t.text = std::string(trimBlanks(s.substr(i + 1, close - i - 1)));
            i = close + 1;
        } else if ((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+') {
            t.type = Token::Type::Number;
            const size_t start = i;
            ++i;
            while (i < s.size()) {
                const char d = s[i];
                const bool exponentSign = (d == '-' || d == '+') && (s[i - 1] == 'e' || s[i - 1] == 'E');
                if (!((d >= '0' && d <= '9') || d == '.' || d == 'e' || d == 'E' || exponentSign)) break;
                ++i;
            }
            t.text = std::string(s.substr(start, i - start));
            if (!parseNumber(t.text))
                fail("'" + t.text + "' at position " + std::to_string(t.at) + " is not a number");
        } else if (isNameChar(c)) {
            t.type = Token::Type::Word;
            const size_t start = i;
            while (i < s.size() && isNameChar(s[i])) ++i;
            t.text = std::string(s.substr(start, i - start));
        } else {
            fail("unexpected '" + std::string(1, c) + "' at position " + std::to_string(t.at));
        }
        tokens.push_back(std::move(t));
    }
}

bool isKeyword(const Token& t, std::string_view word) {
    // Keywords are matched without regard to case, and only on bare words, so "[and]" stays a
    // field name.
    return t.type == Token::Type::Word && equalsIgnoreCase(t.text, word);
}

std::string describe(const Token& t) {
    if (t.type == Token::Type::End) return "the end of the filter";
    if (t.type == Token::Type::Text) return "'" + t.text + "' at position " + std::to_string(t.at);
    return "\"" + t.text + "\" at position " + std::to_string(t.at);
}

class Parser {
public:
    Parser(std::vector<Token> tokens, const Table& table) : m_tokens(std::move(tokens)), m_table(table) {}

    NodePtr parseAll() {
        NodePtr root = parseOr();
        if (peek().type != Token::Type::End) fail("expected \"and\" or \"or\" before " + describe(peek()));
        return root;
    }

private:
    const Token& peek() const { return m_tokens[m_at]; }
    // Never moves past the End token, which is always there, so reading beyond the end keeps
    // returning End and peek() stays in range.
    const Token& take() { return m_tokens[m_at < m_tokens.size() - 1 ? m_at++ : m_at]; }

    NodePtr combine(Node::Type type, std::vector<NodePtr> children) {
        // A single part is returned as it is, so no Or or And node has only one child.
        if (children.size() == 1) return children.front();
        auto node = std::make_shared<Node>();
        node->type = type;
        node->children = std::move(children);
        return node;
    }

    NodePtr parseOr() {
        std::vector<NodePtr> parts{parseAnd()};
        while (isKeyword(peek(), "or")) {
            take();
            parts.push_back(parseAnd());
        }
        return combine(Node::Type::Or, std::move(parts));
    }

    NodePtr parseAnd() {
        std::vector<NodePtr> parts{parseNot()};
        while (isKeyword(peek(), "and")) {
            take();
            parts.push_back(parseNot());
        }
        return combine(Node::Type::And, std::move(parts));
    }

    NodePtr parseNot() {
        // Each "not" and each parenthesis is one level deeper in the parser and in the matching;
        // a bound keeps the stack safe whatever is typed.
        if (++m_depth > kMaxDepth)
            fail("more than " + std::to_string(kMaxDepth) + " levels of parentheses and \"not\"");
        NodePtr node = parseNotAt();
        --m_depth;
        return node;
    }

    NodePtr parseNotAt() {
        if (isKeyword(peek(), "not")) {
            take();
            auto node = std::make_shared<Node>();
            node->type = Node::Type::Not;
            node->children.push_back(parseNot());
            return node;
        }
        if (peek().type == Token::Type::Open) {
            take();
            // A parenthesised group starts again at the loosest level, and its depth is counted
            // through the parseNot call that got here.
            NodePtr inner = parseOr();
            if (peek().type != Token::Type::Close) fail("expected ')' instead of " + describe(peek()));
            take();
            return inner;
        }
        return parseCondition();
    }

    NodePtr parseCondition() {
        const Token name = take();
        // "not" is missing from this list because parseNotAt has already taken it, so a word
        // reaching here is never "not".
        const bool reserved = isKeyword(name, "and") || isKeyword(name, "or") || isKeyword(name, "null") ||
                              isKeyword(name, "is");
        if ((name.type != Token::Type::Word && name.type != Token::Type::Name) ||
            (name.type == Token::Type::Word && reserved)) {
            fail("expected a field name instead of " + describe(name));
        }
        const int field = m_table.fieldIndex(name.text);
        if (field < 0) fail("unknown field '" + name.text + "'");

        auto node = std::make_shared<Node>();
        node->field = field;
        node->kind = kindOf(m_table.field(field).type);

        // "is null" and "is not null" set the null flag with = or <> and need no value.
        if (isKeyword(peek(), "is")) {
            take();
            node->op = Op::Equal;
            if (isKeyword(peek(), "not")) {
                take();
                node->op = Op::NotEqual;
            }
            if (!isKeyword(peek(), "null")) fail("expected \"null\" instead of " + describe(peek()));
            take();
            node->isNull = true;
            return node;
        }

        const Token op = take();
        if (op.type != Token::Type::Operator) {
            fail("expected a comparison (=, <>, <, >, <=, >=) after '" + name.text + "' instead of " +
                 describe(op));
        }
        // The tokenizer produces only these six operators, so the last branch is ">=".
        node->op = op.text == "="    ? Op::Equal
                   : op.text == "<>" ? Op::NotEqual
                   : op.text == "<"  ? Op::Less
                   : op.text == ">"  ? Op::Greater
                   : op.text == "<=" ? Op::LessEqual
                                     : Op::GreaterEqual;
        const Token value = take();
        const FieldDef& def = m_table.field(field);
        // An empty quoted text means the same as null, so a = '' behaves like a is null.
        if (isKeyword(value, "null") || (value.type == Token::Type::Text && value.text.empty())) {
            if (node->op != Op::Equal && node->op != Op::NotEqual) {
                fail("null can only be compared with = or <> (field '" + def.name + "')");
            }
            node->isNull = true;
            return node;
        }
        if (value.type != Token::Type::Text && value.type != Token::Type::Number) {
            fail("expected a value after '" + op.text + "' instead of " + describe(value));
        }
        switch (node->kind) {
            case Kind::Text:
                // A text field also takes a bare number as written: name = 12 compares with "12".
                node->text = lowered(value.text);
                break;
            case Kind::Whole:
            case Kind::Real: {
                // Quoted numbers are accepted as well, since parseNumber trims and reads the text
                // either way. Whole values are kept as parsed, without rounding.
                const auto number = parseNumber(value.text);
                if (!number) fail("'" + value.text + "' is not a number for field '" + def.name + "'");
                node->number = node->kind == Kind::Real ? roundedFour(*number) : *number;
                break;
            }
            case Kind::Day: {
                // A date must come as quoted text; a bare number is refused for Date and DateTime
                // fields.
                const auto date =
                    value.type == Token::Type::Text ? parseDateLiteral(trimBlanks(value.text)) : std::nullopt;
                if (!date) {
                    fail("'" + value.text + "' is not a date for field '" + def.name +
                         "' (write it in quotes as YYYY-MM-DD or d/MM/yyyy)");
                }
                node->number = date->serial();
                break;
            }
        }
        return node;
    }

    std::vector<Token> m_tokens;
    static constexpr int kMaxDepth = 256;
    size_t m_at = 0;
    int m_depth = 0;
    const Table& m_table;
};

}  // namespace

FilterExpression::FilterExpression() = default;

FilterExpression FilterExpression::parse(std::string_view text, const Table& table) {
    FilterExpression result;
    result.m_text = std::string(text);
    // Text that holds nothing but line breaks once trimBlanks has cut its ends gives no root, and
    // such a filter matches every row.
    if (trimBlanks(text).find_first_not_of("\r\n") == std::string_view::npos) return result;
    result.m_root = Parser(tokenize(text), table).parseAll();
    return result;
}

bool FilterExpression::matches(const Table& table, int position) const {
    // With no root, every position matches.
    return !m_root || m_root->eval([&](int field) { return table.valueAt(position, field); });
}

bool FilterExpression::matches(const Table::Row& row) const {
    return !m_root || m_root->eval([&](int field) { return row.value(field); });
}

Table::RowFilter FilterExpression::rowFilter() const {
    // An empty RowFilter stands for no filtering. Otherwise the closure holds its own share of the
    // tree, so it stays usable after this FilterExpression is gone.
    if (!m_root) return {};
    return [root = m_root](const Table::Row& row) {
        return root->eval([&](int field) { return row.value(field); });
    };
}

std::vector<int> FilterExpression::matchingRows(const Table& table) const {
    std::vector<int> rows;
    const int count = table.rowCount();
    // Positions come out in ascending order, from 0 to rowCount() - 1.
    for (int p = 0; p < count; ++p) {
        if (matches(table, p)) rows.push_back(p);
    }
    return rows;
}

bool FilterExpression::isEmpty() const {
    return !m_root;
}

const std::string& FilterExpression::text() const {
    return m_text;
}

std::string FilterExpression::fromFieldValues(std::span<const FieldFilterValue> values) {
    std::string out;
    for (const FieldFilterValue& v : values) {
        // Pairs whose value is blank are left out. {Name, O'Neil}, {unit price, 12} give: Name =
        // 'O''Neil' and [unit price] = '12'. For text fields = is a start match, so the value
        // 'Smi' also matches "Smith".
        if (trimBlanks(v.value).empty()) continue;
        if (!out.empty()) out += " and ";
        // A field is written bare only when it is non-empty, does not start with a digit, holds
        // only letters, digits and '_', and is not a keyword; any other field goes in brackets.
        bool bare = !v.field.empty() && !(v.field.front() >= '0' && v.field.front() <= '9');
        for (char c : v.field) bare = bare && isNameChar(c);
        for (const char* word : {"and", "or", "not", "null", "is"})
            bare = bare && !equalsIgnoreCase(v.field, word);
        out += bare ? v.field : "[" + v.field + "]";
        out += " = '";
        for (char c : v.value) {
            out += c;
            if (c == '\'') out += '\'';
        }
        out += '\'';
    }
    return out;
}

}  // namespace morvane
