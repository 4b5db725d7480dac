#pragma once

#include <QString>

#include <cstdio>

#include "ui/dialogs.h"

namespace morvane::tools {

/// The dialogs of a picture-taking tool: every question gets the same answer, information goes
/// unshown, and an error goes to standard error and marks the run failed.
class ScriptedDialogs : public QtDialogs {
public:
    explicit ScriptedDialogs(bool answer) : m_answer(answer) {}
    void showError(QWidget*, const QString&, const QString& message) override {
        std::fprintf(stderr, "error: %s\n", qPrintable(message));
        failed = true;
    }
    bool askYesNo(QWidget*, const QString&, const QString&) override { return m_answer; }
    bool askWarning(QWidget*, const QString&, const QString&) override { return m_answer; }
    void showInformation(QWidget*, const QString&, const QString&) override {}
    bool failed = false;

private:
    bool m_answer;
};

}  // namespace morvane::tools
