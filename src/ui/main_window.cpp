#include "main_window.h"

#include "core/error.h"
#include "data_output_page.h"
#include "dialogs.h"
#include "error_box.h"
#include "help_page.h"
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

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QFile>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

namespace morvane {

namespace {

const QString kCaption =
    QStringLiteral("Tolvar's Morvane Tools using an enhanced SEIR epidemic model  (BETA - use at own risk)");
const QString kScenarioDialogTitle = QStringLiteral("Quillon Scenario Input File");
const QString kScenarioFilter = QStringLiteral("Quillon files|*.qmv|All files|*.*");

QString qs(const std::string& s) { return QString::fromStdString(s); }
std::string localPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

Date toDate(const QDate& d) { return Date::fromYmd(d.year(), d.month(), d.day()).value_or(Date()); }

QDate toQDate(const Date& d) {
    int y, m, day;
    d.toYmd(y, m, day);
    return QDate(y, m, day);
}

/// A page that later work fills; until then it keeps its place among the tabs.
QWidget* emptyPage(const QString& name) {
    auto* page = new QWidget;
    page->setObjectName(name);
    return page;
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
    PageControl1->addTab(tbshtPredict = m_predict, QStringLiteral("Predictive chart"));
    PageControl1->addTab(TabSheet7 = m_dataOutput, QStringLiteral("Data output"));
    PageControl1->addTab(TabSheet5 = m_diagram, QStringLiteral("Model Diagram"));
    PageControl1->addTab(tbshtBestFit = emptyPage(QStringLiteral("tbshtBestFit")), QStringLiteral("Fine tune model"));
    PageControl1->addTab(tbshtImport = emptyPage(QStringLiteral("tbshtImport")), QStringLiteral("Import data"));
    PageControl1->addTab(tbshtGlobal = emptyPage(QStringLiteral("tbshtGlobal")), QStringLiteral("Reported Global Data"));
    PageControl1->addTab(tbshtHelp = m_help, QStringLiteral("Help"));

    // The whole client area scrolls when the window is smaller than its content.
    m_scroll = new QScrollArea;
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidget(PageControl1);
    setCentralWidget(m_scroll);
    PageControl1->setMinimumSize(1000, 600);

    // The form carries the prediction table's fields; the chart is bound to it for good.
    createPredictTable(cdsPredictData);
    m_predict->DBChart1->setTable(&cdsPredictData);

    buildMenus();
    wire();
    resize(1064, 643 + menuBar()->sizeHint().height());
}

TFormMorvane::~TFormMorvane() {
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
    connect(p->PageControl2->dtPickerStart, &QDateEdit::dateChanged, this, &TFormMorvane::dtPickerStartChange);
    connect(m_dataOutput, &DataOutputPage::titleClicked, this, &TFormMorvane::gridPredictDataTitleButtonClick);
    for (Input field : kCheckedFields) p->PageControl2->field(field)->installEventFilter(this);
}

bool TFormMorvane::guarded(const std::function<void()>& handler) { return runGuarded(m_dialogs, this, handler); }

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
                QMetaObject::invokeMethod(this, [this, field] { inputExit(field); }, Qt::QueuedConnection);
            }
        }
    }
    return QMainWindow::eventFilter(watched, e);
}

Scenario TFormMorvane::scenarioFromControls() const {
    Scenario s;
    for (int i = 0; i < kInputCount; ++i) {
        const auto input = static_cast<Input>(i);
        QLineEdit* edit = input == Input::edtMaxDays ? m_predict->edtMaxDays : m_predict->PageControl2->field(input);
        s.texts[input] = edit->text().toStdString();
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
        QLineEdit* edit = input == Input::edtMaxDays ? m_predict->edtMaxDays : m_predict->PageControl2->field(input);
        edit->setText(qs(s.texts[input]));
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
        if (!cdsActuals.isOpen()) {
            createActualsTable(cdsActuals);
            insertSeedActuals(cdsActuals);
        }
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
        showVicData = m_dialogs.askYesNo(this, kAppTitle, QStringLiteral("Do you wish to display actual Vic data?"));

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
        if (m_run.phaseLabels[k]) m_predict->PageControl2->lblPhase[k + 1]->setText(qs(*m_run.phaseLabels[k]));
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
        loadScenarioFile(localPath(*path), s, m_format, QDate::currentDate().year());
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
