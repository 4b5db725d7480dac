// The workspace on its own, with no window: runs, the search and what it tells its views.
#include "ui/workspace.h"

#include "core/error.h"
#include "model/summary.h"
#include "scenarios/presets.h"
#include "scenarios/reported_data.h"
#include "ui/scenario_document.h"

#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <set>

namespace morvane {

// QtTest runs every private slot below as its own test case, in order; all four build their own
// Workspace with the C format, so no slot depends on what an earlier one left behind.
class WorkspaceTest : public QObject {
    Q_OBJECT

private:
    static Scenario preset(int index) {
        Scenario s = Scenario::formDefaults(RegionalFormat::c());
        applyPreset(index, s, RegionalFormat::c());
        s.presetIndex = index;
        return s;
    }

private slots:
    void runsFillThePredictionTableAndTellTheViews() {
        Workspace workspace(RegionalFormat::c());
        workspace.prepare();
        QSignalSpy changed(&workspace, &Workspace::runChanged);
        // A table view subscribed to a const table hears the same change.
        int heard = 0;
        // std::as_const picks the const overload of predictData, so the subscription is made
        // through the interface a read-only table view has.
        const Table& table = std::as_const(workspace).predictData();
        // The returned subscription is held in a local for the rest of the test; the callback
        // counts every change of any kind.
        auto subscription = table.subscribe([&](Table::Change, int) { ++heard; });

        Scenario s = preset(3);
        workspace.runScenario(s, {});
        QCOMPARE(changed.count(), 1);
        QVERIFY(heard > 0);
        // The row count after a good run of preset 3; the failure cases below compare with this
        // same count to tell that the table kept its rows.
        QCOMPARE(table.rowCount(), 201);
        // Even a run outside fit mode leaves the workspace's fit statistics equal to the figures
        // of its last run.
        QCOMPARE(workspace.fitStatistics().maxPCVariance7DNewCases, workspace.lastRun().maxPCVariance7DNewCases);

        // Fit mode compares with the 27 reported means the workspace was prepared with.
        workspace.runScenario(s, {.fitMode = true});
        const FitStatistics& fit = workspace.fitStatistics();
        QCOMPARE(fit.numberVariances, workspace.lastRun().numberVariances);
        QVERIFY(fit.numberVariances > 0);
        // The mean is checked as an exact quotient; the check above that numberVariances is
        // positive keeps this division defined.
        QCOMPARE(fit.avgPCVariance7DNewCases, fit.sumPCVariance7DNewCases / fit.numberVariances);

        // Inputs refused before day 0 change nothing; a run that fails part way still shows what
        // it ran. Either way the failure names the input.
        const struct {
            Input input;
            const char* text;
            const char* message;
            int changes;
            int rows;
        } failures[] = {
            {Input::edtR0, "abc", "'abc' is not a valid floating point value", 2, 201},
            {Input::EdtIntervDay2, "68.5", "'68.5' is not a valid integer value", 3, 43},
        };
        for (const auto& c : failures) {
            Scenario bad = s;
            bad.texts[c.input] = c.text;
            const FitStatistics before = workspace.fitStatistics();
            // Stays empty when no RunFailure is thrown, so the checks below then fail on both the
            // message and the named input.
            std::optional<Input> named;
            QString message;
            try {
                workspace.runScenario(bad, {});
            } catch (const RunFailure& e) {
                named = e.input();
                message = QString::fromStdString(e.what());
            }
            QCOMPARE(message, QString::fromLatin1(c.message));
            QVERIFY(named == c.input);
            QCOMPARE(changed.count(), c.changes);
            QCOMPARE(table.rowCount(), c.rows);
            // Only for the refused case, the statistics must keep the count they had just before
            // this run.
            if (c.rows == 201) QCOMPARE(workspace.fitStatistics().numberVariances, before.numberVariances);
        }
    }

    void aSearchFillsTheResultsBestFirstOneAtATime() {
        Workspace workspace(RegionalFormat::c());
        workspace.prepare();
        const Scenario base = preset(3);
        SearchRanges ranges = SearchRanges::defaults();
        // The plan's total is the number of evaluations; the models table below must hold exactly
        // that many rows.
        const SearchPlan plan = planSearch(ranges, "140", kAssumedEvaluationsPerMinute);
        const FitActuals actuals = FitActuals::fromTable(workspace.actuals());

        QSignalSpy finished(&workspace, &Workspace::searchFinished);
        workspace.startSearch(GridSearch(base, plan, actuals, RegionalFormat::c()), 2);
        QVERIFY(workspace.searchRunning());
        // A second search started while one is running throws Error rather than queueing.
        QVERIFY_THROWS_EXCEPTION(Error, workspace.startSearch(GridSearch(base, plan, actuals, RegionalFormat::c()), 2));
        // Waits up to 30 seconds of event processing for the first search to end.
        QVERIFY(finished.wait(30000));
        QVERIFY(!workspace.searchRunning());
        QVERIFY(!workspace.searchCancelled());

        const Table& models = workspace.models();
        QCOMPARE(models.rowCount(), static_cast<int>(plan.total));
        // After the search, the cursor rests on row 0, the best fit.
        QCOMPARE(models.position(), 0);
        const int mean = models.requireField("AvgPCVariance7DNewCases");
        // Checks the mean variance never falls from one row to the next, which puts the best fit
        // first; with zero or one row the loop checks nothing.
        for (int pos = 1; pos < models.rowCount(); ++pos)
            QVERIFY(std::get<double>(models.valueAt(pos - 1, mean)) <= std::get<double>(models.valueAt(pos, mean)));
    }
    // No prepare() call here, since only the document's signals are exercised and no run is made.
    void aDocumentAnnouncesEachChangeOnce() {
        Workspace workspace(RegionalFormat::c());
        ScenarioDocument& doc = workspace.document();
        QCOMPARE(doc.input(Input::edtMaxDays), std::string(inputFormDefault(Input::edtMaxDays)));
        QSignalSpy inputs(&doc, &ScenarioDocument::inputChanged);
        QSignalSpy dates(&doc, &ScenarioDocument::startDateChanged);
        QSignalSpy options(&doc, &ScenarioDocument::optionsChanged);
        QSignalSpy replaced(&doc, &ScenarioDocument::scenarioReplaced);
        // For each action: the set of inputs expected to be announced, and the expected counts of
        // the other three signals.
        const struct {
            const char* what;
            std::function<void()> act;
            std::set<Input> inputs;
            int dates, options, replaced;
        } cases[] = {
            {"one input", [&] { doc.setInput(Input::edtR0, "2.5"); }, {Input::edtR0}, 0, 0, 0},
            {"the same text again", [&] { doc.setInput(Input::edtR0, "2.5"); }, {}, 0, 0, 0},
            {"inputs and a date as one change",
             [&] {
                 // One change() call is one announcement: edtPop is set twice but told once, two
                 // inputs and one date change give {edtPop, edtRt2} and one startDateChanged.
                 doc.change([](Scenario& s) {
                     s.texts[Input::edtPop] = "1000";
                     s.texts[Input::edtRt2] = "0.71";
                     s.texts[Input::edtPop] = "2000";  // changed twice, told once
                     s.startDate = Date::ymd(2021, 3, 1);
                 });
             },
             {Input::edtPop, Input::edtRt2},
             1,
             0,
             0},
            {"back to the first text",
             [&] { doc.setInput(Input::edtPop, std::string(inputFormDefault(Input::edtPop))); },
             {Input::edtPop},
             0,
             0,
             0},
            {"the same date", [&] { doc.setStartDate(Date::ymd(2021, 3, 1)); }, {}, 0, 0, 0},
            {"the kind of mean", [&] { doc.setGeometricMean(true); }, {}, 0, 1, 0},
            {"a preset index and the date flag",
             [&] {
                 // The preset index and the date flag together raise a single optionsChanged and
                 // no inputChanged.
                 doc.change([](Scenario& s) {
                     s.presetIndex = 2;
                     s.showDate = false;
                 });
             },
             {},
             0,
             1,
             0},
            {"a whole scenario", [&] { doc.replace(preset(3), QStringLiteral("Delta")); }, {}, 0, 0, 1},
        };
        // Spies are cleared per case, so every count below belongs to this action alone.
        for (const auto& c : cases) {
            inputs.clear();
            dates.clear();
            options.clear();
            replaced.clear();
            c.act();
            std::set<Input> told;
            for (const QList<QVariant>& args : inputs) told.insert(args[0].value<Input>());
            // Equal count and set size means no input was announced twice within one action.
            QVERIFY2(static_cast<size_t>(inputs.count()) == told.size(), c.what);
            QVERIFY2(told == c.inputs, c.what);
            QVERIFY2(dates.count() == c.dates, c.what);
            QVERIFY2(options.count() == c.options, c.what);
            QVERIFY2(replaced.count() == c.replaced, c.what);
        }
        // The final replace wipes every earlier edit, leaving exactly preset 3 under the new name.
        QVERIFY(doc.scenario() == preset(3));
        QCOMPARE(doc.name(), QStringLiteral("Delta"));
    }

    void aDocumentRunsItsScenarioThroughTheWorkspace() {
        Workspace workspace(RegionalFormat::c());
        workspace.prepare();
        ScenarioDocument& doc = workspace.document();
        doc.replace(preset(3), QStringLiteral("Delta"));
        QSignalSpy ready(&doc, &ScenarioDocument::predictionReady);
        QSignalSpy summary(&doc, &ScenarioDocument::summaryChanged);

        const RunResult& run = doc.run({});
        // The document hands its own scenario to the workspace, which records it as the last one
        // run.
        QVERIFY(workspace.lastScenario() == preset(3));
        QCOMPARE(ready.count(), 1);
        QCOMPARE(summary.count(), 1);
        // The same figures as a run of the scenario itself, and the summary written from them.
        RunResult direct;
        // A direct run with the reported options for preset 3 must give the same rows as the
        // document's run, down to an exact match of the last 7-day average.
        runScenario(preset(3), reportedRunOptions(3, false, RegionalFormat::c()), direct);
        QCOMPARE(run.rows.size(), direct.rows.size());
        QVERIFY(run.rows.back().get(PredictField::NewCases7DayAvg) ==
                direct.rows.back().get(PredictField::NewCases7DayAvg));
        std::vector<std::string> lines;
        writeSummary(direct, 3, RegionalFormat::c(), lines);
        QCOMPARE(doc.summary().size(), static_cast<qsizetype>(lines.size()));
        QCOMPARE(doc.summary().front(), QString::fromStdString(lines.front()));

        // A fit-mode run leaves the summary as it was; a refused one changes nothing.
        const QStringList before = doc.summary();
        doc.setInput(Input::edtR0, "2");
        // A fit-mode run still reaches the workspace (the new R0 shows in lastScenario) but leaves
        // the summary untouched.
        doc.run({.fitMode = true});
        QCOMPARE(workspace.lastScenario().texts[Input::edtR0], std::string("2"));
        QCOMPARE(doc.summary(), before);
        doc.setInput(Input::edtR0, "abc");
        QVERIFY_THROWS_EXCEPTION(RunFailure, doc.run({}));
        QCOMPARE(doc.summary(), before);
        // Neither the fit-mode run nor the refused one emitted predictionReady or summaryChanged;
        // both counts stay at the 1 from the first run.
        QCOMPARE(ready.count(), 1);
        QCOMPARE(summary.count(), 1);
    }
};

}  // namespace morvane

// Creates the application object and runs the slots; the moc include supplies the meta-object code
// Q_OBJECT needs in a .cpp file.
QTEST_MAIN(morvane::WorkspaceTest)
#include "workspace_test.moc"
