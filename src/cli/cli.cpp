/*
 * Dispatches the command-line tool. allCommands builds a fresh set of commands, and runCli picks
 * one by the first argument, parses the remaining arguments into it and runs it. Every exception
 * becomes an exit status: a usage error is kCliUsage with a usage text, and anything else is
 * kCliFailed. finishCli then checks that what was written to standard output was delivered.
 */
#include "cli.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "commands.h"

namespace morvane {

namespace {

/// The command named `name`; null for none.
std::unique_ptr<Command> commandNamed(const std::string& name) {
    // Moving the match out of a freshly built vector hands over its ownership; the other commands
    // are destroyed when the vector goes.
    for (std::unique_ptr<Command>& command : allCommands())
        if (command->name() == name) return std::move(command);
    return nullptr;
}

/// What `morvane-cli --help` prints: the commands, each with what it does.
std::string commandList() {
    std::string text = "usage: morvane-cli COMMAND [options]\n";
    for (const std::unique_ptr<Command>& command : allCommands()) {
        text += usageEntry("  " + command->name(), command->summary(), 12, 100);
    }
    text +=
        "'morvane-cli COMMAND --help' prints the options of COMMAND; 'morvane-cli --version' the version.\n";
    return text;
}

}  // namespace

// This order is the order of the help list. Each call builds new objects, so options read into one
// command are never shared with another call.
std::vector<std::unique_ptr<Command>> allCommands() {
    std::vector<std::unique_ptr<Command>> commands;
    commands.push_back(makeRunCommand());
    commands.push_back(makeReportCommand());
    commands.push_back(makeCompareCommand());
    commands.push_back(makeTuneCommand());
    commands.push_back(makeFitCommand());
    commands.push_back(makeOwidCommand());
    commands.push_back(makeActualsCommand());
    return commands;
}

int runCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    // argv[0] is dropped; min(argc, 1) keeps argc 0 from starting past the end, and that case
    // gives an empty list.
    const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
    // The command named, once known: a usage error shows its usage alone.
    std::unique_ptr<Command> command;
    try {
        if (args.empty()) throw UsageError{"no command given"};
        const std::string& first = args[0];
        if (first == "--version") {
            out << "morvane-cli " << MORVANE_VERSION << '\n';
            return kCliOk;
        }
        if (asksForHelp(first) || first == "help") {
            // "help COMMAND" is COMMAND's usage.
            if (first == "help" && args.size() > 1) {
                command = commandNamed(args[1]);
                if (!command) throw UsageError{"unknown command " + args[1]};
                out << command->usage();
            } else {
                out << commandList();
            }
            return kCliOk;
        }
        command = commandNamed(first);
        if (!command) throw UsageError{"unknown command " + first};
        // parse() returns false when --help or -h stood where an option may, and the command's
        // usage is then printed with a success status.
        if (!command->parse(std::span<const std::string>(args).subspan(1))) {
            out << command->usage();
            return kCliOk;
        }
        return command->run(out, err);
    } catch (const UsageError& e) {
        // The usage error shows the usage of the named command once one is known, and otherwise
        // the list of all commands.
        err << "morvane-cli: " << e.message << "\n" << (command ? command->usage() : commandList());
        return kCliUsage;
    } catch (const std::bad_alloc&) {
        err << "Not enough memory\n";
        return kCliFailed;
    } catch (const std::exception& e) {
        // Whatever escapes a command ends as a message and a failure, never as an abort.
        err << "morvane-cli: " << e.what() << '\n';
        return kCliFailed;
    } catch (...) {
        err << "morvane-cli: an unexpected failure\n";
        return kCliFailed;
    }
}

int finishCli(int status, std::ostream& err) {
    std::cout.flush();
    const bool delivered = std::cout.good() && std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    // A failed status is kept as it is. Only a successful command whose output could not all be
    // delivered is turned into kCliFailed.
    if (delivered || status != kCliOk) return status;  // a failed command has said why already
    err << kStandardOutputFailure << '\n';
    return kCliFailed;
}

}  // namespace morvane
