#include "core/table.h"
#include "fake_dialogs.h"
#include "ui/data_output_page.h"
#include "ui/error_box.h"
#include "ui/input_pages.h"
#include "ui/main_window.h"
#include "ui/predict_page.h"
#include "ui/prediction_chart.h"
#include "ui/table_model.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace morvane;

class MainWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<FakeDialogs> m_dialogs;
    std::unique_ptr<TFormMorvane> m_window;

    PredictPage* page() const { return m_window->predictPage(); }
    QLineEdit* field(Input input) const {
        return page()->inputField(input);
    }
    int rows() const { return m_window->cdsPredictData.rowCount(); }
    QString memo() const { return page()->Memo1->toPlainText(); }
    QStringList visible() const { return page()->DBChart1->visibleSeries(); }
    void chooseItem(int index) {
        page()->cmbScenario->setCurrentIndex(index);
        emit page()->cmbScenario->activated(index);
    }
    /// Leaves a field the way a user does: the focus goes elsewhere.
    void leave(Input input, const QString& text) {
        field(input)->setText(text);
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(field(input), &out);
        QCoreApplication::processEvents();
    }

private slots:
    void init() {
        m_dialogs = std::make_unique<FakeDialogs>();
        m_window = std::make_unique<TFormMorvane>(*m_dialogs, RegionalFormat::c());
        m_window->show();
        m_window->FormActivate();
    }
    void cleanup() {
        m_window.reset();
        m_dialogs.reset();
    }

    void startsOnPresetThreesFinishedRun() {
        QCOMPARE(m_window->windowTitle(),
                 QStringLiteral("Tolvar's Morvane Tools using an enhanced SEIR epidemic model  (BETA - use at own risk)"));
        QTabWidget* tabs = m_window->pages();
        const QStringList captions = {"Predictive chart",     "Data output",          "Model Diagram", "Fine tune model",
                                      "Import data",          "Reported Global Data", "Help"};
        QCOMPARE(tabs->count(), captions.size());
        for (int i = 0; i < tabs->count(); ++i) QCOMPARE(tabs->tabText(i), captions[i]);
        QVERIFY(!tabs->isTabVisible(4));
        QVERIFY(!tabs->isTabVisible(5));
        QVERIFY(tabs->isTabVisible(3));
        QCOMPARE(tabs->currentIndex(), 0);
        QCOMPARE(page()->PageControl2->tabText(page()->PageControl2->currentIndex()), QStringLiteral("R0 Interventions"));
        QCOMPARE(page()->cmbScenario->currentText(), QStringLiteral("Vic 2021 wave Delta"));
        QCOMPARE(field(Input::edtRt3)->text(), QStringLiteral("0.95 "));
        QCOMPARE(page()->PageControl2->dtPickerStart->date(), QDate(2021, 8, 1));
        QCOMPARE(page()->PageControl2->lblPhase[0]->text(), QStringLiteral("13/09/2021"));  // day 43

        QCOMPARE(m_window->cdsActuals.rowCount(), 27);
        const int day = m_window->cdsActuals.requireField("DayNo");
        for (int pos = 1; pos < 27; ++pos)
            QVERIFY(std::get<int64_t>(m_window->cdsActuals.valueAt(pos - 1, day)) <=
                    std::get<int64_t>(m_window->cdsActuals.valueAt(pos, day)));
        QCOMPARE(rows(), 201);
        QVERIFY(memo().startsWith("By day 45 on 15/09/21 7 day avg new cases = "));
        QCOMPARE(visible(), QStringList({"NewCases7D", "NewCases7DActual"}));
        QVERIFY(m_dialogs->shown.empty());  // no question, no error
    }

    void runScenarioFollowsTheInputs() {
        field(Input::edtMaxDays)->setText("100");
        QTest::mouseClick(page()->btnPredict, Qt::LeftButton);
        QCOMPARE(rows(), 101);
        QVERIFY(memo().contains("By day 45"));
        field(Input::edtMaxDays)->setText("50");
        QTest::mouseClick(page()->btnPredict, Qt::LeftButton);
        QCOMPARE(rows(), 51);
        QVERIFY(!memo().contains("By day 60"));

        // The geometric means re-run at once.
        const QString arithmetic = memo();
        page()->chbxGeomMean->setChecked(true);
        QVERIFY(memo() != arithmetic);
        QVERIFY(memo().contains("7 day avg new cases = "));
    }

    void userScenarioAsksAboutReportedData() {
        const QString before = memo();
        chooseItem(0);
        QCOMPARE(memo(), before);  // nothing applied, nothing run
        QVERIFY(m_dialogs->shown.empty());

        m_dialogs->yesNoAnswers = {true};
        QTest::mouseClick(page()->btnPredict, Qt::LeftButton);
        QCOMPARE(m_dialogs->shown.size(), size_t{1});
        QCOMPARE(m_dialogs->shown[0].kind, QStringLiteral("question"));
        QCOMPARE(m_dialogs->shown[0].title, QStringLiteral("Tolvar's Morvane Modeller"));
        QCOMPARE(m_dialogs->shown[0].text, QStringLiteral("Do you wish to display actual Vic data?"));
        const int reported = m_window->cdsPredictData.requireField("ActualNewCases7D");
        QVERIFY(!std::holds_alternative<std::monostate>(m_window->cdsPredictData.valueAt(60, reported)));

        m_dialogs->yesNoAnswers = {false};
        QTest::mouseClick(page()->btnPredict, Qt::LeftButton);
        QVERIFY(std::holds_alternative<std::monostate>(m_window->cdsPredictData.valueAt(60, reported)));
    }

    void presetsFillEveryInputAndRun() {
        page()->chbxShowActuals->setChecked(false);
        chooseItem(1);
        QCOMPARE(field(Input::edtPop)->text(), QStringLiteral("4500000"));
        QCOMPARE(field(Input::edtRt2)->text(), QStringLiteral("0.465"));
        QCOMPARE(page()->PageControl2->dtPickerStart->date(), QDate(2020, 5, 26));
        QVERIFY(page()->chbxShowActuals->isChecked());
        QVERIFY(memo().startsWith("Scenario starts when cases had reached a nadir") ||
                memo().startsWith("Scenario successfully eliminated"));
        QVERIFY(memo().contains("Day 68: Victorian Stage 4 restrictions announced"));
        QCOMPARE(page()->PageControl2->lblPhase[1]->text(), QStringLiteral("03/08/2020"));  // day 69
        QCOMPARE(page()->PageControl2->lblAgedDate[0]->text(), QStringLiteral("17/07/2020"));  // day 52
        QVERIFY(m_dialogs->shown.empty());
    }

    void errorsShowInOneBoxAndTheWindowGoesOn() {
        field(Input::edtIncub)->setText("abc");
        QTest::mouseClick(page()->btnPredict, Qt::LeftButton);
        QCOMPARE(m_dialogs->errors(), QStringList({"'abc' is not a valid floating point value."}));
        QCOMPARE(m_dialogs->shown.back().title, QStringLiteral("Tolvar's Morvane Modeller"));
        QCOMPARE(rows(), 0);  // the run stopped before day 0

        field(Input::edtIncub)->setText("2");
        field(Input::EdtIntervDay2)->setText("68.5");
        QTest::mouseClick(page()->btnPredict, Qt::LeftButton);
        QCOMPARE(m_dialogs->errors().back(), QStringLiteral("'68.5' is not a valid integer value."));
        QCOMPARE(rows(), 43);  // days 0 to 42 were posted before phase 1 read the field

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
        page()->PageControl2->dtPickerStart->setDate(QDate(2020, 5, 26));  // the user's change refreshes labels
        QCOMPARE(page()->PageControl2->lblPhase[1]->text(), QStringLiteral("03/08/2020"));  // day 69
        leave(Input::EdtIntervDay2, "68");
        QCOMPARE(page()->PageControl2->lblPhase[1]->text(), QStringLiteral("02/08/2020"));
        leave(Input::edtIntervDay, "0");
        QCOMPARE(page()->PageControl2->lblPhase[0]->text(), QStringLiteral("26/05/2020"));
        QVERIFY(m_dialogs->errors().isEmpty());

        leave(Input::edtIntervDay, "-1");
        leave(Input::edtPercentPop, "101");
        leave(Input::edtPercentPop, "99.5");
        leave(Input::edtAsymptomatic, "1.2");
        QCOMPARE(m_dialogs->errors(), QStringList({"Intervention day must be greater than 0.",
                                                   "Proportion of population must be between 0 and 100%",
                                                   "'99.5' is not a valid integer value.",
                                                   "Proportion cannot be more than 1 (ie. 100%)"}));
        QCOMPARE(field(Input::edtPercentPop)->text(), QStringLiteral("99.5"));  // the text stays

        leave(Input::edtIntervDay4, "");
        QCOMPARE(page()->PageControl2->lblPhase[3]->text(), QString());

        // A failing check stops a start-date change: later labels keep their captions.
        field(Input::edtIntervDay)->setText("x");
        const QString aged = page()->PageControl2->lblAgedDate[0]->text();
        page()->PageControl2->dtPickerStart->setDate(QDate(2021, 1, 1));
        QCOMPARE(m_dialogs->errors().back(), QStringLiteral("'x' is not a valid integer value."));
        QCOMPARE(page()->PageControl2->lblAgedDate[0]->text(), aged);
    }

    void scenarioFilesRoundTrip() {
        QTemporaryDir dir;
        const QString path = dir.filePath("scenario.qmv");
        m_dialogs->fileAnswers = {path};
        QTest::mouseClick(page()->btnSave, Qt::LeftButton);
        QCOMPARE(m_dialogs->shown.back().kind, QStringLiteral("save"));
        QCOMPARE(m_dialogs->shown.back().file.title, QStringLiteral("Quillon Scenario Input File"));
        QCOMPARE(m_dialogs->shown.back().file.initialName, QStringLiteral("QuillonMorvaneScenario1.qmv"));
        QCOMPARE(m_dialogs->shown.back().file.filter, QStringLiteral("Quillon files|*.qmv|All files|*.*"));
        QCOMPARE(m_dialogs->shown.back().file.defaultSuffix, QStringLiteral("qmv"));
        QVERIFY(QFile::exists(path));

        const Scenario saved = m_window->scenarioFromControls();
        field(Input::edtR0)->setText("9");
        field(Input::edtTrigger3)->setText("7");
        page()->PageControl2->dtPickerStart->setDate(QDate(2022, 1, 1));
        page()->chbxShowDate->setChecked(false);
        const int rowsBefore = rows();
        field(Input::edtMaxDays)->setText("10");

        m_dialogs->fileAnswers = {path};
        QTest::mouseClick(page()->btnLoad, Qt::LeftButton);
        QCOMPARE(m_dialogs->shown.back().file.initialName, QStringLiteral("QuillonMorvaneScenario1.ini"));
        QVERIFY(m_dialogs->shown.back().file.defaultSuffix.isEmpty());
        const Scenario loaded = m_window->scenarioFromControls();
        for (int i = 0; i < kInputCount; ++i) {
            const auto input = static_cast<Input>(i);
            if (input == Input::edtMaxDays) continue;
            QString expected = QString::fromStdString(saved.texts[input]).trimmed();
            QCOMPARE(QString::fromStdString(loaded.texts[input]), expected);
        }
        QCOMPARE(field(Input::edtMaxDays)->text(), QStringLiteral("10"));  // not in the file
        QCOMPARE(page()->PageControl2->dtPickerStart->date(), QDate(2021, 8, 1));
        QCOMPARE(page()->cmbScenario->currentIndex(), 0);
        QCOMPARE(rows(), rowsBefore);  // loading runs nothing
        // The file had "Show date" checked: the chart switches to dates at once.
        QVERIFY(page()->chbxShowDate->isChecked());
        QVERIFY(page()->DBChart1->datesOnAxis());

        m_dialogs->fileAnswers = {std::nullopt};
        field(Input::edtR0)->setText("5");
        QTest::mouseClick(page()->btnLoad, Qt::LeftButton);
        QCOMPARE(field(Input::edtR0)->text(), QStringLiteral("5"));  // cancelled: nothing changes
        QVERIFY(m_dialogs->errors().isEmpty());
    }

    void chartFollowsItsControls() {
        page()->setChartParameter(2);
        emit page()->chartParamButtons->idClicked(2);
        QCOMPARE(visible(), QStringList({"Infectious", "Series4"}));
        page()->chbxShowActuals->setChecked(false);
        QCOMPARE(visible(), QStringList({"Infectious"}));
        page()->chbxShowActuals->setChecked(true);
        page()->setChartParameter(1);
        emit page()->chartParamButtons->idClicked(1);
        QCOMPARE(visible(), QStringList({"Series5"}));  // preset 3 has no high-risk figures
        page()->chbxShowDate->setChecked(false);
        QVERIFY(!page()->DBChart1->datesOnAxis());
        QCOMPARE(page()->DBChart1->bottomAxisTitle(), QStringLiteral("Day"));
        page()->chbxLogScale->setChecked(true);
        QVERIFY(page()->DBChart1->logScale());
    }

    void gridSortSurvivesLaterRuns() {
        DataOutputPage* out = m_window->dataOutputPage();
        QCOMPARE(out->model->columnCount(), 41);
        QCOMPARE(out->model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Effective Rt Used"));
        m_window->pages()->setCurrentWidget(out);
        QHeaderView* header = out->gridPredictData->horizontalHeader();
        const int column = 9;  // Susceptible
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
        QCOMPARE(QString::fromStdString(m_window->cdsPredictData.indexFieldNames()), QStringLiteral("Susceptible"));
        QTest::mouseClick(page()->btnPredict, Qt::LeftButton);
        QCOMPARE(QString::fromStdString(m_window->cdsPredictData.indexFieldNames()), QStringLiteral("Susceptible"));
        QCOMPARE(out->model->data(out->model->index(0, 0)).toString(), QStringLiteral("200"));
        QVERIFY(memo().startsWith("By day 45 on 15/09/21"));  // the summary still finds its days
    }

    void printScreenPrintsTheWindowOnOnePage() {
        QTemporaryDir dir;
        m_dialogs->printFile = dir.filePath("window.pdf");
        m_dialogs->printAnswers = {false};
        QTest::mouseClick(page()->BtnPrint, Qt::LeftButton);
        QVERIFY(!QFile::exists(m_dialogs->printFile));  // cancelled: nothing printed

        m_dialogs->printAnswers = {true};
        QTest::mouseClick(page()->BtnPrint, Qt::LeftButton);
        QFile pdf(m_dialogs->printFile);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        const QByteArray content = pdf.readAll();
        QVERIFY(content.startsWith("%PDF"));
        QCOMPARE(content.count("/Type /Pages"), 1);
        QVERIFY(content.contains("/Count 1"));
        QVERIFY(m_dialogs->errors().isEmpty());
    }

    void viewMenuShowsTheHiddenWorkspaces() {
        m_window->viewImportAction()->trigger();
        QVERIFY(m_window->pages()->isTabVisible(4));
        QCOMPARE(m_window->pages()->currentIndex(), 4);
        m_window->viewGlobalAction()->trigger();
        QVERIFY(m_window->pages()->isTabVisible(5));
        m_window->viewImportAction()->trigger();
        QVERIFY(!m_window->pages()->isTabVisible(4));
    }

    void noFieldTextBreaksTheWindow() {
        const QString texts[] = {"", "   ", "abc", "1,5", "1e308", "-1e308", "2147483648", "-5", "0"};
        for (int i = 0; i < kInputCount; ++i) {
            const auto input = static_cast<Input>(i);
            const QString before = field(input)->text();
            for (const QString& text : texts) {
                field(input)->setText(text);
                QTest::mouseClick(page()->btnPredict, Qt::LeftButton);
            }
            field(input)->setText(before);
        }
        m_dialogs->shown.clear();
        QTest::mouseClick(page()->btnPredict, Qt::LeftButton);
        QVERIFY(m_dialogs->errors().isEmpty());
        QCOMPARE(rows(), 201);
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
