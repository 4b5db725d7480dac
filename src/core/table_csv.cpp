/*
 * Writes a Table as comma-separated text: first a header line of field names, then one line for
 * each row position from 0 up to rowCount(), with each cell read through valueAt. Integers are
 * printed as they are. Reals are printed as dates for Date and DateTime fields, and through
 * floatToRoundTrip otherwise. Strings are quoted only when needed, and any other Value alternative
 * leaves the cell empty. Every line ends with a bare '\n'.
 */
#include "table_csv.h"

#include <cmath>
#include <cstdio>

#include "convert.h"
#include "date.h"
#include "table.h"

namespace morvane {

namespace {

void writeText(const std::string& s, std::ostream& out) {
    // Only a comma, a double quote, CR or LF triggers quoting.
    if (s.find_first_of(",\"\r\n") == std::string::npos) {
        out << s;
        return;
    }
    out << '"';
    // Each double quote is doubled: He said "hi" becomes "He said ""hi""".
    for (char c : s) {
        if (c == '"') out << '"';
        out << c;
    }
    out << '"';
}

void writeDate(double serial, bool withTime, std::ostream& out) {
    const double whole = std::floor(serial);
    out << Date(static_cast<int32_t>(whole)).toIso();
    const long seconds = std::lround((serial - whole) * 86400.0);
    if (withTime && seconds > 0 && seconds < 86400) {
        char buf[16];
        // Hours, minutes and seconds are split from one total: 3725 seconds gives T01:02:05.
        std::snprintf(buf, sizeof buf, "T%02ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60, seconds % 60);
        out << buf;
    }
}

}  // namespace

void writeTableCsv(const Table& table, std::ostream& out) {
    const int fields = table.fieldCount();
    for (int f = 0; f < fields; ++f) {
        if (f) out << ',';
        writeText(table.field(f).name, out);
    }
    out << '\n';
    for (int pos = 0; pos < table.rowCount(); ++pos) {
        for (int f = 0; f < fields; ++f) {
            if (f) out << ',';
            const Value& v = table.valueAt(pos, f);
            const FieldType type = table.field(f).type;
            if (auto i = std::get_if<int64_t>(&v)) {
                out << *i;
            } else if (auto d = std::get_if<double>(&v)) {
                if (type == FieldType::Date || type == FieldType::DateTime)
                    writeDate(*d, type == FieldType::DateTime, out);
                else
                    out << floatToRoundTrip(*d);
            } else if (auto s = std::get_if<std::string>(&v)) {
                writeText(*s, out);
            }
        }
        out << '\n';
    }
}

}  // namespace morvane
