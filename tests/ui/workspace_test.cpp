// The workspace on its own, with no window: runs, the search and what it tells its views.
#include "ui/workspace.h"

#include "core/error.h"
#include "scenarios/presets.h"

#include <QSignalSpy>
#include <QtTest>

namespace morvane {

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
        const Table& table = std::as_const(workspace).predictData();
        auto subscription = table.subscribe([&](Table::Change, int) { ++heard; });

        Scenario s = preset(3);
        workspace.runScenario(s, {});
        QCOMPARE(changed.count(), 1);
        QVERIFY(heard > 0);
        QCOMPARE(table.rowCount(), 201);
        QCOMPARE(workspace.fitStatistics().maxPCVariance7DNewCases, workspace.lastRun().maxPCVariance7DNewCases);

        // Fit mode compares with the 27 reported means the workspace was prepared with.
        workspace.runScenario(s, {.fitMode = true});
        const FitStatistics& fit = workspace.fitStatistics();
        QCOMPARE(fit.numberVariances, workspace.lastRun().numberVariances);
        QVERIFY(fit.numberVariances > 0);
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
            if (c.rows == 201) QCOMPARE(workspace.fitStatistics().numberVariances, before.numberVariances);
        }
    }

    void aSearchFillsTheResultsBestFirstOneAtATime() {
        Workspace workspace(RegionalFormat::c());
        workspace.prepare();
        const Scenario base = preset(3);
        SearchRanges ranges = SearchRanges::defaults();
        const SearchPlan plan = planSearch(ranges, "140", kAssumedEvaluationsPerMinute);
        const FitActuals actuals = FitActuals::fromTable(workspace.actuals());

        QSignalSpy finished(&workspace, &Workspace::searchFinished);
        workspace.startSearch(GridSearch(base, plan, actuals, RegionalFormat::c()), 2);
        QVERIFY(workspace.searchRunning());
        QVERIFY_THROWS_EXCEPTION(Error, workspace.startSearch(GridSearch(base, plan, actuals, RegionalFormat::c()), 2));
        QVERIFY(finished.wait(30000));
        QVERIFY(!workspace.searchRunning());
        QVERIFY(!workspace.searchCancelled());

        const Table& models = workspace.models();
        QCOMPARE(models.rowCount(), static_cast<int>(plan.total));
        QCOMPARE(models.position(), 0);
        const int mean = models.requireField("AvgPCVariance7DNewCases");
        for (int pos = 1; pos < models.rowCount(); ++pos)
            QVERIFY(std::get<double>(models.valueAt(pos - 1, mean)) <= std::get<double>(models.valueAt(pos, mean)));
    }
};

}  // namespace morvane

QTEST_MAIN(morvane::WorkspaceTest)
#include "workspace_test.moc"
