#pragma once

#include "model/scenario.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>

class QWidget;

namespace morvane {

class Dialogs;
struct RunRequest;
struct RunResult;
class Workspace;

/// The scenario being edited: the input texts by control name (the day count among them), the
/// start date, the kind of 7-day mean, the preset chosen and the "Show date" flag, with the name
/// the scenario goes by. Pages edit it and follow it by its signals; none of them holds it.
///
/// Every change goes through `change`, which announces what it changed, each thing once; the
/// setters are its shorthands. It runs through the workspace, and keeps the summary of its last
/// full run.
class ScenarioDocument : public QObject {
    Q_OBJECT
public:
    /// A document of the window's own defaults, run through `workspace`.
    explicit ScenarioDocument(Workspace& workspace, QObject* parent = nullptr);

    const Scenario& scenario() const { return m_scenario; }
    /// The text of an input, as typed.
    const std::string& input(Input input) const { return m_scenario.texts[input]; }
    /// The name a pinned run or a report gives the scenario: the preset's or the scenario file's.
    const QString& name() const { return m_name; }

    /// Applies `edit` to the scenario as one change: each input it changes is announced once by
    /// `inputChanged`, then the start date and the options, if they changed.
    void change(const std::function<void(Scenario&)>& edit);
    /// Puts a text into an input.
    void setInput(Input input, const std::string& text);
    void setStartDate(Date date);
    void setGeometricMean(bool on);
    void setPresetIndex(int index);
    void setShowDate(bool on);
    /// Replaces the whole scenario (a preset applied, a file loaded) under a new name; announced
    /// once, by `scenarioReplaced`.
    void replace(const Scenario& scenario, const QString& name);

    /// Runs the scenario through the workspace (see Workspace::runScenario). A full run (not in fit
    /// mode) writes the summary, then announces `predictionReady`; when the summary cannot be
    /// written, the lines written until then stay and the Error is thrown.
    const RunResult& run(const RunRequest& request);
    /// The summary of the last full run, a line a row.
    const QStringList& summary() const { return m_summary; }

signals:
    void inputChanged(Input input);
    void startDateChanged();
    /// The kind of 7-day mean, the preset index or the "Show date" flag changed.
    void optionsChanged();
    /// The whole scenario and its name were replaced.
    void scenarioReplaced();
    /// The summary changed: a full run ended, or failed part way through its summary.
    void summaryChanged();
    /// A full run ended with its summary: the prediction table holds it.
    void predictionReady();

private:
    Workspace& m_workspace;
    Scenario m_scenario;
    QString m_name;
    QStringList m_summary;
};

/// The request of a full run, as the user's "Run Scenario" makes it: for the user's own
/// scenario (preset 0), the user is asked whether the reported figures are shown beside it.
RunRequest fullRunRequest(const ScenarioDocument& document, Dialogs& dialogs, QWidget* parent);

}  // namespace morvane
