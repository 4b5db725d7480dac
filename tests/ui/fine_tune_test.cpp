/*
 * Drives the main window's fine-tune page through its widgets and checks what ends up in the
 * workspace's tables, in the prediction inputs and in the views. FakeDialogs answers every message
 * box and file dialog. init builds a fresh FakeDialogs, Workspace and TFormMorvane for each test,
 * so queued answers and recorded dialogs never carry over. runSearch queues the reply to the
 * iteration-count warning, clicks the run button and waits on Workspace::searchFinished while the
 * search is still running. The default ranges give 6 R0 values (250–255), 41 R2 values (580–620)
 * and 11 unknown multipliers (110–120): 6 × 41 × 11 = 2706 combinations, a count several tests
 * rely on.
 */
#include <QApplication>
#include <QChartView>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScatterSeries>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "core/convert.h"
#include "core/table.h"
#include "fake_dialogs.h"
#include "tuning/fit_band.h"
#include "tuning/fit_bounds.h"
#include "ui/best_fit_panel.h"
#include "ui/fine_tune_page.h"
#include "ui/fit_landscape.h"
#include "ui/main_window.h"
#include "ui/predict_page.h"
#include "ui/prediction_chart.h"
#include "ui/scenario_document.h"
#include "ui/workspace.h"
#include "ui_driver.h"

using namespace morvane;

class FineTuneTest : public QObject {
    Q_OBJECT

private:
    // Owned here so init can rebuild all three for each test. The window holds references to the
    // other two, so it has to be destroyed first.
    std::unique_ptr<FakeDialogs> m_dialogs;
    std::unique_ptr<Workspace> m_workspace;
    std::unique_ptr<TFormMorvane> m_window;

    FineTunePage* tune() const { return m_window->fineTunePage(); }
    PredictPage* prediction() const { return m_window->predictPage(); }
    // Reads and writes go through the prediction page's input edits, which are the same fields a
    // search overwrites with each combination it runs.
    QString text(Input i) const { return test::inputField(prediction(), i)->text(); }
    void type(Input i, const QString& text) { test::inputField(prediction(), i)->setText(text); }
    // The scenario held by the workspace's document, which applying a result row updates.
    const Scenario& scenario() const { return m_workspace->document().scenario(); }
    template <class T = QWidget>
    T* control(const char* name) const { return test::control<T>(tune(), name); }
    QLineEdit* edit(const char* name) const { return control<QLineEdit>(name); }
    bool enabled(const char* name) const { return control(name)->isEnabled(); }
    Table& models() const { return m_workspace->models(); }
    // A result field comes back as either int64_t or double inside a Value. Integers are widened
    // so objective orderings and value matches compare one type. Any other alternative makes
    // std::get throw.
    double modelValue(int position, const char* field) const {
        const Value v = models().valueAt(position, models().requireField(field));
        if (const auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
        return std::get<double>(v);
    }
    /// Starts a search, answers its question and waits for it to end.
    void runSearch(bool answer = true) {
        // Replaces any leftover answers with exactly this one, so the iteration-count warning gets
        // it and any later warning falls back to FakeDialogs' default of false.
        m_dialogs->warningAnswers = {answer};
        // The spy is made before the click, so a finish signal raised during the click itself is
        // still counted.
        QSignalSpy finished(m_workspace.get(), &Workspace::searchFinished);
        test::click(tune(), "btnRunIterations");
        // Only a search that actually started is waited for, for up to 30 seconds. One refused by
        // an error, or declined at the warning, is not running at this point.
        if (m_workspace->searchRunning()) QVERIFY(finished.wait(30000));
    }

private slots:
    // Order matters: the window takes the workspace and the dialogs by reference, so both must
    // exist before it.
    void init() {
        m_dialogs = std::make_unique<FakeDialogs>();
        m_workspace = std::make_unique<Workspace>(RegionalFormat::c());
        m_window = std::make_unique<TFormMorvane>(*m_workspace, *m_dialogs);
        m_window->show();
        m_window->FormActivate();
        // The fine-tune page is made current so its controls are shown and the visibility checks
        // on them hold.
        m_window->pages()->setCurrentWidget(tune());
    }
    // The reverse of init: the window goes before the objects it refers to.
    void cleanup() {
        m_window.reset();
        m_workspace.reset();
        m_dialogs.reset();
    }

    void landscapeCellClickSelectsItsBestRow() {
        // 3 x 2 x 2 combinations; the landscape over UnknMult and R0 has two rows a cell.
        const std::pair<const char*, const char*> ranges[] = {
            {"edtR0s", "250"}, {"edtR0e", "252"}, {"edtR2s", "600"}, {"edtR2e", "601"}, {"edtUnkMults", "110"},
            {"edtUnkMulte", "111"}};
        for (const auto& [name, value] : ranges) edit(name)->setText(QString::fromLatin1(value));
        runSearch();
        // 3 R0 values (250–252) × 2 R2 values (600–601) × 2 multipliers (110–111) give 12 rows.
        QCOMPARE(models().rowCount(), 12);
        control<QComboBox>("cmbLandscapeX")->setCurrentText(QStringLiteral("UnknMult"));
        control<QComboBox>("cmbLandscapeY")->setCurrentText(QStringLiteral("R0"));
        auto* landscape = control<FitLandscape>("pnlLandscape");
        QWidget* map = control("pbxLandscape");
        const Landscape& l = landscape->landscape();
        // Two multiplier values across and three R0 values down, so each cell covers both R2
        // values.
        QCOMPARE(l.columns(), 2);
        QCOMPARE(l.rows(), 3);
        for (int yi = 0; yi < l.rows(); ++yi)
            for (int xi = 0; xi < l.columns(); ++xi) {
                // The row with the pair and the lowest objective, found in the table itself.
                int expected = -1;
                // Ties on the objective keep the earlier row, because only a strictly lower value
                // replaces the current choice.
                for (int pos = 0; pos < models().rowCount(); ++pos) {
                    if (modelValue(pos, "UnknownROMultiplier") != l.xValues[xi] || modelValue(pos, "R0") != l.yValues[yi])
                        continue;
                    if (expected < 0 ||
                        modelValue(pos, "AvgPCVariance7DNewCases") < modelValue(expected, "AvgPCVariance7DNewCases"))
                        expected = pos;
                }
                QVERIFY(expected >= 0);
                // The table is moved back to its first row, so each click starts from the same
                // place and the position compared afterwards is the one the click chose.
                models().first();
                QTest::mouseClick(map, Qt::LeftButton, {}, landscape->cellRect(xi, yi).center());
                QCOMPARE(models().position(), expected);
                // The results grid must follow the table's position, not only the table itself.
                QCOMPARE(control<QTableView>("wwDBGrid2")->currentIndex().row(), expected);
                // The cell's text shows the objective as C-locale floatToStr formats it.
                QVERIFY(landscape->cellText(xi, yi).contains(
                    QStringLiteral("AvgPCVariance7DNewCases = %1")
                        .arg(QString::fromStdString(
                            floatToStr(modelValue(expected, "AvgPCVariance7DNewCases"), RegionalFormat::c())))));
            }
    }

    void bestFitIsToldInWordsAndDrawnOverTheTarget() {
        // With R0 250–251, R2 580–590 and a single multiplier, the search has 2 × 11 × 1 = 22
        // combinations.
        edit("edtR0e")->setText(QStringLiteral("251"));
        edit("edtR2e")->setText(QStringLiteral("590"));
        edit("edtUnkMulte")->setText(QStringLiteral("110"));
        runSearch();
        QVERIFY(models().rowCount() > 1);
        double best = modelValue(0, "AvgPCVariance7DNewCases");
        for (int pos = 1; pos < models().rowCount(); ++pos)
            best = std::min(best, modelValue(pos, "AvgPCVariance7DNewCases"));
        // These are the same bands the label is expected to use: below 10 is good, 10 to 30
        // inclusive is fair and above 30 is poor. For example, a best of 30 reads "fair".
        const QString word = best < 10 ? QStringLiteral("good") : best <= 30 ? QStringLiteral("fair") : QStringLiteral("poor");
        const QString quality = control<QLabel>("lblFitQuality")->text();
        QVERIFY2(quality.startsWith(QStringLiteral("Best fit: ") + word), qPrintable(quality));
        QVERIFY2(quality.contains(QString::fromStdString(objectiveText(best, RegionalFormat::c())) + " %"),
                 qPrintable(quality));
        // The target's points and the best row's projection, one point a day run.
        auto* chart = control<QChartView>("chtBestFit")->chart();
        // Series order is fixed: the projected line comes first and the reported points second.
        QCOMPARE(chart->series().size(), 2);
        auto* line = qobject_cast<QLineSeries*>(chart->series()[0]);
        auto* points = qobject_cast<QScatterSeries*>(chart->series()[1]);
        QVERIFY(line && points);
        // One scatter point for each reported-data row.
        QCOMPARE(points->count(), m_workspace->actuals().rowCount());
        QVERIFY(line->count() > 100);
    }

    void fitBandSpansTheBestRowsOfTheFigureShown() {
        // 2 × 4 × 11 = 88 combinations, so at least five best rows exist.
        edit("edtR0e")->setText(QStringLiteral("251"));
        edit("edtR2e")->setText(QStringLiteral("583"));
        runSearch();
        QVERIFY(models().rowCount() >= 5);
        test::control<QSpinBox>(prediction(), "spnFitBandCount")->setValue(5);
        // The band count is set to five before the band is switched on.
        test::click(prediction(), "chbxFitBand");
        const PredictionChart& chart = prediction()->chart();
        // Chart parameters 0 and 4 are each paired with the figure they are expected to plot. The
        // band must follow whichever parameter is chosen.
        for (const auto& [item, figure] : {std::pair{0, PredictField::NewCases7DayAvg}, std::pair{4, PredictField::Inpatient}}) {
            prediction()->chooseChartParameter(item);
            // The same five rows run one by one over the inputs shown.
            std::vector<ModelRow> rows;
            // The same five best rows are fed to fitBand here, which recomputes the band
            // independently of the chart.
            for (const int pos : bestPositions(models(), 5)) rows.push_back(modelRowAt(models(), pos));
            RunOptions options;
            options.format = RegionalFormat::c();
            const FitBand band = fitBand(scenario(), rows, figure, options);
            QCOMPARE(band.runs, 5);
            QCOMPARE(chart.bandDays(), static_cast<int>(band.day.size()));
            bool spread = false;
            for (int i = 0; i < chart.bandDays(); ++i) {
                // The low and high of every day must match exactly.
                QCOMPARE(chart.bandAt(i), std::pair(band.low[i], band.high[i]));
                spread = spread || band.low[i] < band.high[i];
            }
            // At least one day where the five runs differ, so a band collapsed to a single line
            // fails this check.
            QVERIFY(spread);
        }
        // A second click turns the band off, and the chart then holds no band days.
        test::click(prediction(), "chbxFitBand");
        QCOMPARE(chart.bandDays(), 0);
    }

    void answeringNoLeavesAllButTheDayCount() {
        const QString r0 = text(Input::edtR0);
        // Declining the warning means the search never starts.
        runSearch(false);
        QCOMPARE(m_dialogs->shown.size(), size_t{1});
        QCOMPARE(m_dialogs->shown[0].kind, QStringLiteral("warning"));
        // The count 2706 comes from 6 × 41 × 11 over the default ranges. The time part depends on
        // the assumed speed, so both wordings are accepted.
        static const QRegularExpression message(
            "^This process will require 2706 iterations and take (less than a minute|approximately [1-9]\\d*minutes), "
            "do you wish to proceed\\?$");
        QVERIFY2(message.match(m_dialogs->shown[0].text).hasMatch(), qPrintable(m_dialogs->shown[0].text));
        // The day count is written before the question and stays; the searched inputs keep their
        // own texts.
        QCOMPARE(text(Input::edtMaxDays), QStringLiteral("140"));  // the last seed row
        QCOMPARE(text(Input::edtR0), r0);
        QCOMPARE(models().rowCount(), 0);
        QVERIFY(!enabled("btnRunModelScenario"));
    }

    void theDefaultSearchRecordsEveryCombinationBestFirst() {
        runSearch();
        QVERIFY(m_dialogs->errors().isEmpty());
        // Every combination is recorded: 2706 rows.
        QCOMPARE(models().rowCount(), 2706);
        // Rows are sorted ascending by the objective, so the best row is first.
        for (int pos = 1; pos < models().rowCount(); ++pos)
            QVERIFY(modelValue(pos - 1, "AvgPCVariance7DNewCases") <= modelValue(pos, "AvgPCVariance7DNewCases"));
        // The best row is left current.
        QCOMPARE(models().position(), 0);
        QCOMPARE(tune()->timeText(), QStringLiteral("Time taken = 0 minutes"));
        QVERIFY(enabled("btnRunModelScenario"));
        QVERIFY(enabled("btnExportsModels"));
        QVERIFY(enabled("btnRunIterations"));
        QVERIFY(control("progBar")->isHidden());
        // The inputs hold the last combination, the prediction table its run.
        QCOMPARE(text(Input::edtR0), QStringLiteral("2.55"));
        QCOMPARE(text(Input::edtRt2), QStringLiteral("0.62"));
        QCOMPARE(text(Input::edtUnknMultiplier), QStringLiteral("1.2"));
        QCOMPARE(text(Input::edtIncub), QStringLiteral("3"));
        QCOMPARE(m_workspace->predictData().rowCount(), 141);
    }

    void keepingTheBestRowsShowsTheFirstRowsOfTheWholeSearch() {
        runSearch();
        std::vector<ModelRow> whole;
        // The full sorted result is kept to compare against the shortened searches below.
        for (int pos = 0; pos < models().rowCount(); ++pos) whole.push_back(modelRowAt(models(), pos));
        QCOMPARE(whole.size(), size_t{2706});

        // The count box is enabled only while the keep-best box is checked.
        QVERIFY(!control("edtKeepBest")->isEnabled());
        control<QCheckBox>("chkKeepBest")->setChecked(true);
        QVERIFY(control("edtKeepBest")->isEnabled());
        // 25 keeps the first 25 rows. 5000 is more than 2706, so every row is kept, in the same
        // order.
        for (int k : {25, 5000}) {
            control<QSpinBox>("edtKeepBest")->setValue(k);
            runSearch();
            QVERIFY(m_dialogs->errors().isEmpty());
            QCOMPARE(models().rowCount(), std::min(k, 2706));
            for (int pos = 0; pos < models().rowCount(); ++pos)
                QVERIFY(modelRowAt(models(), pos) == whole[static_cast<size_t>(pos)]);
            QCOMPARE(models().position(), 0);
        }

        // Far more rows than any memory holds: refused when every row is kept, asked when only the best are.
        edit("edtR0s")->setText("1");
        // R0 from 1 to 4000000 gives four million R0 values, each multiplied by the 41 × 11 other
        // combinations.
        edit("edtR0e")->setText("4000000");
        m_dialogs->shown.clear();
        // With keep-best on, the warning is the only dialog shown and no error appears; answering
        // no ends the search.
        runSearch(false);
        QCOMPARE(m_dialogs->errors().size(), 0);
        QCOMPARE(m_dialogs->shown.size(), size_t{1});
        control<QCheckBox>("chkKeepBest")->setChecked(false);
        m_dialogs->shown.clear();
        // With every row kept, the search is refused with an error that mentions memory.
        runSearch(false);
        QCOMPARE(m_dialogs->errors().size(), 1);
        QVERIFY(m_dialogs->errors()[0].contains("memory"));
    }

    void runModelScenarioAppliesTheCurrentRow() {
        runSearch();
        // Sort the results by R0 (a title click) and take the first row.
        test::clickTitle(control<QTableView>("wwDBGrid2"), 5);
        // Column 5 holds R0. Clicking its title makes R0 the table's index field, so positions now
        // follow R0 order.
        QCOMPARE(QString::fromStdString(models().indexFieldNames()), QStringLiteral("R0"));
        tune()->selectModelsRow(3);
        // The values are read at the same position the page is about to apply.
        const double r0 = modelValue(3, "R0"), r2 = modelValue(3, "R2");
        test::click(tune(), "btnRunModelScenario");
        QVERIFY(m_dialogs->errors().isEmpty());
        QCOMPARE(text(Input::edtR0).toDouble(), r0);
        QCOMPARE(text(Input::edtRt2).toDouble(), r2);
        // Applying a row leaves the day count as it was.
        QCOMPARE(text(Input::edtMaxDays), QStringLiteral("140"));
        // Applying switches to the prediction page and runs the scenario there.
        QCOMPARE(m_window->pages()->currentWidget(), prediction());
        QVERIFY(!prediction()->summary().isEmpty());
        // The row went into the document, and the run shown is the document's.
        QCOMPARE(QString::fromStdString(scenario().texts[Input::edtR0]).toDouble(), r0);
        // lastScenario must equal the document's scenario, so the summary shown comes from the
        // document's own run.
        QVERIFY(m_workspace->lastScenario() == scenario());
        QCOMPARE(prediction()->summary(), m_workspace->document().summary().join(u'\n'));
        QCOMPARE(m_workspace->predictData().rowCount(), 141);
    }

    void optimiseStartsFromTheInputsOrTheBestRowsAndAppliesItsBest() {
        // Runs the optimiser and checks what must hold after every run. Both buttons are disabled
        // while it runs and enabled afterwards, no error appears and the day count is kept. The
        // new rows are marked "optimiser" and merged into the objective order.
        const auto optimise = [this] {
            // Before any search the table may not be open, and it then counts as zero rows.
            const int before = models().isOpen() ? models().rowCount() : 0;
            QSignalSpy finished(m_workspace.get(), &Workspace::searchFinished);
            test::click(tune(), "btnOptimise");
            QVERIFY(!enabled("btnRunIterations"));
            QVERIFY(!enabled("btnOptimise"));
            if (m_workspace->searchRunning()) QVERIFY(finished.wait(30000));
            QVERIFY(m_dialogs->errors().isEmpty());
            QVERIFY(enabled("btnRunIterations"));
            QVERIFY(enabled("btnOptimise"));
            QVERIFY(control("progBar")->isHidden());
            QCOMPARE(text(Input::edtMaxDays), QStringLiteral("140"));
            // Its rows join those the table held (the grid's), best first among them all.
            const int added = models().rowCount() - before;
            QVERIFY(added >= 1);
            // One optimiser run adds at least one row and at most kOptimiserStartRows rows.
            QVERIFY(added <= kOptimiserStartRows);
            int optimiserRows = 0;
            for (int pos = 0; pos < models().rowCount(); ++pos) {
                if (models().valueAt(pos, models().requireField("Source")) == Value{std::string("optimiser")})
                    ++optimiserRows;
                if (pos > 0)
                    QVERIFY(modelValue(pos - 1, "AvgPCVariance7DNewCases") <=
                            modelValue(pos, "AvgPCVariance7DNewCases"));
            }
            // The number of rows marked optimiser equals the number added, so none of the earlier
            // rows carries that mark.
            QCOMPARE(optimiserRows, added);
        };
        // No results yet: from the inputs and a spread.
        optimise();
        // From the grid's best rows: no worse than the best of them.
        runSearch();
        // After the grid search, its best row is first and marked "grid".
        QCOMPARE(models().valueAt(0, models().requireField("Source")), Value{std::string("grid")});
        const double gridBest = modelValue(0, "AvgPCVariance7DNewCases");
        const int gridRows = models().rowCount();
        optimise();
        QVERIFY(models().rowCount() > gridRows);  // the grid's rows stay
        // (The default ranges hold their best in a corner, which the grid has found already.)
        QVERIFY(modelValue(0, "AvgPCVariance7DNewCases") <= gridBest);

        // Its best applied writes the reals in full and runs to exactly its objective.
        tune()->selectModelsRow(0);
        test::click(tune(), "btnRunModelScenario");
        QVERIFY(m_dialogs->errors().isEmpty());
        // Applying the optimiser's best row writes R2 in full floatToStr precision, not a rounded
        // text.
        QCOMPARE(text(Input::edtRt2), QString::fromStdString(floatToStr(modelValue(0, "R2"), RegionalFormat::c())));
        // Rerunning the applied scenario in fit mode returns exactly the recorded objective, so
        // nothing was lost when the reals were written as text.
        const RunResult& run = m_workspace->runScenario(scenario(), RunRequest{.fitMode = true});
        QCOMPARE(run.avgPCVariance7DNewCases, modelValue(0, "AvgPCVariance7DNewCases"));
    }

    void aSearchAnErrorStopsSaysWhereAndThatItsResultsArePartial() {
        // An unknown proportion of 1 divides by zero: the third of four combinations.
        const std::pair<const char*, const char*> ranges[] = {
            {"edtR0e", "250"},      {"edtR2s", "600"},   {"edtR2e", "600"},   {"edtUnkMults", "110"},
            {"edtUnkMulte", "111"}, {"edtAsymps", "99"}, {"edtAsympe", "100"}};
        // R0 is fixed at 250 and R2 at 600. The multiplier takes 1.1 and 1.11, and the unknown
        // proportion takes 0.99 and 1, giving 4 combinations. The failing third one is UnknProp=1
        // with UnknMult=1.1, so the proportion changes more slowly than the multiplier.
        for (const auto& [name, value] : ranges) edit(name)->setText(QString::fromLatin1(value));
        runSearch();
        QCOMPARE(m_dialogs->errors(), QStringList({"Floating point division by zero."}));
        // The two combinations before the failure stay recorded.
        QCOMPARE(models().rowCount(), 2);
        // The first line of the notes says how far the search got, what the error was and at which
        // values it happened.
        QCOMPARE(tune()->searchNotes().split(u'\n').front(),
                 QStringLiteral("Stopped after 2 of 4 combinations: Floating point division by zero (at "
                                "UnknProp=1, UnknMult=1.1)"));
        auto* bestFit = control<BestFitPanel>("pnlBestFit");
        auto* landscape = control<FitLandscape>("pnlLandscape");
        QVERIFY(bestFit->qualityText().contains(QStringLiteral("partial results")));
        QVERIFY(landscape->partial());
        QVERIFY(control("lblLandscapePartial")->isVisible());

        // A search that ends whole says nothing of the kind.
        edit("edtAsympe")->setText("99");
        m_dialogs->shown.clear();
        // With the proportion ending at 99, only 0.99 remains, and both combinations run cleanly.
        runSearch();
        QCOMPARE(m_dialogs->errors(), QStringList());
        QCOMPARE(models().rowCount(), 2);
        QVERIFY(!tune()->searchNotes().contains(QStringLiteral("Stopped")));
        QVERIFY(!bestFit->qualityText().contains(QStringLiteral("partial")));
        QVERIFY(!landscape->partial());
        QVERIFY(!control("lblLandscapePartial")->isVisible());
    }

    void theBestValuesAtAnEndOfTheirRangeAreNamed() {
        runSearch();
        QVERIFY(models().rowCount() > 0);
        // One line of them, each "NAME at its lower/upper bound: widen the range".
        const QStringList notes = tune()->searchNotes().split(QStringLiteral("; "), Qt::SkipEmptyParts);
        QVERIFY(!tune()->searchNotes().contains(u'\n'));
        QVERIFY(!notes.isEmpty());
        // Each note names a range of more than one value whose end the best row holds.
        const ModelRow best = modelRowAt(models(), bestPositions(models(), 1).front());
        // planSearch turns the page's range texts into integer starts, ends and divisors. Here it
        // serves only to look those up for each named range.
        const SearchPlan plan = planSearch(tune()->ranges(), "140", kAssumedEvaluationsPerMinute);
        for (const QString& note : notes) {
            QVERIFY2(note.endsWith(QStringLiteral(" bound: widen the range")), qPrintable(note));
            // The note's first word is the range's name.
            const auto param = rangeByName(note.section(u' ', 0, 0).toStdString());
            QVERIFY(param);
            const int p = static_cast<int>(*param);
            // A range of a single value has no end to widen, so it must never be named.
            QVERIFY(plan.start[p] < plan.end[p]);
            const double value = searchedValues(best)[p];
            const double end = note.contains(QStringLiteral("upper")) ? plan.end[p] : plan.start[p];
            // The best row's value equals the named end over its divisor. For example, R0 at its
            // upper bound reads 255/100 = 2.55.
            QCOMPARE(value, end / plan.divisor[p]);
        }
    }

    void anOptimisedRowAppliedWritesExactlyTheTextsThatRan() {
        edit("edtD1s")->setText("40");
        // Day 1 is widened from a single value to 40–50 before optimising.
        edit("edtD1e")->setText("50");
        QSignalSpy finished(m_workspace.get(), &Workspace::searchFinished);
        test::click(tune(), "btnOptimise");
        if (m_workspace->searchRunning()) QVERIFY(finished.wait(30000));
        QVERIFY(m_dialogs->errors().isEmpty());
        // Either ending is accepted: converged, or stopped at the iteration cap.
        QVERIFY(tune()->searchNotes().startsWith(QStringLiteral("Converged after ")) ||
                tune()->searchNotes().startsWith(QStringLiteral("Stopped at the cap of ")));
        // The inputs hold the optimiser's best as it ran: reals whole to the 0.001.
        const Scenario ran = scenario();
        for (const SearchedInput& s : kSearchedInputs) {
            const std::string& t = ran.texts[s.input];
            // Each searched input's text has at most three digits after the point.
            const size_t point = t.find('.');
            QVERIFY2(point == std::string::npos || t.size() - point - 1 <= 3, t.c_str());
        }
        QCOMPARE(models().valueAt(0, models().requireField("Source")), Value{std::string("optimiser")});
        tune()->selectModelsRow(0);
        test::click(tune(), "btnRunModelScenario");
        QVERIFY(m_dialogs->errors().isEmpty());
        // Applying the optimiser's row writes the same texts the inputs held right after the run.
        for (const SearchedInput& s : kSearchedInputs)
            QCOMPARE(scenario().texts[s.input], ran.texts[s.input]);
        // The first phase's date follows the day applied.
        const int day1 = std::stoi(scenario().texts[Input::edtIntervDay]);
        QCOMPARE(
            prediction()->dayCaption(Input::edtIntervDay),
            QString::fromStdString(scenario().startDate.addDays(day1).toLocaleText(RegionalFormat::c())));
    }

    void theRangePanelShowsEachRangeInItsPlace() {
        const struct {
            RangeParam param;
            const char* caption;
            const char* start;
            const char* end;
            const char* divisor;  // nullptr: none
            // The expected start, end and divisor texts; the divisor is empty where the range has
            // none.
            const char* defaults[3];
        } cases[] = {
            {RangeParam::R0, "R0 range:", "edtR0s", "edtR0e", "edtR0f", {"250", "255", "100"}},
            {RangeParam::R1, "R1 range:", "edtR1s", "edtR1e", "edtR1f", {"152", "152", "100"}},
            {RangeParam::R2, "R2 range:", "edtR2s", "edtR2e", "edtR2f", {"580", "620", "1000"}},
            {RangeParam::Day1, "Day No 1 range:", "edtD1s", "edtD1e", nullptr, {"46", "46", ""}},
            {RangeParam::Day2, "Day No 2 range:", "edtD2s", "edtd2e", nullptr, {"68", "68", ""}},
            {RangeParam::Incub, "incubation", "edtincubS", "edtincube", "edtincubf", {"30", "30", "10"}},
            {RangeParam::Infect, "infectious", "edtInfects", "edtInfecte", "edtInfectf", {"70", "70", "10"}},
            {RangeParam::UnknProp, "unkn. proportion", "edtAsymps", "edtAsympe", "edtAsympf", {"40", "40", "100"}},
            {RangeParam::UnknMult, "unkn. multiplier", "edtUnkMults", "edtUnkMulte", "edtUnkMultf",
             {"110", "120", "100"}},
            {RangeParam::UnknInit, "unkn. initial no", "edtUnkInits", "edtUnkInite", nullptr, {"40", "40", ""}},
        };
        // The case's place in the list, which decides its grid cell.
        int i = 0;
        for (const auto& c : cases) {
            QLineEdit* start = edit(c.start);
            QLineEdit* end = edit(c.end);
            QCOMPARE(start->text(), QString::fromLatin1(c.defaults[0]));
            QCOMPARE(end->text(), QString::fromLatin1(c.defaults[1]));
            // Each edit feeds its own range: a text typed into it is the range's text.
            std::vector<QLineEdit*> edits = {start, end};
            if (c.divisor) {
                QLineEdit* divisor = edit(c.divisor);
                QCOMPARE(divisor->text(), QString::fromLatin1(c.defaults[2]));
                edits.push_back(divisor);
            }
            // Each edit gets its own object name as text, so an edit wired to the wrong range
            // shows up as the wrong name.
            for (QLineEdit* e : edits) e->setText(e->objectName());
            const RangeText typed = tune()->ranges()[c.param];
            QCOMPARE(QString::fromStdString(typed.start), QString::fromLatin1(c.start));
            QCOMPARE(QString::fromStdString(typed.end), QString::fromLatin1(c.end));
            QCOMPARE(QString::fromStdString(typed.divisor), QString::fromLatin1(c.divisor ? c.divisor : ""));
            // Two columns of five rows, each a caption followed by its edits.
            auto* grid = qobject_cast<QGridLayout*>(start->parentWidget()->layout());
            QVERIFY(grid);
            int row = 0, col = 0, rowSpan = 0, colSpan = 0;
            grid->getItemPosition(grid->indexOf(start), &row, &col, &rowSpan, &colSpan);
            // Ranges fill a column of five rows from row 2, then move four grid columns over. For
            // example, the eighth case (i = 7) sits at row 4, column 5, with its caption at column
            // 4.
            QCOMPARE(row, 2 + i % 5);
            QCOMPARE(col, (i / 5) * 4 + 1);
            // The caption sits directly left of the start edit.
            auto* label = qobject_cast<QLabel*>(grid->itemAtPosition(row, col - 1)->widget());
            QVERIFY(label);
            QCOMPARE(label->text(), QString::fromLatin1(c.caption));
            ++i;
        }
    }

    void runModelScenarioCopiesEveryInputOfTheRow() {
        runSearch();
        const struct {
            const char* field;
            Input input;
        } cases[] = {
            {"R0", Input::edtR0},
            {"R1", Input::edtRt},
            {"R2", Input::edtRt2},
            {"R3", Input::edtRt3},
            {"R4", Input::edtRt4},
            {"Incub", Input::edtIncub},
            {"InfectDays", Input::edtInfectious},
            {"R1DayNo", Input::edtIntervDay},
            {"R2DayNo", Input::EdtIntervDay2},
            {"R3DayNo", Input::edtIntervDay3},
            {"R4DayNo", Input::edtIntervDay4},
            {"UnknownProportion", Input::edtAsymptomatic},
            {"UnknownROMultiplier", Input::edtUnknMultiplier},
            {"UnknownInitialNo", Input::edtInfectedUnknowns},
        };
        QVERIFY(models().rowCount() > 2);
        // Row 2 is applied, not the best row that is current after the search.
        tune()->selectModelsRow(2);
        QCOMPARE(models().position(), 2);
        // A text no row holds, so that each input written shows.
        for (const auto& c : cases) type(c.input, "-7");
        // Every input was first set to -7, so any input the apply leaves untouched still shows -7.
        test::click(tune(), "btnRunModelScenario");
        QVERIFY(m_dialogs->errors().isEmpty());
        for (const auto& c : cases) {
            const Value v = models().valueAt(2, models().requireField(c.field));
            // Integer fields are expected as plain numbers, and reals as C-locale floatToStr text.
            const QString expected = std::holds_alternative<int64_t>(v)
                                         ? QString::number(std::get<int64_t>(v))
                                         : QString::fromStdString(floatToStr(std::get<double>(v), RegionalFormat::c()));
            QCOMPARE(text(c.input), expected);
        }
    }

    void badSearchesSayWhyAndRecordNothing() {
        struct Case {
            QLineEdit* edit;
            QString text;
            QString error;
        };
        const Case cases[] = {
            {edit("edtR0s"), "x", "'x' is not a valid integer value."},
            {edit("edtR2e"), "6.2", "'6.2' is not a valid integer value."},
        };
        // Each bad text gives exactly one error and no rows. Its edit is then restored for the
        // next case.
        for (const auto& c : cases) {
            const QString before = c.edit->text();
            c.edit->setText(c.text);
            m_dialogs->shown.clear();
            runSearch();
            QCOMPARE(m_dialogs->errors(), QStringList({c.error}));
            QCOMPARE(models().rowCount(), 0);
            c.edit->setText(before);
        }
        // A divisor of 0 is refused before the question.
        edit("edtR0f")->setText("0");
        // With a divisor of 0 for R0 the search is refused before the warning, so the error is the
        // only dialog shown.
        m_dialogs->shown.clear();
        runSearch();
        QCOMPARE(m_dialogs->errors().size(), 1);
        QVERIFY(m_dialogs->errors()[0].contains("0"));
        QCOMPARE(m_dialogs->shown.size(), size_t{1});
        edit("edtR0f")->setText("100");

        // No reported data: no day count.
        test::click(tune(), "btnEmptyData");
        // btnEmptyData clears the reported data.
        QCOMPARE(m_workspace->actuals().rowCount(), 0);
        m_dialogs->shown.clear();
        runSearch();
        // With no reported rows the day count is empty text, and parsing it fails.
        QCOMPARE(m_dialogs->errors(), QStringList({"'' is not a valid integer value."}));
    }

    void anErrorInsideTheLoopsKeepsWhatWasRecorded() {
        // edtRt3 is not one of the searched ranges, so its bad text fails only when a combination
        // is run.
        type(Input::edtRt3, "abc");
        runSearch();
        QCOMPARE(m_dialogs->errors(), QStringList({"'abc' is not a valid floating point value."}));
        // The failure comes before any row is recorded, and the run button is enabled again.
        QCOMPARE(models().rowCount(), 0);
        QVERIFY(enabled("btnRunIterations"));
    }

    void cancelEndsTheSearchEarly() {
        edit("edtincube")->setText("10000");  // 27 million combinations: far more than the test waits for
        m_dialogs->warningAnswers = {true};
        QSignalSpy finished(m_workspace.get(), &Workspace::searchFinished);
        test::click(tune(), "btnRunIterations");
        QVERIFY(m_workspace->searchRunning());
        QVERIFY(control("btnCancelIterations")->isVisible());
        QVERIFY(control("progBar")->isVisible());
        // Gives the search time to record some rows before the cancel.
        QTest::qWait(200);
        test::click(tune(), "btnCancelIterations");
        QVERIFY(finished.wait(30000));
        QVERIFY(m_workspace->searchCancelled());
        QVERIFY(models().rowCount() > 0);
        // Incubation from 30 to 10000 gives 9971 values, times 2706 other combinations. The search
        // must stop well short of that product.
        QVERIFY(models().rowCount() < 2706 * 9971);
        QVERIFY(m_dialogs->errors().isEmpty());
    }

    void rowsThatCannotBeRecordedEndTheSearchWithTheViewsBack() {
        edit("edtincube")->setText("10000");  // far more than the test waits for
        m_dialogs->warningAnswers = {true};
        QSignalSpy finished(m_workspace.get(), &Workspace::searchFinished);
        test::click(tune(), "btnRunIterations");
        QVERIFY(m_workspace->searchRunning());
        QTest::qWait(200);
        // A closed table refuses the next batch of rows.
        models().close();
        QVERIFY(finished.wait(30000));
        QVERIFY(!m_workspace->searchRunning());
        // A refused batch ends the search as cancelled.
        QVERIFY(m_workspace->searchCancelled());
        const QStringList errors = m_dialogs->errors();
        QVERIFY(!errors.isEmpty());
        // More than one batch may fail, but every error must be the closed-dataset message.
        for (const QString& e : errors)
            QCOMPARE(e, QStringLiteral("Cannot perform this operation on a closed dataset."));
        // Afterwards the table's controls, the run button, the progress bar, the cancel button and
        // the cursor are all back to normal.
        QVERIFY(!models().controlsDisabled());
        QVERIFY(enabled("btnRunIterations"));
        QVERIFY(!control("progBar")->isVisible());
        QVERIFY(!control("btnCancelIterations")->isVisible());
        QVERIFY(!QApplication::overrideCursor());
    }

    void exportWritesAWorkbookAndOpensIt() {
        test::click(prediction(), "btnExport");
        QCOMPARE(m_dialogs->errors(), QStringList());
        // The second-last dialog is the opening of the written workbook; the last one is the
        // completion message.
        const auto& opened = m_dialogs->shown[m_dialogs->shown.size() - 2];
        QCOMPARE(opened.kind, QStringLiteral("document"));
        QVERIFY(opened.text.endsWith(".xlsx"));
        QVERIFY(QFile::exists(opened.text));
        QCOMPARE(m_dialogs->shown.back().text, QStringLiteral("Export completed"));
        // The export leaves the prediction table on its last row.
        QCOMPARE(m_workspace->predictData().position(), m_workspace->predictData().rowCount() - 1);
        QFile::remove(opened.text);

        // Nothing can open it: the workbook is sound, so the message says where it is and offers
        // to save a copy; the copy holds the same bytes.
        QTemporaryDir dir;
        const QString copy = dir.filePath("copy.xlsx");
        m_dialogs->shown.clear();
        // This time opening fails, the user agrees to save a copy, and the save dialog returns a
        // path in a temporary folder.
        m_dialogs->openFailure = QStringLiteral("No program on this computer could open it");
        m_dialogs->yesNoAnswers = {true};
        m_dialogs->fileAnswers = {copy};
        test::click(prediction(), "btnExport");
        QCOMPARE(m_dialogs->errors(), QStringList());
        // The first recorded dialog is the failed open, whose text is the workbook's path.
        const QString written = m_dialogs->shown[0].text;
        const auto& question = m_dialogs->shown[1];
        QCOMPARE(question.kind, QStringLiteral("question"));
        QCOMPARE(question.text, QStringLiteral("Exported to %1; no program to open .xlsx files was found.\n\n"
                                               "Save a copy elsewhere?")
                                    .arg(written));
        QCOMPARE(m_dialogs->shown[2].kind, QStringLiteral("save"));
        QCOMPARE(m_dialogs->shown[2].file.filter, QStringLiteral("Excel workbook|*.xlsx"));
        QFile original(written), saved(copy);
        QVERIFY(original.open(QIODevice::ReadOnly) && saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), original.readAll());
        QCOMPARE(m_dialogs->shown.size(), size_t{3});  // no "Export completed" over a workbook nobody saw
        QFile::remove(written);
    }

    void saveAsWritesAWorkbookOrCsvWhereTheUserSays() {
        runSearch();
        QTemporaryDir dir;
        const QString csv = dir.filePath("models.csv"), xlsx = dir.filePath("models.xlsx");
        // Both paths go through the same Save As button, and the file written depends on each
        // path's extension.
        for (const QString& path : {csv, xlsx}) {
            m_dialogs->fileAnswers = {path};
            test::click(tune(), "btnSaveModelsAs");
            QVERIFY2(m_dialogs->errors().isEmpty(), qPrintable(m_dialogs->errors().join('\n')));
        }
        QCOMPARE(m_dialogs->shown.back().file.filter,
                 QStringLiteral("Excel workbook|*.xlsx|CSV (comma-separated)|*.csv"));
        QFile text(csv);
        QVERIFY(text.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = text.readAll().split('\n');
        QVERIFY(lines[0].startsWith("Incub,InfectDays,"));
        QCOMPARE(lines.size(), models().rowCount() + 2);  // the header, the rows, and the last line end
        QFile book(xlsx);
        QVERIFY(book.open(QIODevice::ReadOnly));
        QVERIFY(book.read(2) == "PK");  // a zip container, as every .xlsx is

        // A folder that does not exist: the reason, and nothing claimed.
        m_dialogs->fileAnswers = {dir.filePath("missing/models.csv")};
        // A path under a missing folder fails with a single error that names the path.
        test::click(tune(), "btnSaveModelsAs");
        QCOMPARE(m_dialogs->errors().size(), 1);
        QVERIFY(m_dialogs->errors()[0].startsWith("Unable to write to " + dir.filePath("missing/models.csv")));
    }

    void anUnwritableTemporaryFolderIsReported() {
        // TMPDIR is saved and restored right after the click, so later tests see their normal
        // temporary folder.
        const QByteArray old = qgetenv("TMPDIR");
        qputenv("TMPDIR", "/nonexistent/morvane-test");
        test::click(prediction(), "btnExport");
        qputenv("TMPDIR", old);
        const QStringList errors = m_dialogs->errors();
        // Both messages appear, in this order, and nothing else is reported as an error.
        QCOMPARE(errors.size(), 2);
        QVERIFY(errors[0].startsWith("Unable to open MS Excel via OLE Automation\r"));
        QCOMPARE(errors[1], QStringLiteral("Unable to create spreadsheet."));
    }

    void cancelAndRunModelScenarioNeverShareAPlace() {
        edit("edtincube")->setText("10000");  // far more than the test waits for
        m_dialogs->warningAnswers = {true};
        QSignalSpy finished(m_workspace.get(), &Workspace::searchFinished);
        test::click(tune(), "btnRunIterations");
        QVERIFY(m_workspace->searchRunning());
        QWidget* cancel = control("btnCancelIterations");
        // The cancel button's place is taken while it is shown, in page coordinates, so both
        // rectangles are compared in the same frame.
        const QRect cancelPlace(cancel->mapTo(tune(), QPoint(0, 0)), cancel->size());
        test::click(tune(), "btnCancelIterations");
        QVERIFY(finished.wait(30000));
        QWidget* runRow = control("btnRunModelScenario");
        QVERIFY(runRow->isEnabled());
        const QRect runPlace(runRow->mapTo(tune(), QPoint(0, 0)), runRow->size());
        QVERIFY2(!cancelPlace.intersects(runPlace), "a late click on Cancel would run a result row");
    }

    void theResultsGridShowsTenCharactersAColumnAndKeepsItsRow() {
        runSearch();
        auto* grid = control<QTableView>("wwDBGrid2");
        // Each column is ten average characters plus 12 pixels. For example, an average width of 7
        // pixels gives 82.
        const int width = 10 * grid->fontMetrics().averageCharWidth() + 12;
        for (int c = 0; c < grid->model()->columnCount(); ++c) QCOMPARE(grid->columnWidth(c), width);

        // A title click and an export keep the table's current row selected in the grid.
        tune()->selectModelsRow(5);
        test::clickTitle(grid, 5);  // R0
        QCOMPARE(grid->currentIndex().row(), models().position());
        QVERIFY(grid->selectionModel()->isRowSelected(models().position(), {}));
        tune()->selectModelsRow(7);
        test::click(tune(), "btnExportsModels");
        QCOMPARE(grid->currentIndex().row(), models().position());  // the export leaves it on its last row
        QVERIFY(grid->selectionModel()->isRowSelected(models().position(), {}));
        // Exports open their workbook through the fake dialogs, so the files they wrote are
        // removed here.
        for (const auto& shown : m_dialogs->shown)
            if (shown.kind == QStringLiteral("document")) QFile::remove(shown.text);
    }

    void reportedDataIsTypedInsertedAndCancelledAsInASpreadsheet() {
        m_window->activateWindow();
        // Keyboard focus reaches the cell editor only once the window is active.
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        Table& actuals = m_workspace->actuals();
        auto* grid = control<QTableView>("wwDBGrid1");
        const int rows = actuals.rowCount();

        // Insert, then Cancel: the blank row goes again.
        test::click(tune(), "nav_insert");
        QCOMPARE(actuals.rowCount(), rows + 1);
        // Cancel removes the blank row that Insert added.
        test::click(tune(), "nav_cancel");
        QCOMPARE(actuals.rowCount(), rows);

        // Insert opens the new row's day for typing; Tab goes on to its mean in the same row,
        // wherever the day sorted it.
        test::click(tune(), "nav_insert");
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY2(editor && grid->isAncestorOf(editor), "keystrokes after Insert go into the new row");
        QTest::keyClicks(editor, "50");
        QTest::keyClick(editor, Qt::Key_Tab);
        editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor && grid->isAncestorOf(editor));
        QTest::keyClicks(editor, "250");
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();  // the editor hands its text over once the key is done
        QCOMPARE(actuals.rowCount(), rows + 1);
        const int day = actuals.requireField("DayNo"), mean = actuals.requireField("NewCases7DAvg");
        int at = -1;
        // Day 50 may have sorted anywhere, so its row is searched for by value.
        for (int pos = 0; pos < actuals.rowCount(); ++pos)
            if (actuals.valueAt(pos, day) == Value{int64_t{50}}) at = pos;
        QVERIFY(at > 0);
        // The mean typed after Tab landed in the same row as day 50.
        QCOMPARE(std::get<double>(actuals.valueAt(at, mean)), 250.0);
        QCOMPARE(grid->currentIndex().row(), at);  // the edited row keeps the focus where it went
    }

    void reportedDataLoadsFromAFileAndPastesFromASpreadsheet() {
        QTemporaryDir dir;
        const QString good = dir.filePath("target.csv"), bad = dir.filePath("bad.csv");
        // One valid file, and one whose mean is not a number.
        for (const auto& [path, text] : {std::pair{good, QByteArray("DayNo,NewCases7DAvg\n0,3\n7,12.5\n")},
                                         std::pair{bad, QByteArray("DayNo,NewCases7DAvg\n0,x\n")}}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
        Table& actuals = m_workspace->actuals();
        m_dialogs->fileAnswers = {good};
        test::click(tune(), "btnLoadActuals");
        QVERIFY(m_dialogs->errors().isEmpty());
        QCOMPARE(actuals.rowCount(), 2);  // the file replaces the rows
        QCOMPARE(actuals.position(), 1);  // on its last day, which a search then runs to
        QCOMPARE(m_dialogs->shown.back().file.filter, QStringLiteral("CSV files|*.csv|All files|*.*"));

        m_dialogs->fileAnswers = {bad};
        // A file with a bad value gives one error and leaves the two loaded rows unchanged.
        test::click(tune(), "btnLoadActuals");
        QCOMPARE(m_dialogs->errors().size(), 1);
        QVERIFY(m_dialogs->errors()[0].contains("'x' is not a valid floating point value"));
        QCOMPARE(actuals.rowCount(), 2);  // a file that fails changes nothing

        QGuiApplication::clipboard()->setText(QStringLiteral("Day\tCases\r\n14\t30\r\n21\t41,5\r\n"));
        test::click(tune(), "btnPasteActuals");
        QCOMPARE(m_dialogs->errors().size(), 2);  // "41,5" in a locale with a decimal point
        QCOMPARE(actuals.rowCount(), 2);
        QGuiApplication::clipboard()->setText(QStringLiteral("Day\tCases\r\n14\t30\r\n21\t41.5\r\n"));
        test::click(tune(), "btnPasteActuals");
        // The corrected paste adds its two rows and raises no new error.
        QCOMPARE(m_dialogs->errors().size(), 2);
        QCOMPARE(actuals.rowCount(), 4);  // pasting adds rows
    }
};

QTEST_MAIN(FineTuneTest)
#include "fine_tune_test.moc"
