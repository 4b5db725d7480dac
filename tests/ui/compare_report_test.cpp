// Pinned runs, their comparison, the chart's events and the printed report, driven through the
// window as its user drives it.
#include "core/table.h"
#include "fake_dialogs.h"
#include "model/comparison.h"
#include "model/run_events.h"
#include "model/run_scenario.h"
#include "scenarios/presets.h"
#include "scenarios/reported_data.h"
#include "ui/main_window.h"
#include "ui/predict_page.h"
#include "ui/prediction_chart.h"
#include "ui/scenario_document.h"
#include "ui/style.h"
#include "ui/table_model.h"
#include "ui/workspace.h"
#include "ui_driver.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace morvane;

namespace {

const RegionalFormat kFmt = RegionalFormat::c();

/// A run of the inputs on their own, as `morvane-cli run` makes it.
RunResult singleRun(const Scenario& s) {
    RunOptions options;
    options.format = kFmt;
    const int preset = s.presetIndex;
    options.loadReportedDay = [preset](int32_t day, DayRow& row) { LoadReportedDay(day, false, preset, row); };
    return runScenario(s, options);
}

/// What a poppler tool prints for a file (the test fails when it cannot run).
QString poppler(const QString& tool, const QStringList& args) {
    QProcess p;
    p.start(tool, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) qFatal("%s failed", qPrintable(tool));
    return QString::fromUtf8(p.readAllStandardOutput());
}

/// A text with its runs of blanks made one space, and the ligatures a PDF's text may hold ("ﬀ")
/// as their letters.
QString simplified(const QString& text) {
    return text.normalized(QString::NormalizationForm_KC).replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
}

/// The share of a picture's pixels that are light (paper) rather than dark (screen).
double lightShare(const QImage& image) {
    int light = 0, all = 0;
    for (int y = 0; y < image.height(); y += 5)
        for (int x = 0; x < image.width(); x += 5, ++all) light += qGray(image.pixel(x, y)) > 200;
    return all ? static_cast<double>(light) / all : 0;
}

/// The share of a picture's pixels that are dark, as the window's dark look is.
double darkShare(const QImage& image) {
    int dark = 0, all = 0;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3, ++all) dark += qGray(image.pixel(x, y)) < 80;
    return all ? static_cast<double>(dark) / all : 0;
}

/// Page `page` of a PDF as a picture.
QImage pdfPage(const QString& pdf, int page, const QString& dir) {
    const QString stem = dir + QStringLiteral("/page");
    poppler(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("30"), QStringLiteral("-f"),
                                         QString::number(page), QStringLiteral("-l"), QString::number(page),
                                         QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, stem});
    QImage image(stem + QStringLiteral(".png"));
    if (qEnvironmentVariableIsSet("MORVANE_KEEP_PAGES")) image.save(QStringLiteral("/tmp/kept-%1.png").arg(QFileInfo(pdf).baseName()));
    return image;
}

int rowsOf(const Workspace& w) {
    return w.predictData().rowCount();
}

/// The last day's date as the grid shows it.
QString lastDate(Workspace& w) {
    TableModel model(w.predictData(), kFmt);
    for (int c = 0; c < model.columnCount(); ++c)
        if (model.headerData(c, Qt::Horizontal).toString() == QStringLiteral("Date"))
            return model.data(model.index(model.rowCount() - 1, c)).toString();
    return {};
}

}  // namespace

class CompareReportTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<FakeDialogs> m_dialogs;
    std::unique_ptr<Workspace> m_workspace;
    std::unique_ptr<TFormMorvane> m_window;

    PredictPage* page() const { return m_window->predictPage(); }
    QTableWidget* grid() const { return test::control<QTableWidget>(page(), "grdComparison"); }
    void run() { test::click(page(), "btnPredict"); }
    void pin() { test::click(page(), "btnPin"); }

private slots:
    void initTestCase() {
        // The window's own dark look, so that printing in light colours is seen to change it.
        applyDarkStyle(*qApp);
    }
    void init() {
        m_dialogs = std::make_unique<FakeDialogs>();
        m_workspace = std::make_unique<Workspace>(kFmt);
        m_window = std::make_unique<TFormMorvane>(*m_workspace, *m_dialogs);
        m_window->resize(1600, 1000);
        m_window->show();
        m_window->FormActivate();
    }
    void cleanup() {
        m_window.reset();
        m_workspace.reset();
        m_dialogs.reset();
    }

    void pinnedRunsAreDrawnAndComparedWithTheCurrentOne() {
        QWidget* panel = test::control(page(), "pnlComparison");
        QVERIFY(!panel->isVisible());  // nothing pinned yet
        const Scenario base = m_workspace->document().scenario();
        pin();
        QVERIFY(panel->isVisible());
        QCOMPARE(m_workspace->pins().size(), size_t(1));
        QCOMPARE(m_workspace->pins()[0].name, QStringLiteral("Vic 2021 wave Delta"));

        // A later run with the third phase's R raised: the pinned run stays as it was.
        test::inputField(page(), Input::edtRt3)->setText(QStringLiteral("1.1"));
        run();
        const Scenario later = m_workspace->document().scenario();
        const RunResult baseRun = singleRun(base), laterRun = singleRun(later);
        const Comparison baseFigures = compareRun(base, baseRun, kFmt);
        const Comparison laterFigures = compareRun(later, laterRun, kFmt);
        QVERIFY(laterFigures.peakNewCases.value != baseFigures.peakNewCases.value);

        // On the chart: the pinned run's line of the chosen figure, day for day as a run of its inputs.
        QCOMPARE(page()->chart().pinnedSeries(), QStringList{"Vic 2021 wave Delta"});
        const QList<QPointF> drawn = page()->chart().pinnedPoints(0);
        QCOMPARE(drawn.size(), static_cast<qsizetype>(baseRun.rows.size()));
        for (qsizetype i = 0; i < drawn.size(); ++i)
            QCOMPARE(drawn[i].y(), baseRun.rows[static_cast<size_t>(i)].get(PredictField::NewCases7DayAvg));
        // ... and of another figure when another is chosen.
        page()->chooseChartParameter(4);
        QCOMPARE(page()->chart().pinnedPoints(0).back().y(), baseRun.rows.back().get(PredictField::Inpatient));

        // In the grid: the pinned run, then the current one with its changes from the first.
        QCOMPARE(grid()->rowCount(), 2);
        QCOMPARE(grid()->item(0, 0)->text(), QStringLiteral("Vic 2021 wave Delta"));
        QCOMPARE(grid()->item(1, 0)->text(), QStringLiteral("Current run"));
        const QLocale locale;
        QCOMPARE(grid()->item(0, 1)->text(), locale.toString(baseFigures.peakNewCases.value));
        const qint64 change = laterFigures.peakNewCases.value - baseFigures.peakNewCases.value;
        QCOMPARE(grid()->item(1, 1)->text(), QStringLiteral("%1 (%2%3)")
                                                 .arg(locale.toString(laterFigures.peakNewCases.value),
                                                      change > 0 ? QStringLiteral("+") : QString(),
                                                      locale.toString(change)));
        QCOMPARE(grid()->item(1, 5)->text().section(u' ', 0, 0), locale.toString(laterFigures.totalDeaths));

        // The CSV holds the same figures, computed from runs of the inputs alone.
        QTemporaryDir dir;
        const QString csv = dir.filePath("comparison.csv");
        m_dialogs->fileAnswers = {csv};
        test::click(page(), "btnExportComparison");
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()),
                 QString::fromStdString(
                     comparisonCsv({{"Vic 2021 wave Delta", baseFigures}, {"Current run", laterFigures}}, true)));

        // A second pin of the same scenario is numbered; pins survive a preset's run.
        pin();
        QCOMPARE(m_workspace->pins()[1].name, QStringLiteral("Vic 2021 wave Delta (2)"));
        page()->choosePreset(1);
        QCOMPARE(m_workspace->pins().size(), size_t(2));
        QCOMPARE(page()->chart().pinnedSeries().size(), 2);
        QCOMPARE(grid()->rowCount(), 3);

        // Renamed and hidden in the grid, as the user does it.
        grid()->item(0, 0)->setText(QStringLiteral("Before the change"));
        QCoreApplication::processEvents();
        QCOMPARE(m_workspace->pins()[0].name, QStringLiteral("Before the change"));
        grid()->item(0, 0)->setCheckState(Qt::Unchecked);
        QCoreApplication::processEvents();
        QCOMPARE(page()->chart().pinnedSeries(), QStringList{"Vic 2021 wave Delta (2)"});
        QCOMPARE(grid()->rowCount(), 3);  // hidden, still compared

        // Unpinned from the grid's selected row.
        grid()->setCurrentCell(1, 0);
        test::click(page(), "btnUnpin");
        QCOMPARE(m_workspace->pins().size(), size_t(1));
        QCOMPARE(m_workspace->pins()[0].name, QStringLiteral("Before the change"));
        QVERIFY(m_dialogs->errors().isEmpty());

        // Eight at most.
        for (int k = 0; k < 7; ++k) pin();
        QCOMPARE(m_workspace->pins().size(), size_t(8));
        QVERIFY(m_dialogs->errors().isEmpty());
        pin();
        QCOMPARE(m_workspace->pins().size(), size_t(8));
        QCOMPARE(m_dialogs->errors(), QStringList{"Eight runs are pinned already; unpin one to pin another."});
        // Each in a colour of its own.
        QSet<int> colours;
        for (const PinnedRun& p : m_workspace->pins()) colours.insert(p.colour);
        QCOMPARE(colours.size(), 8);
    }

    void eventsMarkTheRunsPhasesTriggersAndCapacities() {
        test::inputField(page(), Input::edtInpatientBeds)->setText(QStringLiteral("1500"));
        test::inputField(page(), Input::edtCapContactTrace)->setText(QStringLiteral("20000"));
        test::inputField(page(), Input::edtTrigger3)->setText(QStringLiteral("3000"));
        test::check(page(), "chbxShowDate", false);
        run();
        QVERIFY(page()->chart().drawnEvents().markers.isEmpty());  // not asked for

        test::check(page(), "chbxShowEvents", true);
        const Scenario s = m_workspace->document().scenario();
        const RunResult single = singleRun(s);
        const RunEvents expected = runEvents(s, single, kFmt);
        QVERIFY(single.triggerDays[1].has_value());  // the trigger fired, so it is marked
        QVERIFY(!expected.overBeds.empty());
        QVERIFY(!expected.overTracing.empty());

        for (const bool dates : {false, true}) {
            for (const bool log : {false, true}) {
                test::check(page(), "chbxShowDate", dates);
                test::check(page(), "chbxLogScale", log);
                const PredictionChart::DrawnEvents drawn = page()->chart().drawnEvents();
                // A day's place: its number, or its date's local midnight.
                const auto at = [&](double day) {
                    if (!dates) return day;
                    const QDate d = test::control<QDateEdit>(page(), "dtPickerStart")
                                        ->date()
                                        .addDays(static_cast<qint64>(std::floor(day)));
                    return static_cast<double>(d.startOfDay().toMSecsSinceEpoch()) +
                           (day - std::floor(day)) * 86400000.0;
                };
                QCOMPARE(drawn.markers.size(), static_cast<qsizetype>(expected.markers.size()));
                for (size_t i = 0; i < expected.markers.size(); ++i) {
                    QCOMPARE(drawn.markers[static_cast<qsizetype>(i)].first, at(expected.markers[i].day));
                    QCOMPARE(drawn.markers[static_cast<qsizetype>(i)].second,
                             QString::fromStdString(expected.markers[i].label));
                }
                QVERIFY(std::any_of(drawn.markers.begin(), drawn.markers.end(), [&](const auto& m) {
                    return m.first == at(*single.triggerDays[1]) && m.second == QStringLiteral("Trigger 3 met");
                }));
                QCOMPARE(drawn.overBeds.size(), static_cast<qsizetype>(expected.overBeds.size()));
                for (size_t i = 0; i < expected.overBeds.size(); ++i) {
                    QCOMPARE(drawn.overBeds[static_cast<qsizetype>(i)].first, at(expected.overBeds[i].first - 0.5));
                    QCOMPARE(drawn.overBeds[static_cast<qsizetype>(i)].second, at(expected.overBeds[i].last + 0.5));
                }
                QCOMPARE(drawn.overTracing.size(), static_cast<qsizetype>(expected.overTracing.size()));
            }
        }

        // R over time: the day's R and the estimate, with a line at 1.
        test::check(page(), "chbxLogScale", false);
        QVERIFY(!page()->chart().unitLineShown());
        page()->chooseChartParameter(8);
        QCOMPARE(page()->chart().visibleSeries(), (QStringList{"Rt", "EstimatedR"}));
        QVERIFY(page()->chart().unitLineShown());
        QCOMPARE(page()->chart().lineRuns(QStringLiteral("Rt")).front().size(),
                 static_cast<qsizetype>(single.rows.size()));

        test::check(page(), "chbxShowEvents", false);
        QVERIFY(page()->chart().drawnEvents().markers.isEmpty());
        QVERIFY(m_dialogs->errors().isEmpty());
    }

    void theReportHoldsTheRunAsTheWindowShowsIt() {
        pin();
        test::inputField(page(), Input::edtRt3)->setText(QStringLiteral("1.1"));
        run();
        test::check(page(), "chbxShowEvents", true);
        QTemporaryDir dir;
        const QString pdf = dir.filePath("report.pdf");
        m_dialogs->fileAnswers = {pdf};
        test::click(page(), "btnReport");
        QVERIFY2(m_dialogs->errors().isEmpty(), qPrintable(m_dialogs->errors().join('\n')));
        QCOMPARE(m_dialogs->shown.back().file.filter, QStringLiteral("PDF document|*.pdf"));

        const QString info = poppler(QStringLiteral("pdfinfo"), {pdf});
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+842 x 595 pts \\(A4\\)"))),
                 qPrintable(info));
        const int pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info).captured(1).toInt();
        QVERIFY(pages >= 6);

        // Laid out as printed, so that a table's row reads as one line.
        const QString text =
            simplified(poppler(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")}));
        QVERIFY(text.contains(QStringLiteral("Tolvar's Morvane Modeller: scenario report")));
        QVERIFY(text.contains(QStringLiteral("Scenario: Vic 2021 wave Delta")));
        QVERIFY(text.contains(QStringLiteral("Start date: ") +
                              QString::fromStdString(Date::fromYmd(2021, 8, 1)->toLongText(kFmt))));
        // Every input with its label and value.
        for (int i = 0; i < kInputCount; ++i) {
            const auto input = static_cast<Input>(i);
            const QString label = simplified(page()->inputLabel(input));
            const QString value = test::inputField(page(), input)->text().trimmed();
            QVERIFY2(text.contains(label + QLatin1Char(' ') + value), qPrintable(label + " = " + value));
        }
        // The summary, line by line as the memo shows it.
        for (const QString& line : page()->summary().split(u'\n'))
            if (!line.trimmed().isEmpty()) QVERIFY2(text.contains(simplified(line).trimmed()), qPrintable(line));
        // The fit statistics and the comparison.
        QVERIFY(text.contains(QStringLiteral("Days compared ") +
                              QString::number(m_workspace->fitStatistics().numberVariances)));
        QVERIFY(text.contains(QStringLiteral("Comparison with the pinned runs")));
        QVERIFY(text.contains(QStringLiteral("Current run ") +
                              QLocale().toString(m_workspace->lastComparison()->peakNewCases.value)));

        // The daily table: every day, and on every page it runs over, its titles.
        const int firstTablePage = [&] {
            for (int p = 1; p <= pages; ++p)
                if (poppler(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QString::number(p), QStringLiteral("-l"),
                                                          QString::number(p), pdf, QStringLiteral("-")})
                        .contains(QStringLiteral("Daily table, part 1")))
                    return p;
            return 0;
        }();
        QVERIFY(firstTablePage > 0);
        for (int p = firstTablePage; p <= pages; ++p) {
            const QString onPage = poppler(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QString::number(p),
                                                                         QStringLiteral("-l"), QString::number(p), pdf,
                                                                         QStringLiteral("-")});
            QVERIFY2(onPage.contains(QStringLiteral("DayNo")) && onPage.contains(QStringLiteral("Date")),
                     qPrintable(QStringLiteral("page %1").arg(p)));
        }
        // Every column of the grid in blocks of nine beside the day and the date.
        const TableModel columns(m_workspace->predictData(), kFmt);
        const int blocks = (columns.columnCount() - 2 + 8) / 9;
        QVERIFY(blocks >= 4);
        for (int b = 1; b <= blocks; ++b)
            QVERIFY(text.contains(QStringLiteral("Daily table, part %1 of %2").arg(b).arg(blocks)));
        // Every day is there: the last day's date in the first block.
        QVERIFY(text.contains(QStringLiteral("%1 %2").arg(rowsOf(*m_workspace) - 1).arg(lastDate(*m_workspace))));

        // Printed in dark ink on white, whatever the window's look: the chart's page too.
        for (int p = 1; p <= 2; ++p) QVERIFY2(lightShare(pdfPage(pdf, p, dir.path())) > 0.8, qPrintable(QString::number(p)));
    }

    void printScreenOffersTheLightRendering() {
        QTemporaryDir dir;
        m_dialogs->printFile = dir.filePath("light.pdf");
        m_dialogs->printAnswers = {true};
        m_dialogs->yesNoAnswers = {true};
        test::click(page(), "BtnPrint");
        QCOMPARE(m_dialogs->shown.back().kind, QStringLiteral("question"));
        QVERIFY(m_dialogs->shown.back().text.startsWith(QStringLiteral("Print in light colours, for paper?")));
        const double light = darkShare(pdfPage(dir.filePath("light.pdf"), 1, dir.path()));

        m_dialogs->printFile = dir.filePath("screen.pdf");
        m_dialogs->printAnswers = {true};
        m_dialogs->yesNoAnswers = {false};
        test::click(page(), "BtnPrint");
        const double screen = darkShare(pdfPage(dir.filePath("screen.pdf"), 1, dir.path()));
        // Dark ink on white: a fraction of the dark the screen's look prints.
        QVERIFY2(screen > 0.2 && light < screen / 4, qPrintable(QStringLiteral("%1 vs %2").arg(light).arg(screen)));
        QVERIFY(m_dialogs->errors().isEmpty());
    }
};

QTEST_MAIN(CompareReportTest)
#include "compare_report_test.moc"
