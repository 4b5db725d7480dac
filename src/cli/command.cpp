/*
 * Base of the command-line commands. Options are registered in the constructor with add(), parse()
 * walks the arguments matching option names exactly, and it hands each value to the option's read
 * callback. check() runs once everything is read. usage() lists the forms, then one entry per
 * option wrapped by usageEntry, then the notes.
 */
#include "command.h"

#include <algorithm>

#include "usage_error.h"

namespace morvane {

namespace {

/// Where the help of an option starts, and the width of a usage text.
constexpr size_t kHelpColumn = 25;
constexpr size_t kUsageWidth = 100;

}  // namespace

Command::Command(std::string name, std::vector<std::string> forms, std::string summary)
    : m_name(std::move(name)), m_summary(std::move(summary)), m_forms(std::move(forms)) {}

void Command::add(Option option) {
    m_options.push_back(std::move(option));
}

void Command::add(std::vector<Option> options) {
    for (Option& o : options) m_options.push_back(std::move(o));
}

std::string Command::usage() const {
    std::string text;
    for (size_t i = 0; i < m_forms.size(); ++i)
        text += (i == 0 ? "usage: morvane-cli " : "       morvane-cli ") + m_forms[i] + '\n';
    for (const Option& o : m_options)
        text += usageEntry("  " + o.name + (o.value.empty() ? "" : " " + o.value), o.help, kHelpColumn,
                           kUsageWidth);
    if (!m_notes.empty()) text += usageEntry("", m_notes, 2, kUsageWidth);
    return text;
}

// A help argument anywhere returns false before check() runs. An argument matching no option goes
// to operand(), and an option repeated later calls read() again.
bool Command::parse(std::span<const std::string> args) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (asksForHelp(arg)) return false;
        const auto option = std::find_if(m_options.begin(), m_options.end(),
                                         [&arg](const Option& o) { return o.name == arg; });
        if (option == m_options.end()) {
            operand(arg);
        } else if (option->value.empty()) {
            // An option with an empty value name is a flag, and its reader is called with an empty
            // string.
            option->read({});
        } else {
            if (i + 1 >= args.size()) throw UsageError{arg + " needs a value"};
            // ++i consumes the next argument as the value whatever it is, so "--out --help" takes
            // "--help" as the file name.
            option->read(args[++i]);
        }
    }
    check();
    return true;
}

void Command::operand(const std::string& arg) {
    throw UsageError{"unknown option " + arg};
}

bool asksForHelp(const std::string& arg) {
    return arg == "--help" || arg == "-h";
}

std::string usageEntry(const std::string& head, const std::string& text, size_t indent, size_t width) {
    std::string out = head;
    // A head that reaches the indent column stands on its own line. Example: with indent 25, "
    // --out FILE" (12 characters) stays, and 13 spaces pad it to column 25.
    if (head.size() + 1 > indent) out += '\n';
    size_t column = head.size() + 1 > indent ? 0 : head.size();
    bool lineEmpty = true;
    for (size_t from = 0; from < text.size();) {
        const size_t start = text.find_first_not_of(' ', from);
        // Empty or all-space text leaves just the head and a newline.
        if (start == std::string::npos) break;
        const size_t end = std::min(text.find(' ', start), text.size());
        const size_t length = end - start;
        if (lineEmpty) {
            out.append(indent - column, ' ');
            column = indent;
        } else if (column + 1 + length > width) {
            out += '\n' + std::string(indent, ' ');
            column = indent;
        } else {
            out += ' ';
            ++column;
        }
        out.append(text, start, length);
        column += length;
        lineEmpty = false;
        from = end;
    }
    return out + '\n';
}

}  // namespace morvane
