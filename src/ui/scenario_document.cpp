/*
 * Holds the scenario being edited and turns each edit into the signals the pages follow. Each
 * setter checks for a difference and passes a small lambda to change. change applies the lambda to
 * a copy, swaps the copy in, then emits one signal per changed input, followed by startDateChanged
 * and optionsChanged when those changed. replace swaps in a whole scenario without comparing and
 * emits only scenarioReplaced. run delegates to the workspace and, for a full run, rebuilds the
 * summary lines.
 */
#include "scenario_document.h"

#include "dialogs.h"
#include "error_box.h"
#include "model/summary.h"
#include "scenarios/presets.h"
#include "workspace.h"

#include <utility>
#include <vector>

namespace morvane {

namespace {

/// The texts the input fields are made with, before any preset.
Scenario formTexts() {
    // Every input gets its form default; the other Scenario fields keep their default values.
    Scenario s;
    for (int i = 0; i < kInputCount; ++i) {
        const auto input = static_cast<Input>(i);
        s.texts[input] = std::string(inputFormDefault(input));
    }
    return s;
}

QStringList lines(const std::vector<std::string>& text) {
    QStringList out;
    out.reserve(static_cast<qsizetype>(text.size()));
    for (const std::string& line : text) out << QString::fromStdString(line);
    return out;
}

}  // namespace

ScenarioDocument::ScenarioDocument(Workspace& workspace, QObject* parent)
    : QObject(parent),
      m_workspace(workspace),
      m_scenario(formTexts()),
      m_name(QString::fromUtf8(kPresetNames[0].data(), static_cast<qsizetype>(kPresetNames[0].size()))) {}

void ScenarioDocument::change(const std::function<void(Scenario&)>& edit) {
    // The edit works on a copy, so signals fire only once m_scenario holds the whole new state and
    // no handler sees a half-applied change.
    Scenario next = m_scenario;
    edit(next);
    // exchange leaves the old scenario in before for the comparisons below.
    const Scenario before = std::exchange(m_scenario, std::move(next));
    for (int i = 0; i < kInputCount; ++i) {
        const auto input = static_cast<Input>(i);
        if (before.texts[input] != m_scenario.texts[input]) emit inputChanged(input);
    }
    if (before.startDate != m_scenario.startDate) emit startDateChanged();
    // A change to any of the three options emits a single optionsChanged.
    if (before.geometricMean != m_scenario.geometricMean || before.presetIndex != m_scenario.presetIndex ||
        before.showDate != m_scenario.showDate)
        emit optionsChanged();
}

void ScenarioDocument::setInput(Input input, const std::string& text) {
    // An equal value returns early without copying or emitting anything.
    if (m_scenario.texts[input] != text) change([&](Scenario& s) { s.texts[input] = text; });
}

void ScenarioDocument::setStartDate(Date date) {
    if (m_scenario.startDate != date) change([&](Scenario& s) { s.startDate = date; });
}

void ScenarioDocument::setGeometricMean(bool on) {
    if (m_scenario.geometricMean != on) change([&](Scenario& s) { s.geometricMean = on; });
}

void ScenarioDocument::setPresetIndex(int index) {
    if (m_scenario.presetIndex != index) change([&](Scenario& s) { s.presetIndex = index; });
}

void ScenarioDocument::setShowDate(bool on) {
    if (m_scenario.showDate != on) change([&](Scenario& s) { s.showDate = on; });
}

void ScenarioDocument::replace(const Scenario& scenario, const QString& name) {
    // Nothing is compared here, so scenarioReplaced fires even when the scenario and name are
    // unchanged.
    m_scenario = scenario;
    m_name = name;
    emit scenarioReplaced();
}

const RunResult& ScenarioDocument::run(const RunRequest& request) {
    // The scenario that ran, also when a handler of the run's signals changes the document.
    const Scenario ran = m_scenario;
    const RunResult& result = m_workspace.runScenario(ran, request);
    // A fit-mode run leaves the summary and its signals untouched.
    if (request.fitMode) return result;
    std::vector<std::string> text;
    try {
        writeSummary(result, ran.presetIndex, m_workspace.format(), text);
    } catch (...) {
        m_summary = lines(text);
        emit summaryChanged();
        throw;
    }
    m_summary = lines(text);
    emit summaryChanged();
    emit predictionReady();
    return result;
}

RunRequest fullRunRequest(const ScenarioDocument& document, Dialogs& dialogs, QWidget* parent) {
    RunRequest request;
    // Only preset 0 asks the question; any other preset keeps the request's default showVicData.
    if (document.scenario().presetIndex == 0)
        request.showVicData =
            dialogs.askYesNo(parent, kAppTitle, QStringLiteral("Do you wish to display actual Vic data?"));
    return request;
}

}  // namespace morvane
