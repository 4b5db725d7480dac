/*
 * Drives the main window's global-data tab end to end with Qt Test. Each slot gets a fresh
 * workspace, fake dialogs and window from init, then imports the CSV slice or small hand-made
 * files. It checks the region grid, the linked day table, the chart's series and axes, the
 * navigator, search and filter dialogs, and the fit-target hand-off to the prediction and
 * fine-tuning pages. FakeDialogs answers every dialog the window raises: a test queues file names
 * in fileAnswers and callbacks in dialogAnswers before a click, then reads back what was shown and
 * which errors were reported. Imports run in the background, so helpers wait on importFinished
 * before checking anything.
 */
#include "ui/global_page.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QListWidget>
#include <QLogValueAxis>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScatterSeries>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QValueAxis>
#include <QtTest>
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>

#include "core/error.h"
#include "core/table.h"
#include "fake_dialogs.h"
#include "global/fit_target.h"
#include "global/regions.h"
#include "ui/db_navigator.h"
#include "ui/filter_dialog.h"
#include "ui/fine_tune_page.h"
#include "ui/global_chart.h"
#include "ui/global_data.h"
#include "ui/import_page.h"
#include "ui/locate_dialog.h"
#include "ui/main_window.h"
#include "ui/predict_page.h"
#include "ui/record_view_dialog.h"
#include "ui/scenario_document.h"
#include "ui/style.h"
#include "ui/table_model.h"
#include "ui/workspace.h"
#include "ui_driver.h"

using namespace morvane;
using morvane::test::click;
using morvane::test::control;

namespace {

/// The window's tests run from the build tree; the slice lives beside this file.
const QString kSlice = QStringLiteral(MORVANE_UI_TEST_DATA "/owid-slice-2021.csv");
// Five regions with thirty days each in the slice; later tests compare counts against these, e.g.
// a save and reload must give back 5 × 30 = 150 day rows across all regions.
constexpr int kSliceRegions = 5;
constexpr int kSliceDays = 30;

/// Milliseconds of a day at local midnight, as the chart places it.
double dayMs(int y, int m, int d) {
    // Turns a calendar day into the x value the chart uses: milliseconds since the epoch at the
    // start of that day in local time, so expected points compare exactly with the chart's
    // whatever the machine's time zone.
    return static_cast<double>(QDate(y, m, d).startOfDay().toMSecsSinceEpoch());
}

// sRGB relative luminance of a colour, from 0 for black to 1 for white; each channel is linearised
// before the weighted sum, in which green weighs most.
double luminance(const QColor& c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// Contrast ratio of two colours, independent of order because the lighter one always goes on top:
// black against white gives (1 + 0.05) / (0 + 0.05) = 21, a colour against itself gives 1.
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

// Every slot runs between init and cleanup, so no test sees another's window, tables, temporary
// folder or recorded dialogs.
class GlobalPageTest : public QObject {
    Q_OBJECT

private:
    // Records each dialog the window asks for and answers it from the queued fileAnswers and
    // dialogAnswers; with nothing queued, the tests expect the dialog to count as cancelled.
    std::unique_ptr<FakeDialogs> m_dialogs;
    std::unique_ptr<Workspace> m_workspace;  // outlives the window
    // Given the workspace and the dialogs when it is built, which is why init creates it after
    // them and cleanup resets it before them.
    std::unique_ptr<TFormMorvane> m_window;
    // New for each test; every file a test writes or copies lives here and goes away when it is
    // reset.
    std::unique_ptr<QTemporaryDir> m_dir;

    // These accessors reach through the window on every call, so they cannot be used after a test
    // has reset m_window.
    GlobalPage* page() const { return m_window->globalPage(); }
    const GlobalChart* chart() const { return &page()->chart(); }
    GlobalData& globalData() const { return m_window->workspace().globalData(); }
    // The regions and data tables are linked: moving the regions cursor changes which days data()
    // holds, as rowsOfAllRegions relies on.
    Table& regions() const { return globalData().regions(); }
    Table& data() const { return globalData().data(); }
    template <class T = QWidget>
    T* pageControl(const char* name) const {
        return control<T>(page(), name);
    }
    /// Shown on the tab (the tab itself starts hidden).
    bool shown(const QWidget* w) const { return w->isVisibleTo(page()); }
    // The Region field of the regions table's current row; tests use it to tell which region is
    // chosen.
    QString region() const { return QString::fromStdString(regions().asString(kRegRegion)); }

    QString path(const QString& name) const { return m_dir->filePath(name); }
    // Writes the text to a file of that name in the test's folder, replacing an earlier file of
    // the same name, and returns its path; failing to open ends the whole run with qFatal, since
    // no later check could mean anything.
    QString write(const QString& name, const QByteArray& text) const {
        QFile file(path(name));
        if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write a test file");
        file.write(text);
        return path(name);
    }
    /// The provider's header line.
    static QByteArray header() {
        // Reads only the first line; QIODevice::readLine keeps its trailing newline, so data lines
        // can be appended straight after it.
        QFile source(kSlice);
        source.open(QIODevice::ReadOnly);
        return source.readLine();
    }
    /// A copy of the slice in the test's folder.
    QString slice() const {
        // Copied once per test, because the folder is new for each test; later calls in the same
        // test return the same copy.
        const QString copy = path(QStringLiteral("owid.csv"));
        if (!QFile::exists(copy)) QFile::copy(kSlice, copy);
        return copy;
    }
    /// The provider's header with one region's lines: each line a date and its NewCasesSmoothed.
    QString fixture(const QString& name, const QList<QPair<QString, QString>>& days) const {
        QByteArray text = header();
        for (const auto& [date, value] : days) {
            // Each line is 59 empty cells with the code, continent, region and date in cells 0 to
            // 3 and the smoothed figure in cell 6; an empty value leaves that day without a
            // figure, e.g. {"2021-01-01", ""} imports a day the chart does not draw.
            QStringList cells(59);
            cells[0] = "TST";
            cells[1] = "Oceania";
            cells[2] = "Testland";
            cells[3] = date;
            cells[6] = value;
            text += cells.join(u',').toUtf8() + '\n';
        }
        return write(name, text);
    }
    /// Imports a file through the button and waits for the closing steps.
    void import(const QString& file) {
        // The spy exists before the click, so a quick import cannot finish before anything
        // listens; the wait gives up after 20 seconds.
        QSignalSpy finished(page(), &GlobalPage::importFinished);
        // The queued path answers the open dialog that the import button raises.
        m_dialogs->fileAnswers.push_back(file);
        click(page(), "btnOWIDImport");
        QVERIFY(finished.wait(20000));
    }
    void chooseRegion(int row) {
        // Setting the current index with ClearAndSelect moves the regions cursor as a user's click
        // would, and with it the data table and chart; row numbers follow the grid's current order
        // and filter.
        auto* grid = pageControl<QTableView>("wwDBGridOwidRegions");
        grid->selectionModel()->setCurrentIndex(grid->model()->index(row, 0),
                                                QItemSelectionModel::ClearAndSelect);
    }
    /// Clicks an item of the measure group (its radio buttons in item order).
    void chooseMeasure(int item) {
        // findChildren gives the buttons in creation order, which the helper takes as item order:
        // item 0 shows new cases, item 2 new deaths and item 7 the positive test rate, as
        // eachMeasureShowsItsSeriesAndTitles checks.
        const QList<QRadioButton*> items =
            pageControl<QGroupBox>("rdgpOwidChartSeries")->findChildren<QRadioButton*>();
        // An item past the last button fails the test instead of indexing out of range.
        QVERIFY(item < items.size());
        items[item]->click();
    }
    /// Rows of every region, counted through the link.
    int rowsOfAllRegions() const {
        int total = 0;
        for (int pos = 0; pos < regions().rowCount(); ++pos) {
            // Leaves the regions cursor on the last region; a caller that then checks the chosen
            // region must move back first, as aFailedOrCancelledImportKeepsWhatWasThere does.
            regions().moveTo(pos);
            total += data().rowCount();
        }
        return total;
    }

    /// The reported 7-day means as cdsActuals holds them: (DayNo, NewCases7DAvg) in day order.
    QList<QPair<qint64, double>> actualsRows() const {
        // Reads the workspace's actuals table directly rather than through the window, so it sees
        // exactly what the fit target wrote.
        const Table& actuals = m_workspace->actuals();
        QList<QPair<qint64, double>> rows;
        for (int p = 0; p < actuals.rowCount(); ++p)
            rows.append({std::get<int64_t>(actuals.valueAt(p, 0)), std::get<double>(actuals.valueAt(p, 1))});
        return rows;
    }
    /// The test's own reading of the chosen region's days through the data grid's table: the smoothed
    /// figures of the days from `from` to `to`, counted from `from`.
    QList<QPair<qint64, double>> regionMeans(const QDate& from, const QDate& to) const {
        const int dateField = data().requireField("Date"),
                  smoothedField = data().requireField("NewCasesSmoothed");
        // Both ends become the table's day serials so days compare as whole numbers; e.g. from
        // 2021-01-01, a row dated 2021-01-04 with 7.25 becomes (3, 7.25).
        const qint64 day0 = Date::ymd(from.year(), from.month(), from.day()).serial();
        const qint64 last = Date::ymd(to.year(), to.month(), to.day()).serial();
        QList<QPair<qint64, double>> rows;
        for (int p = 0; p < data().rowCount(); ++p) {
            const Value smoothed = data().valueAt(p, smoothedField);
            // Dates sit in the table as floating serials; the cast loses nothing for whole days.
            const auto serial = static_cast<qint64>(std::get<double>(data().valueAt(p, dateField)));
            // Days whose smoothed cell is empty are skipped, not counted as zero, and so are days
            // outside the span.
            if (std::holds_alternative<double>(smoothed) && serial >= day0 && serial <= last)
                rows.append({serial - day0, std::get<double>(smoothed)});
        }
        return rows;
    }
    QDateEdit* fitFrom() const { return pageControl<QDateEdit>("dtFitFrom"); }
    QDateEdit* fitTo() const { return pageControl<QDateEdit>("dtFitTo"); }

private slots:
    // Builds in dependency order: the folder, dialogs and workspace exist before the window that
    // is handed the last two.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        m_dialogs = std::make_unique<FakeDialogs>();
        m_workspace = std::make_unique<Workspace>(RegionalFormat::c());
        m_window = std::make_unique<TFormMorvane>(*m_workspace, *m_dialogs);
        m_window->show();
        m_window->FormActivate();
        // Whatever start-up showed is forgotten, so each test's dialog checks see only what that
        // test caused.
        m_dialogs->shown.clear();
    }
    void cleanup() {
        // The window goes first because it was built on the workspace and dialogs; the folder goes
        // last.
        m_window.reset();
        m_workspace.reset();
        m_dialogs.reset();
        m_dir.reset();
    }

    // Walks the fit-target path: the date pickers track the chosen region, and the button copies
    // the chosen days into actuals, fills the prediction inputs from the region, and switches to
    // the fine-tuning page.
    void aRegionsFiguresBecomeTheFitTarget() {
        m_window->viewGlobalAction()->trigger();
        QVERIFY(!pageControl("btnUseAsFitTarget")->isEnabled());  // nothing to take yet
        import(slice());
        PredictPage& predict = *m_window->predictPage();
        // Kept to prove the population really changes: France's figure must differ from what the
        // field held before.
        const QString popBefore = test::inputField(&predict, Input::edtPop)->text();

        // The pickers span the chosen region's days with a figure, and follow the region.
        for (const int row : {2, 0, 3}) {
            chooseRegion(row);
            // Year 1 to 9999 takes every day with a figure; the offsets count from 0001-01-01, so
            // adding them back to that date gives the region's first and last such days.
            const QList<QPair<qint64, double>> all = regionMeans(QDate(1, 1, 1), QDate(9999, 12, 31));
            QVERIFY(!all.isEmpty());
            QCOMPARE(fitFrom()->date(), QDate(1, 1, 1).addDays(all.front().first));
            QCOMPARE(fitTo()->date(), QDate(1, 1, 1).addDays(all.back().first));
        }

        chooseRegion(2);
        QCOMPARE(region(), QStringLiteral("France"));
        // Moving both ends inward, six days at the start and ten at the end, shows that the chosen
        // span and not the region's whole span is taken.
        const QDate from = fitFrom()->date().addDays(6), to = fitTo()->date().addDays(-10);
        fitFrom()->setDate(from);
        fitTo()->setDate(to);
        // Taken before the click, because day zero is worked out from the scenario as the page
        // found it.
        const Scenario before = m_window->workspace().document().scenario();
        click(page(), "btnUseAsFitTarget");
        QCOMPARE(m_dialogs->errors(), QStringList());
        const QList<QPair<qint64, double>> expected = regionMeans(from, to);
        // One mean per day is expected: the 30 points of France's chart run from 2021-03-26 to
        // 2021-04-24, so the span is 2021-04-01 to 2021-04-14 and 13 + 1 = 14 rows.
        QCOMPARE(expected.size(), static_cast<int>(from.daysTo(to)) + 1);
        QCOMPARE(actualsRows(), expected);
        QCOMPARE(test::control<QDateEdit>(&predict, "dtPickerStart")->date(), from);
        // The expected population is the region row's integer field printed in full, compared as
        // text with the input field.
        const QString population = QString::number(regions().asInteger(kRegPopulation));
        QVERIFY(population != popBefore);
        QCOMPARE(test::inputField(&predict, Input::edtPop)->text(), population);
        QCOMPARE(m_window->pages()->currentWidget(), m_window->fineTunePage());
        // Day 0 is France's on the first date, in the input fields, and said on the fine-tuning page.
        const RegionalFormat& fmt = m_window->workspace().format();
        // Rebuilds the expected values with makeFitTarget, regionDayZero and regionInputs, so the
        // test checks that the page wires them to the inputs rather than redoing their arithmetic.
        const FitTarget target = makeFitTarget(m_window->workspace().globalData().data(), "France",
                                               Date::ymd(from.year(), from.month(), from.day()),
                                               Date::ymd(to.year(), to.month(), to.day()));
        const RegionDayZero dayZero = regionDayZero(target, before, fmt);
        for (const auto& [input, text] : regionInputs(target, dayZero, fmt))
            QCOMPARE(test::inputField(&predict, input)->text(), QString::fromStdString(text));
        // Rules out an empty pass: all-zero starting figures would let the input and scenario
        // comparisons agree without proving anything.
        QVERIFY(dayZero.deaths > 0 && dayZero.infected > 0 && dayZero.start.exposed > 0);
        // The scenario itself holds the region start, not only the input fields.
        QVERIFY(m_window->workspace().document().scenario().regionStart ==
                std::optional<RegionStart>(dayZero.start));
        auto* said = m_window->fineTunePage()->findChild<QLabel*>(QStringLiteral("lblTargetStart"));
        QVERIFY(said && said->isVisibleTo(m_window->fineTunePage()));
        QVERIFY(said->text().contains(QStringLiteral("France")));
        QVERIFY(said->text().contains(QStringLiteral("edtInitDeaths %1").arg(dayZero.deaths)));
        // On the target's last day, so that a search fits the whole of it.
        Table& actuals = m_window->workspace().actuals();
        QCOMPARE(actuals.position(), actuals.rowCount() - 1);
    }

    // Uses a five-day region whose first, third and last days have no figure, so the pickers snap
    // to the days that have one and a taken target keeps only those.
    void daysWithoutAFigureAreLeftOutAndAnEmptyRangeIsRefused() {
        m_window->viewGlobalAction()->trigger();
        import(fixture("gaps.csv", {{"2021-01-01", ""},
                                    {"2021-01-02", "5.5"},
                                    {"2021-01-03", ""},
                                    {"2021-01-04", "7.25"},
                                    { "2021-01-05",
                                      "" }}));
        // The pickers open on the first and last days with a figure, 2021-01-02 and 2021-01-04,
        // not on the file's first and last lines.
        QCOMPARE(fitFrom()->date(), QDate(2021, 1, 2));
        QCOMPARE(fitTo()->date(), QDate(2021, 1, 4));
        PredictPage& predict = *m_window->predictPage();
        // Remembered to prove that a refused range changes neither the population input nor the
        // start date.
        const QString pop = test::inputField(&predict, Input::edtPop)->text();
        const QDate start = test::control<QDateEdit>(&predict, "dtPickerStart")->date();

        struct Case {
            QDate from, to;
            QString error;  // empty: taken
        };
        // The first two cases are refused with a message and leave actuals, the start date and the
        // current page as they were; the third spans the whole file and is taken, keeping only the
        // two days with figures, at offsets 1 and 3 from 2021-01-01.
        const Case cases[] = {
            {QDate(2021, 1, 3), QDate(2021, 1, 3),
             "The region 'Testland' has no smoothed new cases from 2021-01-03 to 2021-01-03."},
            {QDate(2021, 1, 4), QDate(2021, 1, 2),
             "The first date of the fit target (2021-01-04) is after its last date (2021-01-02)"},
            {QDate(2021, 1, 1), QDate(2021, 1, 5), {}},
        };
        const QList<QPair<qint64, double>> before = actualsRows();
        for (const Case& c : cases) {
            // Goes back to the global page each round, because a taken target switches to the
            // fine-tuning page.
            m_window->pages()->setCurrentWidget(page());
            // Cleared so errors() holds only this case's messages.
            m_dialogs->shown.clear();
            fitFrom()->setDate(c.from);
            fitTo()->setDate(c.to);
            click(page(), "btnUseAsFitTarget");
            if (!c.error.isEmpty()) {
                QCOMPARE(m_dialogs->errors(), QStringList{c.error});
                QCOMPARE(actualsRows(), before);
                QCOMPARE(test::control<QDateEdit>(&predict, "dtPickerStart")->date(), start);
                QCOMPARE(m_window->pages()->currentWidget(), page());
            } else {
                QCOMPARE(m_dialogs->errors(), QStringList());
                QCOMPARE(actualsRows(), (QList<QPair<qint64, double>>{{1, 5.5}, {3, 7.25}}));
                QCOMPARE(test::control<QDateEdit>(&predict, "dtPickerStart")->date(), c.from);
                QCOMPARE(test::inputField(&predict, Input::edtPop)->text(),
                         pop);  // the region names no population
                QCOMPARE(m_window->pages()->currentWidget(), m_window->fineTunePage());
            }
        }
    }

    // Both the global and CSV tabs start hidden; the View actions reveal and select them, and
    // before any import the chart has its placeholder title, the data table is closed and the
    // regions table is empty.
    void tabsStartHiddenAndTheViewMenuShowsThem() {
        QTabWidget* tabs = m_window->pages();
        const int global = tabs->indexOf(page()), csv = tabs->indexOf(m_window->importPage());
        QVERIFY(!tabs->isTabVisible(global));
        QVERIFY(!tabs->isTabVisible(csv));
        m_window->viewGlobalAction()->trigger();
        QVERIFY(tabs->isTabVisible(global));
        QCOMPARE(tabs->currentWidget(), page());
        m_window->viewImportAction()->trigger();
        QCOMPARE(tabs->currentWidget(), m_window->importPage());

        QVERIFY(pageControl<QLabel>("Label2")->text().startsWith(
            "This uses data from Our World in Data  website. Click on Download"));
        QCOMPARE(pageControl<QLabel>("Label3")->text(),
                 QStringLiteral("Once you have imported it you can save it as a customised XML "
                                "file to re-load later - this is much faster than re-importing it."));
        QCOMPARE(chart()->chartTitle(), QStringLiteral("Imported data"));
        QVERIFY(!data().isOpen());
        QCOMPARE(regions().rowCount(), 0);
    }

    // Follows one import through: the page locks while the file is read, unlocks on
    // importFinished, and then the chart and data grid follow the chosen region.
    void importFillsTheRegionsAndTheChartFollowsTheChosenRegion() {
        QSignalSpy finished(page(), &GlobalPage::importFinished);
        m_dialogs->fileAnswers.push_back(slice());
        click(page(), "btnOWIDImport");
        // While the file is read the tab's commands are locked and the progress shows.
        QVERIFY(page()->importRunning());
        QVERIFY(globalData().importRunning());
        QVERIFY(shown(pageControl<QProgressBar>("progImport")));
        for (const char* name :
             {"btnOWIDImport", "btnOWIDSave", "btnOWIDload", "btnOwidSearch", "Button4", "wwDBNavigator1"})
            QVERIFY2(!pageControl(name)->isEnabled(), name);
        QVERIFY(finished.wait(20000));
        QVERIFY(!page()->importRunning());
        QVERIFY(!globalData().importRunning());
        QVERIFY(!shown(pageControl<QProgressBar>("progImport")));
        QVERIFY(pageControl("btnOWIDImport")->isEnabled() && pageControl("wwDBGridOwidRegions")->isEnabled());
        QVERIFY(shown(chart()) && chart()->isEnabled());
        // The import's open dialog uses filter 0; the load in saveThenLoadGivesBackEveryRow
        // expects filter 1.
        QCOMPARE(m_dialogs->shown.front().kind, QStringLiteral("open"));
        QCOMPARE(m_dialogs->shown.front().file.selectedFilter, 0);
        QCOMPARE(m_dialogs->errors(), QStringList());

        QCOMPARE(regions().rowCount(), kSliceRegions);
        QCOMPARE(pageControl<QTableView>("wwDBGridOwidRegions")->model()->rowCount(), kSliceRegions);
        // After an import the first region is current, and the chart title is built from it.
        QCOMPARE(region(), QStringLiteral("Brunei"));
        QCOMPARE(chart()->chartTitle(), QStringLiteral("daily new cases (smoothed) for region Brunei"));

        chooseRegion(2);
        QCOMPARE(region(), QStringLiteral("France"));
        QCOMPARE(data().rowCount(), kSliceDays);
        QCOMPARE(data().position(), kSliceDays - 1);  // the latest day
        QCOMPARE(data().asString(data().requireField("Region")), std::string("France"));
        QCOMPARE(chart()->chartTitle(), QStringLiteral("daily new cases (smoothed) for region France"));
        const QList<QPointF> points = chart()->points("Series7");
        QCOMPARE(points.size(), kSliceDays);
        // Points carry the day's local midnight in milliseconds as x and the smoothed value as y;
        // they are compared exactly, so dayMs must place days as the chart does.
        QCOMPARE(points.front(), QPointF(dayMs(2021, 3, 26), 35622.714));
        QCOMPARE(points.back(), QPointF(dayMs(2021, 4, 24), 30497.143));
        // The data grid shows the region's days under its own columns.
        auto* grid = pageControl<QTableView>("wwDBGridOviwData");
        QCOMPARE(grid->model()->rowCount(), kSliceDays);
        QHeaderView* header = grid->horizontalHeader();
        QStringList shown;
        // Walks the header in visual order and keeps only sections that are not hidden, so the
        // list reads as a user sees it from left to right.
        for (int visual = 0; visual < header->count(); ++visual)
            if (!header->isSectionHidden(header->logicalIndex(visual)))
                shown << grid->model()->headerData(header->logicalIndex(visual), Qt::Horizontal).toString();
        QCOMPARE(shown.size(), 24);
        QCOMPARE(shown.mid(0, 3), QStringList({"Date", "CumulativeCases", "NewCases"}));
        QCOMPARE(shown[13], QStringLiteral("VaccinationsPerMillion"));
        QCOMPARE(shown.last(), QStringLiteral("Stringency"));

        // A second import replaces every row.
        import(fixture("one.csv", {{ "2021-01-01", "5" }}));
        // Counting through every region proves the old days are gone, not merely behind another
        // region: 1 region with 1 day.
        QCOMPARE(regions().rowCount(), 1);
        QCOMPARE(rowsOfAllRegions(), 1);
    }

    // Each of the eight measure items must leave exactly its own series visible, with its own
    // series, chart and axis titles, dates in d/MM/yyyy and no legend.
    void eachMeasureShowsItsSeriesAndTitles() {
        import(slice());
        chooseRegion(3);  // United States
        struct Case {
            int item;
            const char* series;
            const char* seriesTitle;
            const char* title;
            const char* leftTitle;
        };
        const Case cases[] = {
            {0, "Series7", "New Cases", "daily new cases (smoothed)", "daily new cases"},
            {1, "Series10", "New Cases Per Million", "daily new cases per million population",
             "daily new cases per million"},
            {2, "Series8", "New Deaths", "Daily deaths", "daily deaths"},
            {3, "Series11", "Daily Deaths per Million", "Daily deaths per million population",
             "deaths per million"},
            {4, "Series15", "Cumulative cases per Million", "Total cases per million population",
             "confirmed cases per million"},
            {5, "Series14", "Cumulative Deaths Per Million", "Total deaths per million population",
             "cumulative deaths per million"},
            {6, "Series12", "Tests per Thousand", "New tests per thousand population", "tests"},
            {7, "Series13", "Positive test rate", "Positive test rate", "proportion of tests positive"},
        };
        for (const Case& c : cases) {
            chooseMeasure(c.item);
            const QString what = QStringLiteral("item %1").arg(c.item);
            // The list must hold exactly one name, so a measure that left the previous series
            // showing fails here.
            QVERIFY2(chart()->visibleSeries() == QStringList{c.series}, qPrintable(what));
            QCOMPARE(chart()->seriesTitle(c.series), QString::fromUtf8(c.seriesTitle));
            QCOMPARE(chart()->chartTitle(), QString::fromUtf8(c.title) + " for region United States");
            QCOMPARE(chart()->leftAxisTitle(), QString::fromUtf8(c.leftTitle));
            QCOMPARE(chart()->bottomAxisTitle(), QStringLiteral("Date"));
            QCOMPARE(chart()->dateFormat(), QStringLiteral("d/MM/yyyy"));
            QVERIFY2(!chart()->legendVisible(), qPrintable(what));
            // Each measure has at least one point for United States, so the series is drawn and
            // not merely named.
            QVERIFY2(!chart()->points(c.series).isEmpty(), qPrintable(what));
        }
        // Moving to another region keeps the measure.
        chooseRegion(2);
        // The last case left item 7 checked; moving to France keeps it, and France's rate has 30 -
        // 5 = 25 points.
        QCOMPARE(chart()->visibleSeries(), QStringList{"Series13"});
        QCOMPARE(chart()->chartTitle(), QStringLiteral("Positive test rate for region France"));
        QCOMPARE(chart()->points("Series13").size(), 25);  // France's last five days have no rate
    }

    // Days of 0, -5, 10, empty and 20: the linear chart draws the four with a figure, while the
    // log axis keeps only 10 and 20, as zero and negatives have no logarithm.
    void logScaleLeavesOutNonPositivePoints() {
        import(fixture("signs.csv",
                       {{"2021-01-01", "0"}, {"2021-01-02", "-5"}, {"2021-01-03", "10"}, {"2021-01-04", ""}, {
                            "2021-01-05",
                            "20"
                        }}));
        QCOMPARE(chart()->points("Series7").size(), 4);  // the empty day draws nothing
        QVERIFY(!chart()->logScale());
        // Toggled twice; the second click must bring back all four points, so the log scale only
        // leaves points out of the drawing.
        click(page(), "chbxOwidLogScale");
        QVERIFY(chart()->logScale());
        QCOMPARE(chart()->visibleSeries(), QStringList{"Series7"});
        QCOMPARE(chart()->leftAxisTitle(), QStringLiteral("daily new cases"));
        QCOMPARE(chart()->points("Series7"),
                 QList<QPointF>({{dayMs(2021, 1, 3), 10}, {dayMs(2021, 1, 5), 20}}));
        click(page(), "chbxOwidLogScale");
        QCOMPARE(chart()->points("Series7").size(), 4);
    }

    // Days at or below zero break the line on a log axis, and the dates stay those of the
    // linear axis.
    void logScaleBreaksTheLineAndKeepsTheDates() {
        import(fixture("gaps.csv", {{"2021-01-01", "0"},
                                    {"2021-01-02", "10"},
                                    {"2021-01-03", "12"},
                                    {"2021-01-04", "0"},
                                    {"2021-01-05", ""},
                                    {"2021-01-06", "20"},
                                    {"2021-01-07", "30"},
                                    { "2021-01-08",
                                      "-1" }}));
        // Gives the range of the single horizontal date axis, or an empty pair when there is not
        // exactly one such axis, so a chart that grew a second axis fails the comparison.
        auto dateSpan = [this] {
            const QList<QAbstractAxis*> axes = chart()->chart()->axes(Qt::Horizontal);
            auto* dates = axes.size() == 1 ? qobject_cast<QDateTimeAxis*>(axes.front()) : nullptr;
            return dates ? std::pair{dates->min(), dates->max()} : std::pair<QDateTime, QDateTime>{};
        };
        // On the linear axis the seven days with a figure form one line; the empty 2021-01-05 is
        // skipped without breaking it.
        QCOMPARE(chart()->lineRuns("Series7").size(), 1);
        QCOMPARE(chart()->points("Series7").size(), 7);
        const auto linear = dateSpan();
        QCOMPARE(linear.first.date(), QDate(2021, 1, 1));
        QCOMPARE(linear.second.date(), QDate(2021, 1, 8));

        // On the log axis 0, 0 and -1 break the line into runs {10, 12} and {20, 30}; each run is
        // its own series, two series with four points in all.
        click(page(), "chbxOwidLogScale");
        QVERIFY(chart()->logScale());
        using Runs = QList<QList<QPointF>>;
        QCOMPARE(chart()->lineRuns("Series7"), (Runs{{{dayMs(2021, 1, 2), 10}, {dayMs(2021, 1, 3), 12}},
                                                     {{dayMs(2021, 1, 6), 20}, {dayMs(2021, 1, 7), 30}}}));
        QCOMPARE(chart()->points("Series7").size(), 4);
        QCOMPARE(chart()->chart()->series().size(), 2);  // one line per run
        // The date axis keeps the linear span from 2021-01-01 to 2021-01-08 although the log
        // points reach only from 2021-01-02 to 2021-01-07.
        QCOMPARE(dateSpan(), linear);
        // Grabbing paints the chart with its split series; a null pixmap fails the test.
        QVERIFY(!const_cast<GlobalChart*>(chart())->grab().isNull());

        // New figures redraw the pieces, and so does another measure: a lone positive day shows
        // on its own.
        QByteArray text = header();
        const QList<std::array<const char*, 3>> days{{"2021-01-01", "5", "1"}, {"2021-01-02", "0", "2"},
                                                     {"2021-01-03", "7", "0"}, {"2021-01-04", "8", "3"},
                                                     {"2021-01-05", "0", "4"}, {"2021-01-06", "9", "0"},
                                                     {"2021-01-07", "", "5"}};
        for (const auto& [date, cases, deaths] : days) {
            QStringList cells(59);
            cells[0] = "TST";
            cells[2] = "Testland";
            cells[3] = date;
            cells[6] = cases;
            cells[9] = deaths;
            text += cells.join(u',').toUtf8() + '\n';
        }
        import(write("lone.csv", text));
        // The log setting survives a new import.
        QVERIFY(chart()->logScale());
        // Cases 5, 0, 7, 8, 0, 9 and an empty day break into {5}, {7, 8} and {9}.
        QCOMPARE(chart()->lineRuns("Series7"), (Runs{{{dayMs(2021, 1, 1), 5}},
                                                     {{dayMs(2021, 1, 3), 7}, {dayMs(2021, 1, 4), 8}},
                                                     {{dayMs(2021, 1, 6), 9}}}));
        QVERIFY(!const_cast<GlobalChart*>(chart())->grab().isNull());
        // Item 2 draws deaths 1, 2, 0, 3, 4, 0, 5 as Series8, in runs {1, 2}, {3, 4} and {5}.
        chooseMeasure(2);
        QCOMPARE(chart()->lineRuns("Series8"), (Runs{{{dayMs(2021, 1, 1), 1}, {dayMs(2021, 1, 2), 2}},
                                                     {{dayMs(2021, 1, 4), 3}, {dayMs(2021, 1, 5), 4}},
                                                     {{dayMs(2021, 1, 7), 5}}}));
        QVERIFY(!const_cast<GlobalChart*>(chart())->grab().isNull());
        chooseMeasure(0);
        // The lines of the three runs and the dots of the two lone days.
        QCOMPARE(chart()->chart()->series().size(), 4);
        // Single-day runs are drawn as scatter dots: the dots gathered are the 5 on 2021-01-01 and
        // the 9 on 2021-01-06.
        QList<QPointF> dots;
        for (QAbstractSeries* s : chart()->chart()->series())
            if (auto* scatter = qobject_cast<QScatterSeries*>(s)) dots += scatter->points();
        QCOMPARE(dots, (QList<QPointF>{{dayMs(2021, 1, 1), 5}, {dayMs(2021, 1, 6), 9}}));
        QVERIFY(!const_cast<GlobalChart*>(chart())->grab().isNull());
        // Back on the linear axis the measure is one line series again.
        click(page(), "chbxOwidLogScale");
        QCOMPARE(chart()->chart()->series().size(), 1);
        QCOMPARE(chart()->lineRuns("Series7").size(), 1);
    }

    // The highest day on a round number, where the axis would end, is drawn whole on both scales.
    void theTopOfTheLineIsDrawnWhole() {
        // A peak of exactly 100, a round number where an axis could end; on both scales the axis
        // must reach above 100 and the peak must sit at least two pen widths below the plot's top,
        // so the line is not cut off.
        m_window->viewGlobalAction()->trigger();
        import(fixture("top.csv", {{"2021-01-01", "20"}, {"2021-01-02", "50"}, {"2021-01-03", "100"}, {
                                       "2021-01-04",
                                       "40"
                                   }}));
        for (bool log : {false, true}) {
            if (chart()->logScale() != log) click(page(), "chbxOwidLogScale");
            // Lets the chart lay out after the toggle so mapToPosition uses the current geometry.
            QCoreApplication::processEvents();
            QLineSeries* line = nullptr;
            // Finds the line by its object name among whatever series the chart holds.
            for (QAbstractSeries* s : chart()->chart()->series())
                if (s->objectName() == QLatin1String("Series7")) line = qobject_cast<QLineSeries*>(s);
            QVERIFY(line);
            const QList<QAbstractAxis*> axes = chart()->chart()->axes(Qt::Vertical, line);
            QCOMPARE(axes.size(), 1);
            // The axis kind follows the scale: a log axis when log is on, a value axis otherwise.
            const double top = log ? qobject_cast<QLogValueAxis*>(axes.front())->max()
                                   : qobject_cast<QValueAxis*>(axes.front())->max();
            QVERIFY2(top > 100, qPrintable(QString::number(top)));
            const QPointF at = chart()->chart()->mapToPosition(QPointF(dayMs(2021, 1, 3), 100), line);
            const QRectF plot = chart()->chart()->plotArea();
            QVERIFY2(at.y() >= plot.top() + line->pen().widthF() * 2,
                     qPrintable(QStringLiteral("%1 from %2").arg(at.y()).arg(plot.top())));
        }
    }

    // In the dark style the checked item of a group is plain to see: its mark covers a good part
    // of the indicator, in a colour far from the unchecked one.
    void theCheckedMeasureStandsOutInTheDarkStyle() {
        // Saves the application's sheet, style and palette, because the dark style is applied to
        // the whole application and would otherwise reach the tests after this one.
        const QString oldSheet = qApp->styleSheet(), oldStyle = qApp->style()->name();
        const QPalette oldPalette = qApp->palette();
        applyDarkStyle(*qApp);
        m_window->viewGlobalAction()->trigger();
        chooseMeasure(2);
        QCoreApplication::processEvents();
        const QList<QRadioButton*> items =
            pageControl<QGroupBox>("rdgpOwidChartSeries")->findChildren<QRadioButton*>();
        // Items 2 and 3 share the indicator geometry, so one rectangle grabbed from each compares
        // checked against unchecked pixel by pixel.
        QRadioButton* checked = items[2];
        QRadioButton* unchecked = items[3];
        QVERIFY(checked->isChecked() && !unchecked->isChecked());
        QStyleOptionButton option;
        option.initFrom(checked);
        const QRect indicator =
            checked->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, checked);
        // Used only in the failure message, to tell high-density screens apart.
        const qreal ratio = checked->devicePixelRatioF();
        const QImage on = checked->grab(indicator).toImage(), off = unchecked->grab(indicator).toImage();
        QCOMPARE(on.size(), off.size());
        int marked = 0;
        for (int y = 0; y < on.height(); ++y)
            for (int x = 0; x < on.width(); ++x)
                if (contrast(on.pixelColor(x, y), off.pixelColor(x, y)) >= 3) ++marked;
        // Marked share of the indicator, e.g. 120 marked of 256 pixels gives about 0.47, above the
        // 0.3 the check needs.
        const double share = double(marked) / (on.width() * on.height());
        // Restored before the final check, so a failing share still leaves the application style
        // as the later tests expect.
        qApp->setStyleSheet(oldSheet);
        qApp->setPalette(oldPalette);
        QApplication::setStyle(QStyleFactory::create(oldStyle));
        QVERIFY2(share >= 0.3, qPrintable(QStringLiteral("%1 of %2 pixels (ratio %3)")
                                              .arg(marked)
                                              .arg(on.width() * on.height())
                                              .arg(ratio)));
    }

    // Save and load of the whole packet: nothing is written before there is data, an import of a
    // header-only file empties everything, and loading the saved file gives back every region and
    // day.
    void saveThenLoadGivesBackEveryRow() {
        // Before any import or load nothing is written.
        m_dialogs->fileAnswers.push_back(path("never.xml"));
        click(page(), "btnOWIDSave");
        QVERIFY(!QFile::exists(path("never.xml")));

        import(slice());
        m_dialogs->fileAnswers.push_back(path("global.xml"));
        click(page(), "btnOWIDSave");
        QVERIFY(QFile::exists(path("global.xml")));

        import(write("header.csv", header()));
        QCOMPARE(regions().rowCount(), 0);
        QCOMPARE(data().rowCount(), 0);
        QCOMPARE(chart()->chartTitle(), QStringLiteral("daily new cases (smoothed) for region "));
        QVERIFY(chart()->points("Series7").isEmpty());

        m_dialogs->fileAnswers.push_back(path("global.xml"));
        click(page(), "btnOWIDload");
        // The load's open dialog uses filter 1, where the import used 0.
        QCOMPARE(m_dialogs->shown.back().file.selectedFilter, 1);
        QCOMPARE(m_dialogs->errors(), QStringList());
        QCOMPARE(regions().rowCount(), kSliceRegions);
        QCOMPARE(region(), QStringLiteral("Brunei"));
        QCOMPARE(chart()->points("Series7").size(), kSliceDays);
        QVERIFY(shown(chart()));
        // 5 regions × 30 days, counted by moving through every region.
        QCOMPARE(rowsOfAllRegions(), kSliceRegions * kSliceDays);
    }

    // Each failing load or import must report exactly one error while leaving the chart shown and
    // enabled and the controls unlocked.
    void failuresShowTheirMessageAfterTheViewsComeBack() {
        import(slice());
        chooseRegion(2);
        struct Case {
            const char* button;
            QByteArray text;
            const char* message;
        };
        // An empty message is contained in any text, so the two load cases only need one non-empty
        // error, while the import case must carry the parse message.
        const Case cases[] = {
            {"btnOWIDload", "not a packet at all\n", ""},
            {"btnOWIDload",
             "<?xml version=\"1.0\"?><DATAPACKET><METADATA><FIELDS/></METADATA><ROWDATA/></DATAPACKET>", ""},
            {"btnOWIDImport", "",
             "'abc' is not a valid floating point value (line 3, column total_cases) (1 row was read before "
             "it; the data loaded before stays)"},
        };
        for (const Case& c : cases) {
            m_dialogs->shown.clear();
            QString file = write("bad.txt", c.text);
            if (c.text.isEmpty()) {
                QFile source(kSlice);
                source.open(QIODevice::ReadOnly);
                QByteArray text = source.readLine();
                text += source.readLine();
                text += "FRA,Europe,France,2021-04-25,abc\n";
                file = write("bad.csv", text);
            }
            // import waits on importFinished; a load is checked straight after its click.
            if (QString(c.button) == "btnOWIDImport") {
                import(file);
            } else {
                m_dialogs->fileAnswers.push_back(file);
                click(page(), c.button);
            }
            const QStringList errors = m_dialogs->errors();
            QVERIFY2(errors.size() == 1, c.button);
            QVERIFY2(!errors[0].isEmpty() && errors[0].contains(c.message), qPrintable(errors[0]));
            QVERIFY(shown(chart()) && chart()->isEnabled());
            QVERIFY(!data().controlsDisabled());
            QVERIFY(pageControl("btnOWIDImport")->isEnabled());
        }
        // The loads and the failed import kept the tables and the chosen region.
        QCOMPARE(regions().rowCount(), kSliceRegions);
        QCOMPARE(region(), QStringLiteral("France"));
        QCOMPARE(data().rowCount(), kSliceDays);

        // A file that cannot be read keeps the table as it was.
        m_dialogs->shown.clear();
        import(path("missing.csv"));
        QCOMPARE(m_dialogs->errors().size(), 1);
        QVERIFY(shown(chart()));
        QCOMPARE(regions().rowCount(), kSliceRegions);
        QCOMPARE(data().rowCount(), kSliceDays);
    }

    void aFailedOrCancelledImportKeepsWhatWasThere() {
        const QByteArray head = header();
        QFile source(kSlice);
        QVERIFY(source.open(QIODevice::ReadOnly));
        source.readLine();
        const QByteArray good = source.readLine() + source.readLine();  // two of Brunei's days
        const QString badLine = write("bad-line.csv", head + good + "FRA,Europe,France,2021-04-25,1,x\n");

        // With nothing loaded before, nothing is imported.
        import(badLine);
        QCOMPARE(
            m_dialogs->errors(),
            QStringList("'x' is not a valid floating point value (line 4, column new_cases) (2 rows were "
                        "read before it; nothing was imported)"));
        QVERIFY(!data().isOpen());
        QCOMPARE(regions().rowCount(), 0);

        import(slice());
        chooseRegion(2);
        // Item 2 shows deaths, so the kept points are checked on Series8 rather than the default
        // series.
        chooseMeasure(2);
        const QString title = QStringLiteral("Daily deaths for region France");
        QCOMPARE(chart()->chartTitle(), title);
        const QList<QPointF> points = chart()->points("Series8");
        struct Case {
            const char* what;
            QString file;
            bool cancel;
            QString error;  // empty: none
        };
        // Four ways an import can end without new data: a bad line, a file of another shape, a
        // cancel at the start, and a missing file; each must keep all five regions, France chosen
        // and the chart's points exactly as before.
        const Case cases[] = {
            {"a bad line", badLine, false,
             "'x' is not a valid floating point value (line 4, column new_cases) (2 rows were read before "
             "it; the data loaded before stays)"},
            {"another file", write("other.csv", "a,b,c\n1,2,3\n"), false, {}},
            {"cancelled", slice(), true, {}},
            {"a file that cannot be opened", path("missing.csv"), false, {}},
        };
        for (const Case& c : cases) {
            m_dialogs->shown.clear();
            QMetaObject::Connection cancelling;
            // Cancels from inside importStarted, the earliest point a cancel can come; the
            // connection is dropped after the case, and disconnecting the empty connection of the
            // other cases does nothing.
            if (c.cancel)
                cancelling = connect(&globalData(), &GlobalData::importStarted, this,
                                     [this] { globalData().cancelImport(); });
            import(c.file);
            disconnect(cancelling);
            const QStringList errors = m_dialogs->errors();
            if (c.cancel) {
                QVERIFY2(errors.isEmpty(), c.what);
            } else if (!c.error.isEmpty()) {
                QCOMPARE(errors, QStringList(c.error));
            } else {
                // Failures not caused by a bad row give one error without the count of rows read.
                QVERIFY2(errors.size() == 1 && !errors[0].contains("rows were read"), c.what);
            }
            QVERIFY2(regions().rowCount() == kSliceRegions, c.what);
            QVERIFY2(region() == "France", c.what);
            QVERIFY2(data().rowCount() == kSliceDays, c.what);
            QVERIFY2(rowsOfAllRegions() == kSliceRegions * kSliceDays, c.what);
            // rowsOfAllRegions leaves the cursor on the last region, so France is chosen again
            // before the chart is checked.
            regions().moveTo(2);
            QVERIFY2(shown(chart()) && chart()->chartTitle() == title, c.what);
            QVERIFY2(chart()->points("Series8") == points, c.what);
        }
    }

    // No file answers are queued, so all three dialogs count as cancelled: nothing is reported and
    // neither the tables nor the chart change.
    void aCancelledDialogChangesNothing() {
        import(slice());
        chooseRegion(1);
        const QString title = chart()->chartTitle();
        for (const char* name : {"btnOWIDImport", "btnOWIDload", "btnOWIDSave"}) click(page(), name);
        QCOMPARE(m_dialogs->errors(), QStringList());
        QCOMPARE(regions().rowCount(), kSliceRegions);
        QCOMPARE(region(), QStringLiteral("Cote d'Ivoire"));
        QCOMPARE(chart()->chartTitle(), title);
        QVERIFY(!page()->importRunning());
    }

    // Search Next, Button4, opens the locate dialog before any search; after a search it repeats
    // that search without the dialog.
    void searchRegionAndSearchNext() {
        import(slice());
        // Before any search "Search Next" opens the dialog with its find-next button in front.
        bool nextIsDefault = false;
        QString field;
        // Runs while the dialog is up: it notes the default button and preset field, then finds
        // 'uNiTeD', which the test expects to land on United States regardless of case.
        m_dialogs->dialogAnswers.push_back([&](QDialog& dialog) {
            auto& locate = static_cast<LocateDialog&>(dialog);
            nextIsDefault = test::control<QPushButton>(&locate, "btnFindNext")->isDefault();
            field = test::control<QComboBox>(&locate, "cmbField")->currentText();
            test::control<QLineEdit>(&locate, "edtValue")->setText("uNiTeD");
            test::click(&locate, "btnFindNext");
            return true;
        });
        click(page(), "Button4");
        QCOMPARE(m_dialogs->shown.back().title, QStringLiteral("Locate Field Value"));
        QVERIFY(nextIsDefault);
        QCOMPARE(field, QStringLiteral("Region"));
        QCOMPARE(region(), QStringLiteral("United States"));
        QCOMPARE(chart()->chartTitle(),
                 QStringLiteral("daily new cases (smoothed) for region United States"));

        // Search Region opens the dialog with its find-next button in front: Enter finds the next
        // match after the current row.
        chooseRegion(0);  // Brunei, in Asia
        bool firstIsDefault = true;
        nextIsDefault = false;
        m_dialogs->dialogAnswers.push_back([&](QDialog& dialog) {
            auto& locate = static_cast<LocateDialog&>(dialog);
            nextIsDefault = test::control<QPushButton>(&locate, "btnFindNext")->isDefault();
            firstIsDefault = test::control<QPushButton>(&locate, "btnFindFirst")->isDefault();
            test::control<QComboBox>(&locate, "cmbField")->setCurrentText("Continent");
            auto* value = test::control<QLineEdit>(&locate, "edtValue");
            value->setText("a");
            locate.show();
            // A real Return key on the value field goes through the default button: from Brunei
            // the next Continent match is Cote d'Ivoire.
            QTest::keyClick(value, Qt::Key_Return);
            locate.hide();
            return true;
        });
        click(page(), "btnOwidSearch");
        QVERIFY(nextIsDefault);
        QVERIFY(!firstIsDefault);
        QCOMPARE(region(), QStringLiteral("Cote d'Ivoire"));  // Africa, after Brunei

        // Search Region on another field; Search Next repeats it without the dialog.
        m_dialogs->dialogAnswers.push_back([](QDialog& dialog) {
            auto& locate = static_cast<LocateDialog&>(dialog);
            test::control<QComboBox>(&locate, "cmbField")->setCurrentText("Continent");
            test::control<QLineEdit>(&locate, "edtValue")->setText("a");
            test::click(&locate, "btnFindFirst");
            return true;
        });
        click(page(), "btnOwidSearch");
        QCOMPARE(region(), QStringLiteral("Brunei"));  // Asia
        m_dialogs->shown.clear();
        // Repeats the Continent search from Brunei without a dialog; the second repeat finds
        // nothing later, stays put, and shows one information message, the only dialog since the
        // clear.
        click(page(), "Button4");
        QCOMPARE(region(), QStringLiteral("Cote d'Ivoire"));  // Africa
        click(page(), "Button4");
        QCOMPARE(region(), QStringLiteral("Cote d'Ivoire"));
        QCOMPARE(m_dialogs->shown.size(), size_t{1});
        QCOMPARE(m_dialogs->shown.back().kind, QStringLiteral("information"));
        QCOMPARE(m_dialogs->shown.back().text, QStringLiteral("No more matching records found"));
    }

    // Checks the navigator's eleven buttons by tooltip in order, the Next button's auto-repeat
    // timing, and a walk through the five regions with a bookmark.
    void theNavigatorMovesRepeatsAndKeepsABookmark() {
        import(slice());
        auto* nav = pageControl<DbNavigator>("wwDBNavigator1");
        const QStringList hints = {
            "Move to first record",    "Move backward 10 records",  "Move to prior record",
            "Move to next record",     "Move forward 10 records",   "Move to last record",
            "Bookmark current record", "Go back to saved bookmark", "Filter the dataset",
            "View current record",     "Locate a specific record"};
        const QList<QToolButton*> buttons = nav->findChildren<QToolButton*>();
        QCOMPARE(buttons.size(), hints.size());
        for (int i = 0; i < buttons.size(); ++i) QCOMPARE(buttons[i]->toolTip(), hints[i]);
        QToolButton* next = nav->button(NavButton::Next);
        QVERIFY(next->autoRepeat());
        // Repeating starts after 500 ms and then fires every 100 ms while held.
        QCOMPARE(next->autoRepeatDelay(), 500);
        QCOMPARE(next->autoRepeatInterval(), 100);

        struct Step {
            NavButton button;
            const char* region;
        };
        // Page moves jump 10 rows but stop at the ends of five: NextPage from Cote d'Ivoire, row
        // 1, lands on World, row 4, and PriorPage from United States stops on Brunei, row 0.
        const Step steps[] = {
            {NavButton::Next, "Cote d'Ivoire"}, {NavButton::SaveBookmark, "Cote d'Ivoire"},
            {NavButton::NextPage, "World"},     {NavButton::Prior, "United States"},
            {NavButton::PriorPage, "Brunei"},   {NavButton::RestoreBookmark, "Cote d'Ivoire"},
            {NavButton::Last, "World"},         {NavButton::First, "Brunei"},
        };
        for (const Step& s : steps) {
            QTest::mouseClick(nav->button(s.button), Qt::LeftButton);
            QCOMPARE(region(), QString::fromUtf8(s.region));
            QCOMPARE(chart()->chartTitle(),
                     QStringLiteral("daily new cases (smoothed) for region ") + s.region);
        }
    }

    /// Sets the region filter through the navigator's filter dialog.
    void filterRegions(const QString& text) {
        // The callback sets the filter text and accepts the dialog; filterRegions(QString())
        // clears the filter.
        m_dialogs->dialogAnswers.push_back([text](QDialog& dialog) {
            test::control<QPlainTextEdit>(&dialog, "memFilter")->setPlainText(text);
            return true;
        });
        QTest::mouseClick(pageControl<DbNavigator>("wwDBNavigator1")->button(NavButton::FilterDialog),
                          Qt::LeftButton);
    }
    /// The regions the grid shows, top to bottom.
    QStringList gridRegions() const {
        // Reads the grid model's first column, the region names, so the list shows the filter and
        // the sort order.
        QAbstractItemModel* model = pageControl<QTableView>("wwDBGridOwidRegions")->model();
        QStringList shown;
        for (int r = 0; r < model->rowCount(); ++r) shown << model->index(r, 0).data().toString();
        return shown;
    }

    void theFilterDialogLimitsTheRegionGrid() {
        import(slice());
        // Rejects the dialog unless its field list shows the region table's fields with ISO_Code
        // second, which makes the grid check below fail.
        m_dialogs->dialogAnswers.push_back([](QDialog& dialog) {
            auto& filter = static_cast<FilterDialog&>(dialog);
            if (test::control<QListWidget>(&filter, "lstFields")->count() != kRegionFieldCount ||
                test::control<QListWidget>(&filter, "lstFields")->item(1)->text() != "ISO_Code")
                return false;
            test::control<QPlainTextEdit>(&filter, "memFilter")
                ->setPlainText("Continent = 'eur' or Region = 'World'");
            return true;
        });
        auto* nav = pageControl<DbNavigator>("wwDBNavigator1");
        QTest::mouseClick(nav->button(NavButton::FilterDialog), Qt::LeftButton);
        QCOMPARE(m_dialogs->shown.back().title, QStringLiteral("Filter"));
        QCOMPARE(gridRegions(), QStringList({"France", "World"}));
        QCOMPARE(region(), QStringLiteral("France"));
        QCOMPARE(chart()->chartTitle(), QStringLiteral("daily new cases (smoothed) for region France"));

        // An unknown field is refused with a format error, and the last accepted filter and its
        // grid stay.
        filterRegions("Nowhere = 1");
        QCOMPARE(m_dialogs->errors().size(), 1);
        QVERIFY(m_dialogs->errors()[0].startsWith("Filter expression incorrectly formatted"));
        QCOMPARE(gridRegions(), QStringList({"France", "World"}));  // the last good filter stays
        QCOMPARE(page()->regionFilter().text(), std::string("Continent = 'eur' or Region = 'World'"));
    }

    // With a filter keeping only Brunei and France, every way of moving, whether navigator
    // buttons, record view, locate, Search Next or title clicks, must land on those two rows, with
    // the region table reporting 2 rows after each step.
    void everyWayThroughTheRegionsSeesOnlyTheFilteredRows() {
        import(slice());
        chooseRegion(3);  // United States: left out by the filter
        filterRegions("Continent = 'Europe' or Continent = 'Asia'");
        QCOMPARE(m_dialogs->errors(), QStringList());
        QCOMPARE(gridRegions(), QStringList({"Brunei", "France"}));
        // The filter drops the current United States row, so the cursor goes to the first row
        // left.
        QCOMPARE(region(), QStringLiteral("Brunei"));
        auto* nav = pageControl<DbNavigator>("wwDBNavigator1");

        struct Step {
            const char* what;
            std::function<void()> act;
            const char* region;
        };
        // Each helper returns an action to run later, so steps of different kinds share one table
        // and one loop.
        const auto press = [&](NavButton b) {
            return [nav, b] { QTest::mouseClick(nav->button(b), Qt::LeftButton); };
        };
        const auto locate = [&](const char* button, const char* field, const char* value) {
            return [this, button, field, value] {
                // button, field and value are copied into the dialog callback, which runs later
                // from the dialogs' queue.
                m_dialogs->dialogAnswers.push_back([=](QDialog& dialog) {
                    test::control<QComboBox>(&dialog, "cmbField")->setCurrentText(field);
                    test::control<QLineEdit>(&dialog, "edtValue")->setText(value);
                    test::click(&dialog, button);
                    return true;
                });
                click(page(), "btnOwidSearch");
            };
        };
        const auto titleClick = [this](int column) {
            return [this, column] {
                // Emits the header's sectionClicked directly, so the column title need not be hit
                // by position.
                emit pageControl<QTableView>("wwDBGridOwidRegions")
                    ->horizontalHeader()
                    ->sectionClicked(column);
            };
        };
        const auto recordViewNext = [this] {
            m_dialogs->dialogAnswers.push_back([](QDialog& dialog) {
                auto& view = static_cast<RecordViewDialog&>(dialog);
                // Two Next clicks in the record view stop on France, the last filtered row; the
                // callback rejects the dialog otherwise.
                QTest::mouseClick(view.navigator().button(NavButton::Next), Qt::LeftButton);
                QTest::mouseClick(view.navigator().button(NavButton::Next), Qt::LeftButton);
                return view.edit("Region")->text() == "France";
            });
            QTest::mouseClick(pageControl<DbNavigator>("wwDBNavigator1")->button(NavButton::RecordViewDialog),
                              Qt::LeftButton);
        };
        // Locating United States finds nothing because it is filtered out; with an empty Continent
        // value the test expects find-first to give Brunei and find-next France.
        const Step steps[] = {
            {"next", press(NavButton::Next), "France"},
            {"next at the end", press(NavButton::Next), "France"},
            {"prior", press(NavButton::Prior), "Brunei"},
            {"next page", press(NavButton::NextPage), "France"},
            {"prior page", press(NavButton::PriorPage), "Brunei"},
            {"last", press(NavButton::Last), "France"},
            {"first", press(NavButton::First), "Brunei"},
            {"bookmark", press(NavButton::SaveBookmark), "Brunei"},
            {"record view", recordViewNext, "France"},
            {"back to the bookmark", press(NavButton::RestoreBookmark), "Brunei"},
            {"locate a left-out region", locate("btnFindFirst", "Region", "United"), "Brunei"},
            {"locate from the top", locate("btnFindFirst", "Continent", ""), "Brunei"},
            {"locate the next", locate("btnFindNext", "Continent", ""), "France"},
            {"search next past the end", [this] { click(page(), "Button4"); }, "France"},
            {"title click, descending",
             [&] {
                 // Two clicks on the Region title sort descending, putting France first.
                 titleClick(0)();
                 titleClick(0)();
             },
             "France"},
            {"title click, ascending", titleClick(0), "Brunei"},
        };
        for (const Step& s : steps) {
            s.act();
            QVERIFY2(region() == QString::fromUtf8(s.region),
                     qPrintable(QStringLiteral("%1: %2").arg(s.what, region())));
            QVERIFY2(
                chart()->chartTitle() == QStringLiteral("daily new cases (smoothed) for region ") + s.region,
                s.what);
            QVERIFY2(regions().rowCount() == 2, s.what);
        }
        // Nothing else was said but the two searches that found nothing (more).
        QStringList said;
        // Gathers every information and error message shown during the steps; no error may appear
        // at all.
        for (const auto& shown : m_dialogs->shown)
            if (shown.kind == "information" || shown.kind == "error") said << shown.text;
        QCOMPARE(said, QStringList({"No more matching records found", "No more matching records found"}));

        // Clearing the filter shows every row again and keeps the current one.
        chooseRegion(1);
        filterRegions(QString());
        QCOMPARE(gridRegions(), QStringList({"Brunei", "Cote d'Ivoire", "France", "United States", "World"}));
        QCOMPARE(region(), QStringLiteral("France"));
        QTest::mouseClick(nav->button(NavButton::Next), Qt::LeftButton);
        QCOMPARE(region(), QStringLiteral("United States"));
        QCOMPARE(m_dialogs->errors(), QStringList());
    }

    // The regions grid cannot be edited in place: the record view opens on the current row with
    // Region read-only, moves with its own navigator, and posts edits to the table.
    void theRecordViewIsWhereRegionRowsAreEdited() {
        import(slice());
        QCOMPARE(pageControl<QTableView>("wwDBGridOwidRegions")->editTriggers(),
                 QAbstractItemView::NoEditTriggers);
        const int medianAge = regions().requireField("MedianAge");
        m_dialogs->dialogAnswers.push_back([](QDialog& dialog) {
            auto& view = static_cast<RecordViewDialog&>(dialog);
            // Any unexpected state makes the callback return false, rejecting the dialog, so the
            // checks after it fail.
            if (view.edit("Region")->text() != "Brunei" || !view.edit("Region")->isReadOnly()) return false;
            QTest::mouseClick(view.navigator().button(NavButton::Next), Qt::LeftButton);
            if (view.edit("Region")->text() != "Cote d'Ivoire") return false;
            QTest::mouseClick(view.navigator().button(NavButton::Edit), Qt::LeftButton);
            view.edit("MedianAge")->setText("19.5");
            // Post writes 19.5 into Cote d'Ivoire's MedianAge; that row stays current after the
            // dialog closes.
            QTest::mouseClick(view.navigator().button(NavButton::Post), Qt::LeftButton);
            return true;
        });
        QTest::mouseClick(pageControl<DbNavigator>("wwDBNavigator1")->button(NavButton::RecordViewDialog),
                          Qt::LeftButton);
        QCOMPARE(m_dialogs->shown.back().title, QStringLiteral("Record View"));
        QCOMPARE(m_dialogs->errors(), QStringList());
        QCOMPARE(region(), QStringLiteral("Cote d'Ivoire"));
        QCOMPARE(regions().asFloat(medianAge), 19.5);
        QCOMPARE(chart()->chartTitle(),
                 QStringLiteral("daily new cases (smoothed) for region Cote d'Ivoire"));
    }

    // Each title click orders by that column, switching between ascending and descending on repeat
    // clicks and starting ascending on a new column, then moves to the first row.
    void titleClicksToggleTheRegionIndex() {
        import(slice());
        auto* grid = pageControl<QTableView>("wwDBGridOwidRegions");
        QHeaderView* header = grid->horizontalHeader();
        struct Click {
            int column;
            const char* index;
            const char* first;
        };
        const Click clicks[] = {
            {0, "Region__IdxA", "Brunei"},          {0, "Region__IdxD", "World"},
            {0, "Region__IdxA", "Brunei"},          {1, "ISO_Code__IdxA", "Brunei"},
            {1, "ISO_Code__IdxD", "United States"}, {0, "Region__IdxA", "Brunei"},
        };
        for (const Click& c : clicks) {
            // Starting from the last row each time shows that the click itself moves the cursor to
            // row 0.
            regions().last();
            emit header->sectionClicked(c.column);
            // The index name ends in IdxA when the first row is the alphabetically first region
            // and IdxD when it is the last.
            QCOMPARE(QString::fromStdString(regions().indexName()), QString::fromUtf8(c.index));
            QCOMPARE(regions().position(), 0);
            QCOMPARE(region(), QString::fromUtf8(c.first));
            QCOMPARE(grid->model()->index(0, 0).data().toString(), QString::fromUtf8(c.first));
        }
        int added = 0;
        // Four indexes in all, Region and ISO_Code each in both directions; going back to an
        // earlier order reuses its index rather than adding one.
        for (const IndexDef& def : regions().indexDefs())
            added += def.name.find("__Idx") != std::string::npos;
        QCOMPARE(added, 4);
    }

    // The two provider buttons hand https addresses to the dialogs as url entries; when none can
    // be opened, an error naming the address follows.
    void theProviderLinksOpenInTheBrowser() {
        click(page(), "btnOWIDDownload");
        click(page(), "btnOWIDwebsite");
        QCOMPARE(m_dialogs->shown.size(), size_t{2});
        const QUrl download(m_dialogs->shown[0].text), site(m_dialogs->shown[1].text);
        QCOMPARE(m_dialogs->shown[0].kind, QStringLiteral("url"));
        QCOMPARE(download.scheme(), QStringLiteral("https"));
        QCOMPARE(download.path(), QStringLiteral("/data/owid-covid-data.csv"));
        QCOMPARE(site.scheme(), QStringLiteral("https"));
        QCOMPARE(site.path(), QStringLiteral("/coronavirus"));
        QCOMPARE(m_dialogs->errors(), QStringList());

        // With nothing to open them the address is shown, to be opened by hand.
        m_dialogs->urlOpens = false;
        const QUrl links[] = {download, site};
        const char* buttons[] = {"btnOWIDDownload", "btnOWIDwebsite"};
        for (int i = 0; i < 2; ++i) {
            m_dialogs->shown.clear();
            click(page(), buttons[i]);
            // Each click records the url attempt and then the error, two entries in all.
            QCOMPARE(m_dialogs->shown.size(), size_t{2});
            QCOMPARE(m_dialogs->shown[0].kind, QStringLiteral("url"));
            QCOMPARE(m_dialogs->errors().size(), 1);
            QVERIFY2(m_dialogs->errors()[0].endsWith(links[i].toString()),
                     qPrintable(m_dialogs->errors()[0]));
            QVERIFY(m_dialogs->errors()[0].startsWith("No web browser could be opened"));
        }
    }

    // The save action sits in the chart widget's action list; it asks for a file and then an image
    // size, and the written PNG must have exactly that size.
    void theChartSavesAsAnImage() {
        m_window->viewGlobalAction()->trigger();
        import(slice());
        chooseRegion(2);
        QTemporaryDir dir;
        auto* save = pageControl<QAction>("actSaveGlobalChart");
        QVERIFY(pageControl("DBChartOwid")->actions().contains(save));
        // Replaces the whole queue with the one PNG path.
        m_dialogs->fileAnswers = {dir.filePath("global.png")};
        m_dialogs->dialogAnswers.push_back([](QDialog& dialog) {
            test::control<QSpinBox>(&dialog, "spnImageWidth")->setValue(1280);
            test::control<QSpinBox>(&dialog, "spnImageHeight")->setValue(720);
            return true;
        });
        save->trigger();
        QVERIFY(m_dialogs->errors().isEmpty());
        const QImage image(dir.filePath("global.png"));
        QCOMPARE(image.size(), QSize(1280, 720));
    }

    void theDataGridShowsWholeDatesAndTitles() {
        m_window->viewGlobalAction()->trigger();
        import(slice());
        chooseRegion(2);
        auto* grid = pageControl<QTableView>("wwDBGridOviwData");
        QAbstractItemModel* model = grid->model();
        for (int c = 0; c < model->columnCount(); ++c) {
            if (grid->isColumnHidden(c)) continue;
            const QString title = model->headerData(c, Qt::Horizontal).toString();
            // The title and every cell's text must be narrower than the column, so nothing is cut
            // off; hidden columns are skipped.
            QVERIFY2(grid->horizontalHeader()->fontMetrics().horizontalAdvance(title) < grid->columnWidth(c),
                     qPrintable(title));
            for (int r = 0; r < model->rowCount(); ++r) {
                const QString text = model->data(model->index(r, c)).toString();
                QVERIFY2(grid->fontMetrics().horizontalAdvance(text) < grid->columnWidth(c),
                         qPrintable(title + ": " + text));
            }
        }
    }

    void theGridsKeepTheirFirstColumnWhileScrollingSideways() {
        m_window->viewGlobalAction()->trigger();
        // The window is narrowed to 700 pixels so both grids must scroll sideways; each grid's
        // frozenColumn child shares its model and selection and shows only the first visible
        // column.
        m_window->resize(700, 800);
        import(slice());
        chooseRegion(2);
        struct Case {
            const char* grid;
            const char* firstTitle;
        };
        const Case cases[] = {{"wwDBGridOwidRegions", "Region"}, {"wwDBGridOviwData", "Date"}};
        for (const Case& c : cases) {
            auto* grid = pageControl<QTableView>(c.grid);
            // Lets the frozen views lay out before their geometry is read.
            QTest::qWait(0);
            auto* frozen = grid->findChild<QTableView*>("frozenColumn");
            QVERIFY2(frozen && frozen->isVisible(), c.grid);
            QCOMPARE(frozen->model(), grid->model());
            QCOMPARE(frozen->selectionModel(), grid->selectionModel());
            QHeaderView* header = grid->horizontalHeader();
            int first = -1;
            // First visible column in visual order, found by skipping hidden sections.
            for (int v = 0; v < header->count() && first < 0; ++v)
                if (!header->isSectionHidden(header->logicalIndex(v))) first = header->logicalIndex(v);
            QCOMPARE(grid->model()->headerData(first, Qt::Horizontal).toString(),
                     QString::fromUtf8(c.firstTitle));
            for (int col = 0; col < grid->model()->columnCount(); ++col)
                QCOMPARE(frozen->isColumnHidden(col), col != first);
            QCOMPARE(frozen->width(), grid->columnWidth(first));
            QCOMPARE(frozen->horizontalHeader()->height(), header->height());

            // Scrolled to the far right, the first column is out of the view but not out of sight.
            QScrollBar* sideways = grid->horizontalScrollBar();
            // The scroll range must exceed the first column's width, or scrolling to the end would
            // not move it out.
            QVERIFY2(sideways->maximum() > grid->columnWidth(first), c.grid);
            sideways->setValue(sideways->maximum());
            // A negative viewport position means the main view has scrolled the first column out;
            // the frozen copy stays at the frame's corner and still has a valid cell.
            QVERIFY(grid->columnViewportPosition(first) < 0);
            QCOMPARE(frozen->geometry().topLeft(), QPoint(grid->frameWidth(), grid->frameWidth()));
            QVERIFY(frozen->isVisible());
            QVERIFY(frozen->visualRect(grid->model()->index(0, first)).isValid());

            // It scrolls up and down with the grid.
            QScrollBar* upDown = grid->verticalScrollBar();
            // Vertical scrolling is mirrored in the frozen view both ways.
            upDown->setValue(upDown->maximum());
            QCOMPARE(frozen->verticalScrollBar()->value(), upDown->value());
            upDown->setValue(0);
            QCOMPARE(frozen->verticalScrollBar()->value(), 0);
        }

        // A click on a row of the frozen column chooses that region; one on its title sorts.
        auto* grid = pageControl<QTableView>("wwDBGridOwidRegions");
        auto* frozen = grid->findChild<QTableView*>("frozenColumn");
        // Row 4 of the frozen column is World, the last region; the header click then sorts by
        // Region ascending.
        const QRect cell = frozen->visualRect(frozen->model()->index(4, 0));
        QTest::mouseClick(frozen->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(region(), QStringLiteral("World"));
        QTest::mouseClick(frozen->horizontalHeader()->viewport(), Qt::LeftButton, {},
                          QPoint(frozen->columnWidth(0) / 2, frozen->horizontalHeader()->height() / 2));
        QCOMPARE(QString::fromStdString(regions().indexName()), QStringLiteral("Region__IdxA"));
    }

    // Button3, Button7 and Button8 are hidden but their handlers are called directly: copy the
    // reference regions, save the region table, and rebuild the regions from the data.
    void theHiddenRegionCommandsKeepTheirHandlers() {
        QVERIFY(pageControl("Button3")->isHidden() && pageControl("Button7")->isHidden() &&
                pageControl("Button8")->isHidden());
        page()->Button3Click();  // "Copy XML": one row per region of the reference table
        QCOMPARE(regions().rowCount(), globalData().regionReference().rowCount());
        // More than 200 reference regions, far above the slice's 5, shows the copy came from the
        // reference table.
        QVERIFY(regions().rowCount() > 200);
        QCOMPARE(m_dialogs->shown.back().text, QStringLiteral("Done"));

        import(slice());
        const int imported = regions().rowCount();
        // From the reference copy back to the imported regions.
        page()->Button3Click();
        page()->Button8Click();  // "update regions": back to the regions of the data
        QCOMPARE(regions().rowCount(), imported);

        const QString path = m_dir->filePath("regions.xml");
        m_dialogs->fileAnswers.push_back(path);
        page()->Button7Click();  // "Save xml": the region table as a packet
        Table back("regions");
        // Reads the saved packet into a new table, so its rows are counted apart from the window.
        back.loadFromXml(QFile::encodeName(path).toStdString());
        QCOMPARE(back.rowCount(), imported);
        QVERIFY(m_dialogs->errors().isEmpty());
    }

    // Resetting the window during an import must stop it: afterwards it is not running and, once
    // pending events are processed, no rows have arrived.
    void closingTheWindowStopsARunningImport() {
        m_dialogs->fileAnswers.push_back(slice());
        click(page(), "btnOWIDImport");
        QVERIFY(page()->importRunning());
        // Held by reference because the workspace, and so its global data, outlives the window.
        GlobalData& global = globalData();
        m_window.reset();  // must neither hang nor leave the import running
        QVERIFY(!global.importRunning());
        QCoreApplication::processEvents();  // the dropped import's end never arrives
        QVERIFY(!global.data().isOpen());
        QCOMPARE(global.regions().rowCount(), 0);
    }

    // Starts imports on GlobalData directly, not through the button, to show that the page locks
    // and unlocks from the data's signals alone.
    void thePageFollowsAnImportWhoeverStartedIt() {
        GlobalData& global = globalData();
        const std::string file = QFile::encodeName(slice()).toStdString();
        QSignalSpy finished(page(), &GlobalPage::importFinished);
        auto* progress = pageControl<QProgressBar>("progImport");
        // Locked means the progress bar shown, import button and region grid disabled, chart
        // hidden and a busy cursor set; unlocked is the reverse, with no override cursor.
        const auto locked = [&] {
            return shown(progress) && !pageControl("btnOWIDImport")->isEnabled() &&
                   !pageControl("wwDBGridOwidRegions")->isEnabled() && !shown(chart()) &&
                   QApplication::overrideCursor() != nullptr;
        };
        const auto unlocked = [&] {
            return !shown(progress) && pageControl("btnOWIDImport")->isEnabled() &&
                   pageControl("wwDBGridOwidRegions")->isEnabled() &&
                   QApplication::overrideCursor() == nullptr;
        };

        global.startImport(file);
        QVERIFY(page()->importRunning());
        QVERIFY(locked());
        global.stopImport();  // the rows are dropped and the page comes back at once
        QVERIFY(unlocked());
        QVERIFY(!page()->importRunning());
        QCoreApplication::processEvents();
        // A stopped import never emits importFinished, and the data table stays closed.
        QCOMPARE(finished.count(), 0);
        QVERIFY(!data().isOpen());

        global.startImport(file);
        QVERIFY(locked());
        QVERIFY(finished.wait(20000));
        QVERIFY(unlocked());
        QVERIFY(shown(chart()) && chart()->isEnabled());
        QCOMPARE(regions().rowCount(), kSliceRegions);
        QCOMPARE(chart()->chartTitle(), QStringLiteral("daily new cases (smoothed) for region Brunei"));
        QCOMPARE(m_dialogs->errors(), QStringList());
    }

    // With the window gone first, the workspace alone must stop a running import before its tables
    // are destroyed.
    void theWorkspaceStopsARunningImportBeforeItsTablesGo() {
        m_window.reset();
        GlobalData& global = m_workspace->globalData();
        const std::string file = QFile::encodeName(slice()).toStdString();
        global.startImport(file);
        QVERIFY(global.importRunning());
        QVERIFY_THROWS_EXCEPTION(Error, global.startImport(file));  // one import at a time
        QVERIFY(global.importRunning());
        m_workspace.reset();  // must neither hang nor touch the tables after they are gone
    }

    // Each way of rebuilding the regions must emit aboutToChange once and changed once, with the
    // new current row in place; choosing a region or a load that fails early emits neither.
    void everyRebuildOfTheRegionsIsAnnouncedAsOne() {
        import(slice());
        m_dialogs->fileAnswers.push_back(path("global.xml"));
        click(page(), "btnOWIDSave");
        QStringList heard;
        connect(&globalData(), &GlobalData::aboutToChange, this, [&] { heard << "aboutToChange"; });
        // Records the current region when changed arrives, so each entry shows where the cursor
        // stood at that moment.
        connect(&globalData(), &GlobalData::changed, this,
                [&] { heard << QStringLiteral("changed on %1").arg(region()); });
        struct Case {
            const char* what;
            std::function<void()> act;
            QStringList heard;
        };
        const QStringList rebuilt = {"aboutToChange", "changed on Brunei"};
        // The reference copy lands on Afghanistan; the other rebuilds land on Brunei, the slice's
        // first region.
        const Case cases[] = {
            {"update regions", [&] { page()->Button8Click(); }, rebuilt},
            {"copy from the reference",
             [&] { page()->Button3Click(); },
             {"aboutToChange", "changed on Afghanistan"}},
            {"import", [&] { import(slice()); }, rebuilt},
            {"load",
             [&] {
                 m_dialogs->fileAnswers.push_back(path("global.xml"));
                 click(page(), "btnOWIDload");
             },
             rebuilt},
            {"a load that fails before the rebuild",
             [&] {
                 m_dialogs->fileAnswers.push_back(write("bad.xml", "not a packet at all\n"));
                 click(page(), "btnOWIDload");
             },
             {}},
            {"a region chosen", [&] { chooseRegion(2); }, {}},
        };
        for (const Case& c : cases) {
            heard.clear();
            c.act();
            QVERIFY2(heard == c.heard, qPrintable(QStringLiteral("%1: %2").arg(c.what, heard.join(u'|'))));
        }
        // The last case chose row 2, France.
        QCOMPARE(region(), QStringLiteral("France"));
        QCOMPARE(chart()->chartTitle(), QStringLiteral("daily new cases (smoothed) for region France"));
    }

    // The CSV viewer takes any file's header as titles and shows its rows; a cancelled dialog
    // keeps the last file, and an empty file is refused with one error.
    void theCsvViewerShowsAnyFileWithAHeader() {
        ImportPage* csv = m_window->importPage();
        QCOMPARE(
            control<QLabel>(csv, "Label1")->text(),
            QStringLiteral("Currently this only displays data from a csv file - this is a work in progress"));
        QAbstractItemModel* model = control<QTableView>(csv, "wwDBGridImport")->model();
        struct Step {
            std::optional<QByteArray> file;  // none: the dialog is cancelled
            QStringList titles;
            int rows;
        };
        // The first file's row x,"y,z", keeps y,z as one cell, so both of its rows have three
        // cells like the header.
        const Step steps[] = {
            {QByteArray("A,B,C\n1,2,3\nx,\"y,z\",\n"), {"A", "B", "C"}, 2},
            {QByteArray("Name,Value\nalpha,1\n"), {"Name", "Value"}, 1},
            {std::nullopt, {"Name", "Value"}, 1},
            {QByteArray(), {}, 0},  // rejected: an empty file
        };
        int n = 0;
        for (const Step& s : steps) {
            // Nothing is queued for the cancelled step, so the dialog counts as cancelled.
            if (s.file)
                m_dialogs->fileAnswers.push_back(write(QStringLiteral("view%1.csv").arg(n++), *s.file));
            click(csv, "btnImport");
            QStringList titles;
            for (int c = 0; c < model->columnCount(); ++c)
                titles << model->headerData(c, Qt::Horizontal).toString();
            QCOMPARE(titles, s.titles);
            QCOMPARE(model->rowCount(), s.rows);
            // Steps with one row show the second file, whose first cell is alpha, the cancelled
            // step included.
            if (s.rows == 1) QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("alpha"));
        }
        // The first dialog's filter string pairs a label with a pattern for CSV, XML and all
        // files.
        QCOMPARE(m_dialogs->shown.front().file.filter, QStringLiteral("CSV|*.csv|XML|*.xml|All files|*.*"));
        QCOMPARE(m_dialogs->errors().size(), 1);
        QVERIFY(m_dialogs->errors()[0].contains("is empty"));
    }
};

// QTEST_MAIN creates the QApplication that the widgets and styles above need, then runs every
// private slot as a test.
QTEST_MAIN(GlobalPageTest)
#include "global_page_test.moc"
