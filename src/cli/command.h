#pragma once

#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "option.h"

namespace morvane {

/// A command of the command-line tool (`run`, `tune`, ...): its forms, its options and what it does.
/// A command reads its arguments into itself, then runs once.
class Command {
public:
    virtual ~Command() = default;
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    /// The name typed after the program's.
    const std::string& name() const { return m_name; }
    /// Its forms, each as typed after the program's name ("run [options]").
    const std::vector<std::string>& forms() const { return m_forms; }
    /// What it does, in a few words.
    const std::string& summary() const { return m_summary; }
    /// Its options, in the order the usage lists them.
    const std::vector<Option>& options() const { return m_options; }
    /// What the usage says after the options; may be empty.
    const std::string& notes() const { return m_notes; }
    /// The usage text: the forms, one entry per option, then the notes.
    std::string usage() const;

    /// Reads the arguments after the command's name. False when they ask for the usage (--help or
    /// -h where an option may stand); throws UsageError for arguments it cannot take.
    virtual bool parse(std::span<const std::string> args);
    /// Runs the command as its arguments asked; returns the exit status.
    virtual int run(std::ostream& out, std::ostream& err) = 0;

protected:
    Command(std::string name, std::vector<std::string> forms, std::string summary);
    /// Appends an option to the command's list.
    void add(Option option);
    /// Appends options to the command's list.
    void add(std::vector<Option> options);
    void setNotes(std::string notes) { m_notes = std::move(notes); }
    /// Takes an argument that is not an option; by default it is an unknown option.
    virtual void operand(const std::string& arg);
    /// Checks the options together once all are read; throws UsageError.
    virtual void check() {}

private:
    std::string m_name, m_summary, m_notes;
    std::vector<std::string> m_forms;
    std::vector<Option> m_options;
};

/// True for the arguments that ask for a usage text.
bool asksForHelp(const std::string& arg);
/// An entry of a usage text: `head` (the option, or a command's name), then `text` wrapped into
/// lines of at most `width` characters that start at column `indent`; a head that reaches that
/// column stands on a line of its own. Every line ends with a newline.
std::string usageEntry(const std::string& head, const std::string& text, size_t indent, size_t width);

}  // namespace morvane
