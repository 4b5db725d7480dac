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

        // A run that fails part way still shows what it ran, then says why.
        s.texts[Input::EdtIntervDay2] = "68.5";
        bool failed = false;
        try {
            workspace.runScenario(s, {});
        } catch (const Error& e) {
            failed = true;
            QCOMPARE(QString::fromStdString(e.what()), QStringLiteral("'68.5' is not a valid integer value"));
        }
        QVERIFY(failed);
        QCOMPARE(changed.count(), 3);
        QCOMPARE(table.rowCount(), 43);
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
