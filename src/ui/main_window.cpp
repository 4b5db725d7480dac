#include "main_window.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QEvent>
#include <QFile>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <thread>

#include "core/convert.h"
#include "core/error.h"
#include "core/platform.h"
#include "data_output_page.h"
#include "dialogs.h"
#include "error_box.h"
#include "fine_tune_page.h"
#include "global/owid_data.h"
#include "global/regions.h"
#include "global_page.h"
#include "help_page.h"
#include "import_page.h"
#include "input_pages.h"
#include "model/predict_table.h"
#include "model/summary.h"
#include "model_diagram_page.h"
#include "predict_page.h"
#include "prediction_chart.h"
#include "scenarios/actuals.h"
#include "scenarios/presets.h"
#include "scenarios/reported_data.h"
#include "scenarios/scenario_file.h"
#include "search_runner.h"
#include "spreadsheet_export.h"

namespace morvane {

namespace {

const QString kCaption =
    QStringLiteral("Tolvar's Morvane Tools using an enhanced SEIR epidemic model  (BETA - use at own risk)");
const QString kScenarioDialogTitle = QStringLiteral("Quillon Scenario Input File");
const QString kScenarioFilter = QStringLiteral("Quillon files|*.qmv|All files|*.*");

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}
std::string localPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

Date toDate(const QDate& d) {
    return Date::fromYmd(d.year(), d.month(), d.day()).value_or(Date());
}

QDate toQDate(const Date& d) {
    int y, m, day;
    d.toYmd(y, m, day);
    return QDate(y, m, day);
}

/// Fields whose leave event runs a check.
constexpr Input kCheckedFields[] = {
    Input::edtActiveDuration, Input::edtInfectious,     Input::edtAsymptomatic,   Input::edtPercentPop,
    Input::edtIntervDay,      Input::EdtIntervDay2,     Input::edtIntervDay3,     Input::edtIntervDay4,
    Input::edtAgedProp1DayNo, Input::edtAgedProp2DayNo, Input::edtAgedProp3DayNo, Input::edtICUBeds};

}  // namespace

TFormMorvane::TFormMorvane(Dialogs& dialogs, const RegionalFormat& fmt, QWidget* parent)
    : QMainWindow(parent), m_dialogs(dialogs), m_format(fmt) {
    setObjectName(QStringLiteral("FormMorvane"));
    setWindowTitle(kCaption);

    PageControl1 = new QTabWidget;
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    m_predict = new PredictPage;
    m_dataOutput = new DataOutputPage(cdsPredictData, m_format);
    m_diagram = new ModelDiagramPage(m_dialogs);
    m_help = new HelpPage(m_dialogs);
    // The form carries the tables' fields; the pages watching them are built on them.
    createPredictTable(cdsPredictData);
    createActualsTable(cdsActuals);
    createModelsTable(cdsModels);
    m_fineTune = new FineTunePage(cdsActuals, cdsModels, m_format);
    defineOwidDataTable(cdsOwidData);  // closed until the first import or load
    createOwidRegionTable(cdsOwidRegions);
    createRegionReferenceTable(ClientDataSet1);
    m_import = new ImportPage(cdsImport, m_dialogs, m_format);
    m_global = new GlobalPage(cdsOwidData, cdsOwidRegions, m_dialogs, m_format);
    m_global->setRegionReference(&ClientDataSet1);
    PageControl1->addTab(tbshtPredict = m_predict, QStringLiteral("Predictive chart"));
    PageControl1->addTab(TabSheet7 = m_dataOutput, QStringLiteral("Data output"));
    PageControl1->addTab(TabSheet5 = m_diagram, QStringLiteral("Model Diagram"));
    PageControl1->addTab(tbshtBestFit = m_fineTune, QStringLiteral("Fine tune model"));
    PageControl1->addTab(tbshtImport = m_import, QStringLiteral("Import data"));
    PageControl1->addTab(tbshtGlobal = m_global, QStringLiteral("Reported Global Data"));
    PageControl1->addTab(tbshtHelp = m_help, QStringLiteral("Help"));

    // The whole client area scrolls when the window is smaller than its content.
    m_scroll = new QScrollArea;
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidget(PageControl1);
    setCentralWidget(m_scroll);
    PageControl1->setMinimumSize(1000, 600);

    m_predict->DBChart1->setTable(&cdsPredictData);
    m_searchTimer = new QTimer(this);
    m_searchTimer->setInterval(100);
    connect(m_searchTimer, &QTimer::timeout, this, &TFormMorvane::drainSearchRows);

    buildMenus();
    wire();
    resize(1064, 643 + menuBar()->sizeHint().height());
}

TFormMorvane::~TFormMorvane() {
    delete m_search;  // stops a running search before the tables go
    m_global->stopImport();
    // The pages watch the tables: they go first, while the tables still stand.
    delete takeCentralWidget();
}

void TFormMorvane::buildMenus() {
    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    m_viewImport = view->addAction(QStringLiteral("Import data"));
    m_viewGlobal = view->addAction(QStringLiteral("Reported Global Data"));
    for (QAction* a : {m_viewImport, m_viewGlobal}) a->setCheckable(true);
    connect(m_viewImport, &QAction::toggled, this, [this](bool on) { showTab(tbshtImport, on); });
    connect(m_viewGlobal, &QAction::toggled, this, [this](bool on) { showTab(tbshtGlobal, on); });
}

void TFormMorvane::showTab(QWidget* tab, bool visible) {
    const int index = PageControl1->indexOf(tab);
    PageControl1->setTabVisible(index, visible);
    if (visible) PageControl1->setCurrentIndex(index);
}

void TFormMorvane::wire() {
    PredictPage* p = m_predict;
    connect(p->btnPredict, &QPushButton::clicked, this, &TFormMorvane::btnPredictClick);
    connect(p->chbxGeomMean, &QCheckBox::toggled, this, &TFormMorvane::btnPredictClick);
    for (QCheckBox* box : {p->chbxShowDate, p->chbxShowActuals, p->chbxLogScale})
        connect(box, &QCheckBox::toggled, this, &TFormMorvane::rdgpChartParamClick);
    connect(p->chartParamButtons, &QButtonGroup::idClicked, this, &TFormMorvane::rdgpChartParamClick);
    // Only the user's choice applies a preset; setting the index from code does not.
    connect(p->cmbScenario, &QComboBox::activated, this, &TFormMorvane::cmbScenarioChange);
    connect(p->btnSave, &QPushButton::clicked, this, &TFormMorvane::btnSaveClick);
    connect(p->btnLoad, &QPushButton::clicked, this, &TFormMorvane::btnLoadClick);
    connect(p->BtnPrint, &QPushButton::clicked, this, &TFormMorvane::BtnPrintClick);
    connect(p->PageControl2->dtPickerStart, &QDateEdit::dateChanged, this,
            &TFormMorvane::dtPickerStartChange);
    connect(m_dataOutput, &DataOutputPage::titleClicked, this,
            &TFormMorvane::gridPredictDataTitleButtonClick);
    connect(p->btnExport, &QPushButton::clicked, this, &TFormMorvane::btnExportClick);
    connect(m_dataOutput->btnExportData, &QPushButton::clicked, this, &TFormMorvane::btnExportClick);
    FineTunePage* f = m_fineTune;
    connect(f->btnExportsModels, &QPushButton::clicked, this, &TFormMorvane::btnExportsModelsClick);
    connect(f->btnEmptyData, &QPushButton::clicked, this, &TFormMorvane::btnEmptyDataClick);
    connect(f->btnRunIterations, &QPushButton::clicked, this, &TFormMorvane::btnRunIterationsClick);
    connect(f->btnCancelIterations, &QPushButton::clicked, this, &TFormMorvane::btnCancelIterationsClick);
    connect(f->btnRunModelScenario, &QPushButton::clicked, this, &TFormMorvane::btnRunModelScenarioClick);
    connect(f, &FineTunePage::modelsTitleClicked, this, &TFormMorvane::wwDBGrid2TitleButtonClick);
    connect(f, &FineTunePage::editFailed, this,
            [this](const QString& message) { guarded([&] { throw Error(message.toStdString()); }); });
    for (Input field : kCheckedFields) p->PageControl2->field(field)->installEventFilter(this);
}

bool TFormMorvane::guarded(const std::function<void()>& handler) {
    return runGuarded(m_dialogs, this, handler);
}

void TFormMorvane::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    // After the window is shown, before the user acts: prepare the tables and run preset 3.
    // The sequence runs once, however often the window is shown or activated later.
    if (!m_activated) QMetaObject::invokeMethod(this, &TFormMorvane::FormActivate, Qt::QueuedConnection);
}

bool TFormMorvane::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent*>(e)->reason();
        // A message box or a popup taking the focus is not the user leaving the field.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            if (auto input = inputByName(watched->objectName().toStdString())) {
                const Input field = *input;
                QMetaObject::invokeMethod(
                    this, [this, field] { inputExit(field); }, Qt::QueuedConnection);
            }
        }
    }
    return QMainWindow::eventFilter(watched, e);
}

Scenario TFormMorvane::scenarioFromControls() const {
    Scenario s;
    for (int i = 0; i < kInputCount; ++i) {
        const auto input = static_cast<Input>(i);
        s.texts[input] = m_predict->inputField(input)->text().toStdString();
    }
    s.startDate = toDate(m_predict->PageControl2->dtPickerStart->date());
    s.geometricMean = m_predict->chbxGeomMean->isChecked();
    s.presetIndex = m_predict->cmbScenario->currentIndex();
    s.showDate = m_predict->chbxShowDate->isChecked();
    return s;
}

void TFormMorvane::writeScenarioToControls(const Scenario& s) {
    for (int i = 0; i < kInputCount; ++i) {
        const auto input = static_cast<Input>(i);
        m_predict->inputField(input)->setText(qs(s.texts[input]));
    }
    // A date set from code does not fire the picker's change handler.
    QDateEdit* picker = m_predict->PageControl2->dtPickerStart;
    const QSignalBlocker block(picker);
    picker->setDate(toQDate(s.startDate));
}

void TFormMorvane::FormActivate() {
    if (m_activated) return;
    m_activated = true;
    guarded([this] {
        if (!cdsPredictData.isOpen()) cdsPredictData.open();
        PageControl1->setCurrentWidget(tbshtPredict);
        PageControl1->setTabVisible(PageControl1->indexOf(tbshtBestFit), true);
        m_viewImport->setChecked(false);
        m_viewGlobal->setChecked(false);
        PageControl1->setTabVisible(PageControl1->indexOf(tbshtImport), false);
        PageControl1->setTabVisible(PageControl1->indexOf(tbshtGlobal), false);
        m_predict->cmbScenario->setCurrentIndex(3);
        if (!cdsModels.isOpen()) cdsModels.open();
        if (!cdsActuals.isOpen()) cdsActuals.open();
        Table::ViewSuspension quiet(cdsActuals);
        insertSeedActuals(cdsActuals);
    });
    cmbScenarioChange();
    emit activated();
}

void TFormMorvane::btnPredictClick() {
    guarded([this] { RunScenario(false); });
}

void TFormMorvane::RunScenario(bool fitMode) {
    const Scenario s = scenarioFromControls();
    bool showVicData = false;
    if (!fitMode && s.presetIndex == 0)
        showVicData =
            m_dialogs.askYesNo(this, kAppTitle, QStringLiteral("Do you wish to display actual Vic data?"));

    RunOptions options;
    options.fitMode = fitMode;
    options.showVicData = showVicData;
    options.format = m_format;
    FitActuals actuals;
    if (fitMode) {
        if (cdsActuals.isOpen()) actuals = FitActuals::fromTable(cdsActuals);
        options.actuals = &actuals;
    } else {
        const int preset = s.presetIndex;
        options.loadReportedDay = [preset, showVicData](int32_t day, DayRow& row) {
            LoadReportedDay(day, showVicData, preset, row);
        };
    }
    runScenario(s, options, m_run);

    if (!cdsPredictData.isOpen()) cdsPredictData.open();
    fillPredictTable(cdsPredictData, m_run.rows);
    for (int k = 0; k < 3; ++k)
        if (m_run.phaseLabels[k])
            m_predict->PageControl2->lblPhase[k + 1]->setText(qs(*m_run.phaseLabels[k]));
    maxPCVariance7DNewCases = m_run.maxPCVariance7DNewCases;
    sumPCVariance7DNewCases = m_run.sumPCVariance7DNewCases;
    avgPCVariance7DNewCases = m_run.avgPCVariance7DNewCases;
    numberVariances = m_run.numberVariances;
    if (m_run.error) throw Error(*m_run.error);
    if (fitMode) return;

    std::vector<std::string> lines;
    auto showLines = [&] {
        QStringList text;
        for (const auto& line : lines) text << qs(line);
        m_predict->Memo1->setPlainText(text.join(u'\n'));
        m_predict->Memo1->moveCursor(QTextCursor::Start);
        m_predict->Memo1->ensureCursorVisible();
    };
    try {
        writeSummary(m_run, s.presetIndex, m_format, lines);
    } catch (...) {
        showLines();
        throw;
    }
    showLines();
    cdsPredictData.first();
    ShowPredictChart();
}

void TFormMorvane::rdgpChartParamClick() {
    guarded([this] { ShowPredictChart(); });
}

void TFormMorvane::ShowPredictChart() {
    ChartSettings settings;
    settings.item = m_predict->chartParameter();
    settings.showDate = m_predict->chbxShowDate->isChecked();
    settings.showActuals = m_predict->chbxShowActuals->isChecked();
    settings.logScale = m_predict->chbxLogScale->isChecked();
    settings.presetIndex = m_predict->cmbScenario->currentIndex();
    settings.asymptomaticText = m_predict->PageControl2->field(Input::edtAsymptomatic)->text();
    m_predict->DBChart1->ShowPredictChart(settings);
}

void TFormMorvane::cmbScenarioChange() {
    guarded([this] {
        const int index = m_predict->cmbScenario->currentIndex();
        if (index <= 0) return;
        Scenario s = scenarioFromControls();
        applyPreset(index, s, m_format);
        writeScenarioToControls(s);
        m_predict->chbxShowActuals->setChecked(true);  // redraws when it was unchecked
        for (Input field : kDayFields) refreshDayLabel(field);
        RunScenario(false);
    });
}

void TFormMorvane::refreshDayLabel(Input field) {
    InputPages* inputs = m_predict->PageControl2;
    const std::string caption = checkDayField(field, scenarioFromControls(), m_format);
    int index = 0;
    while (kDayFields[index] != field) ++index;
    QLabel* label = index < 4 ? inputs->lblPhase[index] : inputs->lblAgedDate[index - 4];
    label->setText(qs(caption));
}

void TFormMorvane::dtPickerStartChange() {
    guarded([this] {
        for (Input field : kDayFields) refreshDayLabel(field);
    });
}

void TFormMorvane::inputExit(Input field) {
    guarded([this, field] {
        if (isDayField(field))
            refreshDayLabel(field);
        else
            checkInputOnLeave(field, scenarioFromControls(), m_format);
    });
}

void TFormMorvane::btnSaveClick() {
    guarded([this] {
        FileDialogOptions options;
        options.title = kScenarioDialogTitle;
        options.initialName = QStringLiteral("QuillonMorvaneScenario1.qmv");
        options.filter = kScenarioFilter;
        options.defaultSuffix = QStringLiteral("qmv");
        const auto path = m_dialogs.saveFile(this, options);
        if (!path) return;
        saveScenarioFile(localPath(*path), scenarioFromControls(), m_format);
    });
}

void TFormMorvane::btnLoadClick() {
    guarded([this] {
        FileDialogOptions options;
        options.title = kScenarioDialogTitle;
        options.initialName = QStringLiteral("QuillonMorvaneScenario1.ini");
        options.filter = kScenarioFilter;
        const auto path = m_dialogs.openFile(this, options);
        if (!path) return;
        Scenario s = scenarioFromControls();
        loadScenarioFile(localPath(*path), s, m_format, currentYear());
        writeScenarioToControls(s);
        m_predict->chbxShowDate->setChecked(s.showDate);  // redraws with the new axis when it changes
        m_predict->cmbScenario->setCurrentIndex(0);
    });
}

void TFormMorvane::BtnPrintClick() {
    guarded([this] {
        QPrinter printer;
        if (!m_dialogs.setUpPrinter(this, printer)) return;
        const QPixmap image = grab();
        QPainter painter;
        if (!painter.begin(&printer)) throw Error("Printer selected is not valid");
        const QRect page = painter.viewport();
        const QSize size = image.size().scaled(page.size(), Qt::KeepAspectRatio);
        painter.setViewport(page.x(), page.y(), size.width(), size.height());
        painter.setWindow(image.rect());
        painter.drawPixmap(0, 0, image);
        painter.end();
    });
}

void TFormMorvane::gridPredictDataTitleButtonClick(const QString& fieldName) {
    guarded([this, &fieldName] { cdsPredictData.setIndexFieldNames(fieldName.toStdString()); });
}

}  // namespace morvane

namespace morvane {

void TFormMorvane::btnExportClick() {
    guarded([this] { ExportToSpreadsheet(cdsPredictData, m_dialogs, this); });
}

void TFormMorvane::btnExportsModelsClick() {
    guarded([this] {
        ExportToSpreadsheet(cdsModels, m_dialogs, this);
        m_fineTune->showModelsCursor();
    });
}

void TFormMorvane::btnEmptyDataClick() {
    guarded([this] { cdsActuals.emptyTable(); });
}

void TFormMorvane::btnCancelIterationsClick() {
    if (m_search) m_search->cancel();
}

void TFormMorvane::wwDBGrid2TitleButtonClick(const QString& fieldName) {
    guarded([this, &fieldName] { cdsModels.setIndexFieldNames(fieldName.toStdString()); });
}

void TFormMorvane::btnRunIterationsClick() {
    if (m_search) return;  // one search at a time
    guarded([this] {
        // The day count is the day of the reported row selected in the grid.
        std::string dayCountText;
        if (cdsActuals.isOpen() && cdsActuals.position() >= 0)
            dayCountText = cdsActuals.asString(cdsActuals.requireField("DayNo"));
        m_predict->edtMaxDays->setText(qs(dayCountText));

        SearchPlan plan = planSearch(m_fineTune->ranges(), dayCountText, kAssumedEvaluationsPerMinute);
        Scenario base = scenarioFromControls();
        FitActuals actuals = FitActuals::fromTable(cdsActuals);
        const int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
        const double perMinute = measureEvaluationsPerMinute(base, actuals, m_format, plan.dayCount, threads);
        estimate(plan, perMinute);
        if (!m_dialogs.askWarning(this, kAppTitle, qs(confirmationMessage(plan)))) return;

        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_fineTune->btnRunIterations->setEnabled(false);
        cdsModels.emptyTable();
        cdsModels.setIndexFieldNames(modelField(ModelField::AvgPCVariance7DNewCases).name);
        m_searchStarted = QDateTime::currentMSecsSinceEpoch();
        cdsActuals.last();
        m_fineTune->progBar->setRange(0, static_cast<int>(plan.total));
        m_fineTune->progBar->setValue(0);
        m_fineTune->progBar->show();
        m_fineTune->btnCancelIterations->show();

        m_search = new SearchRunner(GridSearch(base, plan, std::move(actuals), m_format), threads, this);
        connect(m_search, &SearchRunner::finished, this, &TFormMorvane::finishSearch);
        m_search->start();
        m_searchTimer->start();
    });
}

void TFormMorvane::drainSearchRows() {
    if (!m_search) return;
    guarded([this] {
        const std::vector<ModelRow> rows = m_search->takeRows();
        if (!rows.empty()) {
            // One refresh of the results grid per batch; the table merges the rows into its order.
            Table::ViewSuspension quiet(cdsModels);  // the views come back whatever fails
            try {
                for (const ModelRow& row : rows) appendModelRow(cdsModels, row);
                cdsModels.first();
            } catch (...) {
                quiet.resume();
                // Rows that cannot be recorded end the search; its closing steps follow when it
                // stops. The timer stops first, so the error box is shown once.
                if (m_searchTimer->isActive()) {
                    m_searchTimer->stop();
                    m_search->cancel();
                }
                throw;
            }
        }
        m_fineTune->progBar->setValue(static_cast<int>(m_search->sequence()));
        const qint64 minutes = (QDateTime::currentMSecsSinceEpoch() - m_searchStarted) / 60000;
        m_fineTune->Label6->setText(QStringLiteral("Elapsed %1 minutes").arg(minutes));
    });
}

void TFormMorvane::finishSearch() {
    m_searchTimer->stop();
    drainSearchRows();
    const SearchOutcome outcome = m_search->outcome();
    m_search->deleteLater();
    m_search = nullptr;
    m_searchCancelled = outcome.cancelled;

    guarded([this] {
        cdsModels.first();
        m_fineTune->showModelsCursor();
    });
    m_fineTune->btnRunIterations->setEnabled(true);
    m_fineTune->Label6->setText(QStringLiteral("Time taken = %1 minutes").arg(outcome.minutes));
    m_fineTune->btnExportsModels->setEnabled(true);
    m_fineTune->btnRunModelScenario->setEnabled(true);
    m_fineTune->progBar->hide();
    m_fineTune->btnCancelIterations->hide();
    QApplication::restoreOverrideCursor();

    guarded([&] {
        if (outcome.lastEvaluated) {
            // The inputs keep the last combination run, and the prediction table its run.
            const Scenario& last = *outcome.lastEvaluated;
            for (const SearchedInput& searched : kSearchedInputs)
                m_predict->PageControl2->field(searched.input)->setText(qs(last.texts[searched.input]));
            try {
                RunScenario(true);
            } catch (const Error&) {
                if (!outcome.error) throw;  // the search's own message is the one to show
            }
        }
        if (outcome.error) throw Error(*outcome.error);
    });
    emit searchFinished();
}

void TFormMorvane::btnRunModelScenarioClick() {
    guarded([this] {
        const bool hasRow = cdsModels.isOpen() && cdsModels.position() >= 0;
        // The fields that hold model inputs go back into them; the others are results.
        for (const ModelFieldInfo& field : kModelFields) {
            if (!field.input) continue;
            QString text;
            if (hasRow) {
                const Value v = cdsModels.value(cdsModels.requireField(field.name));
                if (const auto* i = std::get_if<int64_t>(&v))
                    text = QString::number(*i);
                else if (const auto* x = std::get_if<double>(&v))
                    text = qs(floatToStr(*x, m_format));
            }
            m_predict->PageControl2->field(*field.input)->setText(text);
        }
        RunScenario(false);
        PageControl1->setCurrentWidget(tbshtPredict);
    });
}

}  // namespace morvane
