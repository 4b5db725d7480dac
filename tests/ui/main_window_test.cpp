/*
 * Drives the main window through Qt Test, the way a user would, and checks what each action leaves
 * behind. Before each test, `init` builds a FakeDialogs, a Workspace and the window, in that
 * order. The window is built on references to the other two, so `cleanup` destroys it first. The
 * helpers reach the predict page's controls by object name through the `test::` functions. Each
 * test types, clicks or triggers actions, then reads back the workspace's tables, the page's
 * summary and chart, and the dialogs FakeDialogs recorded. Every dialog answer is queued on
 * FakeDialogs before the action that asks for it.
 */
#include "core/table.h"
#include "scenarios/presets.h"
#include "fake_dialogs.h"
#include "ui/data_output_page.h"
#include "ui/error_box.h"
#include "ui/main_window.h"
#include "ui/predict_page.h"
#include "ui/prediction_chart.h"
#include "ui/scenario_document.h"
#include "ui/workspace.h"
#include "ui_driver.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDateEdit>
#include <QAction>
#include <QImage>
#include <QSet>
#include <QSpinBox>
#include <QSvgRenderer>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QFontMetrics>
#include <QHeaderView>
#include <QApplication>
#include <QLineEdit>
#include <QFile>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace morvane;

// Qt Test runs each private slot below as one test, calling `init` before it and `cleanup` after
// it, so no test sees another's window or workspace.
class MainWindowTest : public QObject {
    Q_OBJECT

private:
    // Keeps every dialog the window shows in `shown`, in order, and answers from the queues a test
    // fills first. Tests clear `shown` before a step whose dialogs they count.
    std::unique_ptr<FakeDialogs> m_dialogs;
    std::unique_ptr<Workspace> m_workspace;
    // Built last and reset first in `cleanup`, because it holds references to the dialogs and the
    // workspace above.
    std::unique_ptr<TFormMorvane> m_window;

    PredictPage* page() const { return m_window->predictPage(); }
    // Returns the field's text exactly as shown, untrimmed, so preset texts keep their trailing
    // blanks, as in "0.95 ".
    QString text(Input input) const { return test::inputField(page(), input)->text(); }
    // Sets the text directly and runs no field check. `leave` below is the path that runs the
    // check a user gets on losing focus.
    void type(Input input, const QString& text) { test::inputField(page(), input)->setText(text); }
    QDate startDate() const { return test::control<QDateEdit>(page(), "dtPickerStart")->date(); }
    void pickStartDate(const QDate& date) {
        test::control<QDateEdit>(page(), "dtPickerStart")->setDate(date);
    }
    // Read from the workspace's document, which follows each field as it changes, so it shows
    // typed text before any run.
    const Scenario& scenario() const { return m_workspace->document().scenario(); }
    Table& predictData() const { return m_workspace->predictData(); }
    // One row per day from day 0, so a run of N days gives N+1 rows: 200 gives 201, 100 gives 101.
    int rows() const { return predictData().rowCount(); }
    QString memo() const { return page()->summary(); }
    QStringList visible() const { return page()->chart().visibleSeries(); }
    void chooseItem(int index) { page()->choosePreset(index); }
    /// Leaves a field the way a user does: the focus goes elsewhere.
    void leave(Input input, const QString& text) { page()->enterInput(input, text); }
    // Clicks the predict button. Each test checks the run through `rows`, `memo` and `visible`
    // afterwards.
    void run() { test::click(page(), "btnPredict"); }

private slots:
    void init() {
        m_dialogs = std::make_unique<FakeDialogs>();
        m_workspace = std::make_unique<Workspace>(RegionalFormat::c());
        m_window = std::make_unique<TFormMorvane>(*m_workspace, *m_dialogs);
        m_window->show();
        // Called after `show`, as on a first activation. The first test relies on this having
        // applied and run the "Vic 2021 wave Delta" preset without raising a dialog.
        m_window->FormActivate();
    }
    void cleanup() {
        m_window.reset();
        m_workspace.reset();
        m_dialogs.reset();
    }

    // Checks the window as `init` leaves it: the title, the tab captions, which tabs are hidden,
    // the selected preset and its inputs, the loaded reported data and the first run's results.
    void startsOnPresetThreesFinishedRun() {
        QCOMPARE(m_window->windowTitle(),
                 QStringLiteral("Tolvar's Morvane Tools using an enhanced SEIR epidemic model  (BETA - use at own risk)"));
        QTabWidget* tabs = m_window->pages();
        const QStringList captions = {"Predictive chart",     "Data output",          "Model Diagram", "Fine tune model",
                                      "Import data",          "Reported Global Data", "Help"};
        QCOMPARE(tabs->count(), captions.size());
        for (int i = 0; i < tabs->count(); ++i) QCOMPARE(tabs->tabText(i), captions[i]);
        // Tabs 4 and 5 ("Import data" and "Reported Global Data") start hidden, while "Fine tune
        // model" is shown.
        QVERIFY(!tabs->isTabVisible(4));
        QVERIFY(!tabs->isTabVisible(5));
        QVERIFY(tabs->isTabVisible(3));
        QCOMPARE(tabs->currentIndex(), 0);
        QCOMPARE(page()->currentInputTab(), QStringLiteral("R0 Interventions"));
        QCOMPARE(test::control<QComboBox>(page(), "cmbScenario")->currentText(),
                 QStringLiteral("Vic 2021 wave Delta"));
        QCOMPARE(text(Input::edtRt3), QStringLiteral("0.95 "));
        QCOMPARE(startDate(), QDate(2021, 8, 1));
        QCOMPARE(page()->dayCaption(Input::edtIntervDay), QStringLiteral("13/09/2021"));  // day 43

        QCOMPARE(m_workspace->actuals().rowCount(), 27);
        const int day = m_workspace->actuals().requireField("DayNo");
        // Starts at 1 and compares each row with the one before, so the 26 adjacent pairs of the
        // 27 rows prove DayNo never decreases.
        for (int pos = 1; pos < 27; ++pos)
            QVERIFY(std::get<int64_t>(m_workspace->actuals().valueAt(pos - 1, day)) <=
                    std::get<int64_t>(m_workspace->actuals().valueAt(pos, day)));
        // 201 rows is days 0 to 200 from the preset's day count.
        QCOMPARE(rows(), 201);
        QVERIFY(memo().startsWith("By day 45 on 15/09/21 7 day avg new cases = "));
        QCOMPARE(visible(), QStringList({"NewCases7D", "NewCases7DActual"}));
        QVERIFY(m_dialogs->shown.empty());  // no question, no error
    }

    void runScenarioFollowsTheInputs() {
        // Typing alone does not run. Each `run` rebuilds the table from the current field, so the
        // row count follows it: 100 gives 101 rows, then 50 gives 51.
        type(Input::edtMaxDays, "100");
        run();
        QCOMPARE(rows(), 101);
        QVERIFY(memo().contains("By day 45"));
        type(Input::edtMaxDays, "50");
        run();
        QCOMPARE(rows(), 51);
        QVERIFY(!memo().contains("By day 60"));

        // The geometric means re-run at once.
        const QString arithmetic = memo();
        // Ticking the box re-runs by itself, with no click on predict, so the summary changes at
        // once.
        test::check(page(), "chbxGeomMean", true);
        QVERIFY(memo() != arithmetic);
        QVERIFY(memo().contains("7 day avg new cases = "));
    }

    void userScenarioAsksAboutReportedData() {
        const QString before = memo();
        // Entry 0 applies nothing and runs nothing, so the summary and the dialog list stay as
        // they were.
        chooseItem(0);
        QCOMPARE(memo(), before);  // nothing applied, nothing run
        QVERIFY(m_dialogs->shown.empty());

        // One "yes" is queued for the question the run asks about reported data. With "yes", row
        // 60 of ActualNewCases7D gets a value.
        m_dialogs->yesNoAnswers = {true};
        run();
        QCOMPARE(m_dialogs->shown.size(), size_t{1});
        QCOMPARE(m_dialogs->shown[0].kind, QStringLiteral("question"));
        QCOMPARE(m_dialogs->shown[0].title, QStringLiteral("Tolvar's Morvane Modeller"));
        QCOMPARE(m_dialogs->shown[0].text, QStringLiteral("Do you wish to display actual Vic data?"));
        const int reported = predictData().requireField("ActualNewCases7D");
        QVERIFY(!std::holds_alternative<std::monostate>(predictData().valueAt(60, reported)));

        // With "no", the same cell is left empty (`std::monostate`). So each run rebuilds that
        // column from the answer and keeps nothing from the run before.
        m_dialogs->yesNoAnswers = {false};
        run();
        QVERIFY(std::holds_alternative<std::monostate>(predictData().valueAt(60, reported)));
    }

    void presetsFillEveryInputAndRun() {
        // Unticked first, so the check below proves that applying preset 1 ticks it again.
        test::check(page(), "chbxShowActuals", false);
        chooseItem(1);
        QCOMPARE(text(Input::edtPop), QStringLiteral("4500000"));
        QCOMPARE(text(Input::edtRt2), QStringLiteral("0.465"));
        QCOMPARE(startDate(), QDate(2020, 5, 26));
        QVERIFY(test::checked(page(), "chbxShowActuals"));
        // Either opening is accepted, since the summary's first sentence depends on how the run
        // turns out.
        QVERIFY(memo().startsWith("Scenario starts when cases had reached a nadir") ||
                memo().startsWith("Scenario successfully eliminated"));
        QVERIFY(memo().contains("Day 68: Victorian Stage 4 restrictions announced"));
        QCOMPARE(page()->dayCaption(Input::EdtIntervDay2), QStringLiteral("03/08/2020"));  // day 69
        QCOMPARE(page()->dayCaption(Input::edtAgedProp1DayNo), QStringLiteral("17/07/2020"));  // day 52
        QVERIFY(m_dialogs->shown.empty());
    }

    void errorsShowInOneBoxAndTheWindowGoesOn() {
        // The window must be active so that `QApplication::focusWidget` reports the field the
        // error box sends the user to.
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        const QString summary = memo();
        const FitStatistics fit = m_workspace->fitStatistics();
        // Each entry holds a field, a text it must refuse, the exact message, and the input tab
        // that must become current to show the field.
        const struct {
            Input input;
            const char* text;
            const char* message;
            const char* tab;
        } refused[] = {
            {Input::edtIncub, "abc", "'abc' is not a valid floating point value.", "Basic Inputs"},
            {Input::edtPop, "4.5m", "'4.5m' is not a valid floating point value.", "Basic Inputs"},
            {Input::edtR0, "x", "'x' is not a valid floating point value.", "R0 Interventions"},
        };
        // Each case starts from a clear dialog list and, at its end, puts the field's earlier text
        // back. That way the next case fails only on its own field.
        for (const auto& c : refused) {
            const QString before = text(c.input);
            m_dialogs->shown.clear();
            type(c.input, c.text);
            run();
            QCOMPARE(m_dialogs->errors(), QStringList({c.message}));
            QCOMPARE(m_dialogs->shown.back().title, QStringLiteral("Tolvar's Morvane Modeller"));
            // Refused before day 0: the last run's table, summary and statistics stay.
            QCOMPARE(rows(), 201);
            QCOMPARE(memo(), summary);
            QCOMPARE(m_workspace->fitStatistics().avgPCVariance7DNewCases, fit.avgPCVariance7DNewCases);
            QCOMPARE(visible(), QStringList({"NewCases7D", "NewCases7DActual"}));
            // The field is brought to the user with its text selected.
            auto* focused = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            QVERIFY(focused);
            QCOMPARE(focused->objectName(), QString::fromStdString(std::string(inputName(c.input))));
            QCOMPARE(focused->selectedText(), QString::fromLatin1(c.text));
            QCOMPARE(page()->currentInputTab(), QString::fromLatin1(c.tab));
            type(c.input, before);
        }
        m_dialogs->shown.clear();
        // The incubation field gets a valid value, so the run passes the early checks. It then
        // fails later, on the non-integer day, after part of the table is posted.
        type(Input::edtIncub, "2");
        type(Input::EdtIntervDay2, "68.5");
        run();
        // `errors()` keeps every error raised since `init`, so `back()` is the one from this run.
        QCOMPARE(m_dialogs->errors().back(), QStringLiteral("'68.5' is not a valid integer value."));
        QCOMPARE(rows(), 43);  // days 0 to 42 were posted before phase 1 read the field

        // Pairs of message and expected result. A message ending in a letter, digit, '?' or ':'
        // gets a full stop added. One ending in '%', ')' or '.' stays as it is, and an empty
        // message stays empty.
        const std::pair<QString, QString> cases[] = {{"ends in a letter", "ends in a letter."},
                                                     {"ends in 9", "ends in 9."},
                                                     {"question?", "question?."},
                                                     {"colon:", "colon:."},
                                                     {"between 0 and 100%", "between 0 and 100%"},
                                                     {"(ie. 100%)", "(ie. 100%)"},
                                                     {"stop.", "stop."},
                                                     {"", ""}};
        for (const auto& [message, shown] : cases) QCOMPARE(withFullStop(message), shown);
    }

    void leavingFieldsChecksThemAndRefreshesLabels() {
        pickStartDate(QDate(2020, 5, 26));  // the user's change refreshes labels
        QCOMPARE(page()->dayCaption(Input::EdtIntervDay2), QStringLiteral("03/08/2020"));  // day 69
        // With start 26/05/2020, day 68 lands on 02/08/2020 (5 days to 31 May, 35 to 30 June, 66
        // to 31 July, 68 to 2 August). Day 0 is the start date itself.
        leave(Input::EdtIntervDay2, "68");
        QCOMPARE(page()->dayCaption(Input::EdtIntervDay2), QStringLiteral("02/08/2020"));
        leave(Input::edtIntervDay, "0");
        QCOMPARE(page()->dayCaption(Input::edtIntervDay), QStringLiteral("26/05/2020"));
        QVERIFY(m_dialogs->errors().isEmpty());

        // Each of the four leaves raises exactly one error, in this order. A negative day is
        // refused, 101 percent is out of range, 99.5 is refused because the percentage is read as
        // an integer, and 1.2 is refused because a proportion cannot be more than 1.
        leave(Input::edtIntervDay, "-1");
        leave(Input::edtPercentPop, "101");
        leave(Input::edtPercentPop, "99.5");
        leave(Input::edtAsymptomatic, "1.2");
        QCOMPARE(m_dialogs->errors(), QStringList({"Intervention day must be greater than 0.",
                                                   "Proportion of population must be between 0 and 100%",
                                                   "'99.5' is not a valid integer value.",
                                                   "Proportion cannot be more than 1 (ie. 100%)"}));
        QCOMPARE(text(Input::edtPercentPop), QStringLiteral("99.5"));  // the text stays

        // An empty day field blanks its caption and raises no error.
        leave(Input::edtIntervDay4, "");
        QCOMPARE(page()->dayCaption(Input::edtIntervDay4), QString());

        // A failing check stops a start-date change: later labels keep their captions.
        type(Input::edtIntervDay, "x");
        const QString aged = page()->dayCaption(Input::edtAgedProp1DayNo);
        pickStartDate(QDate(2021, 1, 1));
        QCOMPARE(m_dialogs->errors().back(), QStringLiteral("'x' is not a valid integer value."));
        QCOMPARE(page()->dayCaption(Input::edtAgedProp1DayNo), aged);
    }

    void scenarioFilesRoundTrip() {
        QTemporaryDir dir;
        const QString path = dir.filePath("scenario.qmv");
        // The queued path answers the save dialog. The recorded request then gives the title,
        // initial name, filter and suffix the window asked for.
        m_dialogs->fileAnswers = {path};
        test::click(page(), "btnSave");
        QCOMPARE(m_dialogs->shown.back().kind, QStringLiteral("save"));
        QCOMPARE(m_dialogs->shown.back().file.title, QStringLiteral("Quillon Scenario Input File"));
        QCOMPARE(m_dialogs->shown.back().file.initialName, QStringLiteral("QuillonMorvaneScenario1.qmv"));
        QCOMPARE(m_dialogs->shown.back().file.filter, QStringLiteral("Quillon files|*.qmv|All files|*.*"));
        QCOMPARE(m_dialogs->shown.back().file.defaultSuffix, QStringLiteral("qmv"));
        QVERIFY(QFile::exists(path));

        // Copied before the edits below, so the load is compared against the scenario as it was
        // when saved.
        const Scenario saved = scenario();
        type(Input::edtR0, "9");
        type(Input::edtTrigger3, "7");
        pickStartDate(QDate(2022, 1, 1));
        test::check(page(), "chbxShowDate", false);
        // Taken before the day count changes. `type` never runs, so the table still holds the last
        // run's rows.
        const int rowsBefore = rows();
        type(Input::edtMaxDays, "10");

        m_dialogs->fileAnswers = {path};
        test::click(page(), "btnLoad");
        // The load request uses an ".ini" initial name and no default suffix, unlike the save
        // request.
        QCOMPARE(m_dialogs->shown.back().file.initialName, QStringLiteral("QuillonMorvaneScenario1.ini"));
        QVERIFY(m_dialogs->shown.back().file.defaultSuffix.isEmpty());
        const Scenario loaded = scenario();
        // Every loaded text equals the saved text trimmed, so blanks around a value do not survive
        // the file: "0.95 " comes back as "0.95".
        for (int i = 0; i < kInputCount; ++i) {
            const auto input = static_cast<Input>(i);
            QString expected = QString::fromStdString(saved.texts[input]).trimmed();
            QCOMPARE(QString::fromStdString(loaded.texts[input]), expected);
        }
        QCOMPARE(text(Input::edtMaxDays), QStringLiteral("200"));  // the file carries the days to run
        QCOMPARE(startDate(), QDate(2021, 8, 1));
        // The date captions follow the loaded start date and days, not the date picked before.
        QCOMPARE(page()->dayCaption(Input::edtIntervDay), QStringLiteral("13/09/2021"));  // day 43
        // 01/08/2021 plus 52 days: 30 days reach 31 August, and 22 more reach 22 September.
        QCOMPARE(page()->dayCaption(Input::edtAgedProp1DayNo), QStringLiteral("22/09/2021"));  // day 52
        QCOMPARE(scenario().presetIndex, 0);
        QCOMPARE(rows(), rowsBefore);  // loading runs nothing
        // The file had "Show date" checked: the chart switches to dates at once.
        QVERIFY(test::checked(page(), "chbxShowDate"));
        QVERIFY(page()->chart().datesOnAxis());

        // `std::nullopt` answers the open dialog as cancelled.
        m_dialogs->fileAnswers = {std::nullopt};
        type(Input::edtR0, "5");
        test::click(page(), "btnLoad");
        QCOMPARE(text(Input::edtR0), QStringLiteral("5"));  // cancelled: nothing changes
        QVERIFY(m_dialogs->errors().isEmpty());
    }

    void theFieldsAndTheDocumentFollowEachOther() {
        ScenarioDocument& doc = m_workspace->document();
        QSignalSpy inputs(&doc, &ScenarioDocument::inputChanged);
        // Typing writes each keystroke into the document, each told once.
        QLineEdit* r0 = test::inputField(page(), Input::edtR0);
        // Cleared before the spy is reset, so the signal from clearing the field is not counted.
        r0->clear();
        inputs.clear();
        // Three keystrokes, "2", "." and "5", give three signals: one document write per
        // keystroke.
        QTest::keyClicks(r0, "2.5");
        QCOMPARE(doc.input(Input::edtR0), std::string("2.5"));
        QCOMPARE(inputs.count(), 3);
        // A change of the document reaches its field, told once: the field writes nothing back.
        inputs.clear();
        // A count of 1 proves the field, once updated, does not write the same text back into the
        // document.
        doc.setInput(Input::edtRt3, "0.8");
        QCOMPARE(text(Input::edtRt3), QStringLiteral("0.8"));
        QCOMPARE(inputs.count(), 1);

        // A whole scenario replaced reaches every control, and runs nothing.
        const QString summaryBefore = memo();
        // Starts from the form defaults, applies preset 1, then overrides the start date and both
        // check boxes. That way every control has a value that differs from the window's current
        // one.
        Scenario s = Scenario::formDefaults(RegionalFormat::c());
        applyPreset(1, s, RegionalFormat::c());
        s.startDate = Date::ymd(2020, 7, 1);
        s.geometricMean = true;
        s.showDate = false;
        doc.replace(s, QStringLiteral("Second wave"));
        // Compared untrimmed: `replace` hands each field its text exactly.
        for (int i = 0; i < kInputCount; ++i) {
            const auto input = static_cast<Input>(i);
            QCOMPARE(text(input), QString::fromStdString(s.texts[input]));
        }
        QCOMPARE(startDate(), QDate(2020, 7, 1));
        // The caption is the new start date plus the day read from the field's trimmed text.
        const int day = QString::fromStdString(s.texts[Input::edtIntervDay]).trimmed().toInt();
        QCOMPARE(page()->dayCaption(Input::edtIntervDay),
                 QDate(2020, 7, 1).addDays(day).toString("dd/MM/yyyy"));
        QCOMPARE(test::control<QComboBox>(page(), "cmbScenario")->currentIndex(), 1);
        QVERIFY(test::checked(page(), "chbxGeomMean"));
        QVERIFY(!test::checked(page(), "chbxShowDate"));
        QVERIFY(!page()->chart().datesOnAxis());
        // An unchanged summary shows that `replace` ran nothing.
        QCOMPARE(memo(), summaryBefore);
        QVERIFY(doc.scenario() == s);

        // The run is the document's, and a pin goes by its name.
        run();
        // After the run, the workspace's last scenario is the replaced one, so the run reads the
        // document, not a copy kept from before.
        QVERIFY(m_workspace->lastScenario() == s);
        QVERIFY(memo() != summaryBefore);
        test::click(page(), "btnPin");
        // The pin takes the name given to `replace`.
        QCOMPARE(m_workspace->pins().back().name, QStringLiteral("Second wave"));
        QVERIFY(m_dialogs->errors().isEmpty());
    }

    void chartFollowsItsControls() {
        // Parameter 2 shows "Infectious" together with "Series4", and "Series4" is hidden while
        // "Show actuals" is unticked.
        page()->chooseChartParameter(2);
        QCOMPARE(visible(), QStringList({"Infectious", "Series4"}));
        test::check(page(), "chbxShowActuals", false);
        QCOMPARE(visible(), QStringList({"Infectious"}));
        test::check(page(), "chbxShowActuals", true);
        page()->chooseChartParameter(1);
        QCOMPARE(visible(), QStringList({"Series5"}));  // preset 3 has no high-risk figures
        // With dates off, the bottom axis counts days and is titled "Day".
        test::check(page(), "chbxShowDate", false);
        QVERIFY(!page()->chart().datesOnAxis());
        QCOMPARE(page()->chart().bottomAxisTitle(), QStringLiteral("Day"));
        test::check(page(), "chbxLogScale", true);
        QVERIFY(page()->chart().logScale());
    }

    void gridSortSurvivesLaterRuns() {
        DataOutputPage* out = m_window->dataOutputPage();
        QTableView* grid = test::control<QTableView>(out, "gridPredictData");
        QAbstractItemModel* model = grid->model();
        // 41 columns, whose titles come from the table. Column 2 is "Effective Rt Used".
        QCOMPARE(model->columnCount(), 41);
        QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Effective Rt Used"));
        m_window->pages()->setCurrentWidget(out);
        // A click on title 9 sorts by Susceptible, and the sort is kept on the table as its index
        // field names.
        test::clickTitle(grid, 9);  // Susceptible
        QCOMPARE(QString::fromStdString(predictData().indexFieldNames()), QStringLiteral("Susceptible"));
        // The run replaces the table's rows but keeps its index field, so the new rows come back
        // in Susceptible order.
        run();
        QCOMPARE(QString::fromStdString(predictData().indexFieldNames()), QStringLiteral("Susceptible"));
        // The first row reads 200 in column 0, so the rebuilt rows were put back in sorted order.
        QCOMPARE(model->data(model->index(0, 0)).toString(), QStringLiteral("200"));
        // The order shows as an arrow on its column's title, and the current row stays selected.
        QHeaderView* header = grid->horizontalHeader();
        QVERIFY(header->isSortIndicatorShown());
        QCOMPARE(header->sortIndicatorSection(), 9);
        // The grid's current row follows the table's position after the run.
        QCOMPARE(grid->currentIndex().row(), predictData().position());
        // The summary still finds day 45 although the rows are sorted by another field.
        QVERIFY(memo().startsWith("By day 45 on 15/09/21"));  // the summary still finds its days
    }

    void theDataGridShowsWholeTitlesAndValues() {
        m_window->pages()->setCurrentWidget(m_window->dataOutputPage());
        QTableView* grid = test::control<QTableView>(m_window->dataOutputPage(), "gridPredictData");
        QAbstractItemModel* model = grid->model();
        const QFontMetrics values = grid->fontMetrics();
        const QFontMetrics titles = grid->horizontalHeader()->fontMetrics();
        for (int c = 0; c < model->columnCount(); ++c) {
            const QString title = model->headerData(c, Qt::Horizontal).toString();
            // The comparison is strict: every title and every cell text of every row must be
            // narrower than its column, so none is clipped.
            QVERIFY2(titles.horizontalAdvance(title) < grid->columnWidth(c), qPrintable(title));
            for (int r = 0; r < model->rowCount(); ++r) {
                const QString text = model->data(model->index(r, c)).toString();
                QVERIFY2(values.horizontalAdvance(text) < grid->columnWidth(c), qPrintable(title + ": " + text));
            }
        }
    }

    void theChartSavesAsPngOrSvgFromItsContextMenu() {
        QTemporaryDir dir;
        QWidget* chart = test::control(page(), "DBChart1");
        // With `ActionsContextMenu`, the widget's own actions make up its context menu, so the
        // save action must be one of them.
        QCOMPARE(chart->contextMenuPolicy(), Qt::ActionsContextMenu);
        auto* save = test::control<QAction>(page(), "actSavePredictChart");
        QVERIFY(chart->actions().contains(save));

        const QString png = dir.filePath("chart.png"), svg = dir.filePath("chart.svg");
        // The size is asked after the name; the chart on screen keeps its own.
        QCoreApplication::processEvents();
        const QSizeF onScreen = page()->chart().chart()->size();
        const QRectF plotOnScreen = page()->chart().chart()->plotArea();
        m_dialogs->fileAnswers = {png};
        // Fills the size dialog with 1500 by 900 and accepts it.
        m_dialogs->dialogAnswers.push_back([](QDialog& dialog) {
            test::control<QSpinBox>(&dialog, "spnImageWidth")->setValue(1500);
            test::control<QSpinBox>(&dialog, "spnImageHeight")->setValue(900);
            return true;
        });
        save->trigger();
        QCOMPARE(m_dialogs->shown.back().kind, QStringLiteral("dialog"));
        QCOMPARE(m_dialogs->shown.back().title, QStringLiteral("Chart image size"));
        // The file dialog is the second-to-last dialog shown, just before the size dialog.
        QCOMPARE(m_dialogs->shown[m_dialogs->shown.size() - 2].file.filter,
                 QStringLiteral("PNG image|*.png|SVG image|*.svg"));
        const QImage image(png);
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), QSize(1500, 900));
        QCoreApplication::processEvents();
        // The chart is restored to its on-screen size and plot area after drawing the larger
        // image.
        QCOMPARE(page()->chart().chart()->size(), onScreen);
        QCOMPARE(page()->chart().chart()->plotArea(), plotOnScreen);
        // The plot is drawn over the whole picture, not in a corner of it: more than a few colours
        // in each quarter.
        for (const QRect quarter : {QRect(0, 0, 750, 450), QRect(750, 450, 750, 450)}) {
            QSet<QRgb> colours;
            for (int y = quarter.top(); y <= quarter.bottom(); y += 7)
                for (int x = quarter.left(); x <= quarter.right(); x += 7) colours.insert(image.pixel(x, y));
            QVERIFY(colours.size() > 8);
        }

        m_dialogs->fileAnswers = {svg};
        // With the size accepted unchanged, the SVG's view box equals the chart widget's size.
        m_dialogs->dialogAnswers.push_back([](QDialog&) { return true; });  // the size on screen
        save->trigger();
        QSvgRenderer renderer(svg);
        QVERIFY(renderer.isValid());
        QCOMPARE(renderer.viewBox().size(), chart->size());
        QFile text(svg);
        QVERIFY(text.open(QIODevice::ReadOnly));
        // The reported means' value labels are in it as text.
        const QByteArray content = text.readAll();
        int labelsFound = 0;
        for (const QString& label : page()->chart().pointLabels(QStringLiteral("NewCases7DActual")))
            if (content.contains(">" + label.toUtf8() + "<")) ++labelsFound;
        QVERIFY(labelsFound > 5);

        // Cancelling the size writes nothing.
        const QString cancelled = dir.filePath("cancelled.png");
        m_dialogs->fileAnswers = {cancelled};
        save->trigger();
        QVERIFY(!QFile::exists(cancelled));

        // Writing into a directory that does not exist must raise an error. A count of exactly 1
        // also proves that the earlier saves raised none, since `errors()` keeps everything since
        // `init`.
        m_dialogs->fileAnswers = {dir.filePath("missing/chart.png")};
        m_dialogs->dialogAnswers.push_back([](QDialog&) { return true; });
        save->trigger();
        QCOMPARE(m_dialogs->errors().size(), 1);
        QVERIFY(m_dialogs->errors()[0].startsWith("Unable to write to " + dir.filePath("missing/chart.png")));
    }

    void printScreenPrintsTheWindowOnOnePage() {
        QTemporaryDir dir;
        m_dialogs->printFile = dir.filePath("window.pdf");
        // Answers the print dialog as cancelled, so no file may appear at the print path.
        m_dialogs->printAnswers = {false};
        test::click(page(), "BtnPrint");
        QVERIFY(!QFile::exists(m_dialogs->printFile));  // cancelled: nothing printed

        m_dialogs->printAnswers = {true};
        test::click(page(), "BtnPrint");
        QFile pdf(m_dialogs->printFile);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        const QByteArray content = pdf.readAll();
        QVERIFY(content.startsWith("%PDF"));
        // One page tree holding one page: the whole window fits on a single sheet.
        QCOMPARE(content.count("/Type /Pages"), 1);
        QVERIFY(content.contains("/Count 1"));
        QVERIFY(m_dialogs->errors().isEmpty());
    }

    void viewMenuShowsTheHiddenWorkspaces() {
        // The first trigger shows tab 4 and switches to it. The third trigger, on the same action,
        // hides it again.
        m_window->viewImportAction()->trigger();
        QVERIFY(m_window->pages()->isTabVisible(4));
        QCOMPARE(m_window->pages()->currentIndex(), 4);
        m_window->viewGlobalAction()->trigger();
        QVERIFY(m_window->pages()->isTabVisible(5));
        m_window->viewImportAction()->trigger();
        QVERIFY(!m_window->pages()->isTabVisible(4));
    }

    void everyInputSaysItsUnit() {
        // Each input must have a non-empty unit, and its field's tooltip must end with "Unit: "
        // followed by that unit.
        for (int i = 0; i < kInputCount; ++i) {
            const auto input = static_cast<Input>(i);
            const std::string name(inputName(input));
            const std::string unit(inputUnit(input));
            QVERIFY2(!unit.empty(), name.c_str());
            const auto* field = test::control<QLineEdit>(page(), name.c_str());
            QVERIFY2(field->toolTip().endsWith(QStringLiteral("Unit: ") + QString::fromStdString(unit)), name.c_str());
        }
        // A few by hand, so the table above cannot drift into nonsense.
        QCOMPARE(QString::fromStdString(std::string(inputUnit(Input::edtAsymptomatic))), QStringLiteral("fraction (0 to 1)"));
        QCOMPARE(QString::fromStdString(std::string(inputUnit(Input::edtPercentPop))), QStringLiteral("percent"));
        QCOMPARE(QString::fromStdString(std::string(inputUnit(Input::edtPop))), QStringLiteral("persons"));
        QCOMPARE(QString::fromStdString(std::string(inputUnit(Input::edtIncub))), QStringLiteral("days"));
    }

    void everyPageFitsASmallScreenWithItsCaptionsWhole() {
        // The two hidden tabs are shown first, so every page is checked.
        m_window->viewImportAction()->trigger();
        m_window->viewGlobalAction()->trigger();
        m_window->resize(1366, 738);  // a 1366x768 screen, less a title bar
        QTabWidget* tabs = m_window->pages();
        auto* scroll = m_window->findChild<QScrollArea*>();
        QVERIFY(scroll);
        for (int i = 0; i < tabs->count(); ++i) {
            // `processEvents` lets the layout settle after each switch, before the scroll bars and
            // widths are read.
            tabs->setCurrentIndex(i);
            QCoreApplication::processEvents();
            const QString tab = tabs->tabText(i);
            QVERIFY2(!scroll->horizontalScrollBar()->isVisible(), qPrintable(tab));
            QVERIFY2(!scroll->verticalScrollBar()->isVisible(), qPrintable(tab));
            // Only visible labels and buttons are checked. Each must be at least as wide as its
            // minimum size hint, so its caption is not cut.
            for (const QWidget* w : tabs->widget(i)->findChildren<QWidget*>()) {
                if (!w->isVisible()) continue;
                const bool captioned = qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w);
                if (!captioned) continue;
                QVERIFY2(w->width() >= w->minimumSizeHint().width(),
                         qPrintable(tab + ": " + w->objectName() + " " + w->metaObject()->className() + " " +
                                    (qobject_cast<const QLabel*>(w) ? qobject_cast<const QLabel*>(w)->text()
                                                                    : qobject_cast<const QAbstractButton*>(w)->text())));
            }
        }
    }

    void noFieldTextBreaksTheWindow() {
        // Empty, blank, non-numeric, comma-decimal, overflowing, one past the largest 32-bit
        // integer, negative and zero texts.
        const QString texts[] = {"", "   ", "abc", "1,5", "1e308", "-1e308", "2147483648", "-5", "0"};
        for (int i = 0; i < kInputCount; ++i) {
            const auto input = static_cast<Input>(i);
            const QString before = text(input);
            // Every input gets every text, each followed by a run. Errors may be raised here; the
            // test asks only that the window survives.
            for (const QString& text : texts) {
                type(input, text);
                run();
            }
            type(input, before);
        }
        // With every field restored, one more run must give no error and the full 201 rows, so no
        // earlier bad text left a trace.
        m_dialogs->shown.clear();
        run();
        QVERIFY(m_dialogs->errors().isEmpty());
        QCOMPARE(rows(), 201);
    }
};

// Generates `main`, which creates the application and runs the slots. The moc include is needed
// because the `Q_OBJECT` class is defined in this file.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
