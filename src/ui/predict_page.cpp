/*
 * Builds the prediction tab. Input pages and a day count sit on the left, with the run controls, a
 * summary memo and chart options beside them; the chart and a comparison panel sit below in a
 * vertical splitter. The widgets mirror a ScenarioDocument: each edit is written into the
 * document, and the document's signals update the widgets under a QSignalBlocker so the update
 * does not return as another edit. Runs go through the document, while the Workspace supplies the
 * result table, pins and format. Its runChanged and pinsChanged signals redraw events, captions,
 * pinned lines and the comparison. The button and option handlers run inside guarded, which passes
 * them to runGuarded with the window as parent.
 */
#include "predict_page.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QFile>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

#include "chart_image.h"
#include "comparison_panel.h"
#include "core/error.h"
#include "core/platform.h"
#include "dialogs.h"
#include "error_box.h"
#include "fit_band_control.h"
#include "input_pages.h"
#include "model/input_checks.h"
#include "model/summary.h"
#include "prediction_chart.h"
#include "report.h"
#include "scenario_document.h"
#include "scenarios/presets.h"
#include "scenarios/scenario_file.h"
#include "spreadsheet_export.h"
#include "style.h"
#include "workspace.h"

namespace morvane {

namespace {

const QString kScenarioDialogTitle = QStringLiteral("Quillon Scenario Input File");
// Shared by save and load so both file dialogs offer the same choices, written as
// description|pattern pairs.
const QString kScenarioFilter = QStringLiteral("Quillon files|*.qmv|All files|*.*");

/// Fields whose leave event runs a check.
constexpr Input kCheckedFields[] = {
    Input::edtActiveDuration, Input::edtInfectious,     Input::edtAsymptomatic,   Input::edtPercentPop,
    Input::edtIntervDay,      Input::EdtIntervDay2,     Input::edtIntervDay3,     Input::edtIntervDay4,
    Input::edtAgedProp1DayNo, Input::edtAgedProp2DayNo, Input::edtAgedProp3DayNo, Input::edtICUBeds};

// Converts between the document's std::string text and Qt strings.
QString qs(const std::string& s) {
    return QString::fromStdString(s);
}
// Encodes a path chosen in a dialog into the local 8-bit file name encoding used by the file
// functions.
std::string localPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}
Date toDate(const QDate& d) {
    // A date that Date::fromYmd rejects becomes a default Date.
    return Date::fromYmd(d.year(), d.month(), d.day()).value_or(Date());
}
QDate toQDate(const Date& d) {
    int y, m, day;
    d.toYmd(y, m, day);
    return QDate(y, m, day);
}

QPushButton* button(const QString& caption, const QString& name, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

QCheckBox* checkBox(const QString& caption, const QString& name, bool checked, QWidget* parent) {
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(name);
    c->setChecked(checked);
    return c;
}

}  // namespace

PredictPage::PredictPage(Workspace& workspace, Dialogs& dialogs, QWidget* parent)
    : QWidget(parent), m_workspace(workspace), m_document(workspace.document()), m_dialogs(dialogs) {
    setObjectName(QStringLiteral("tbshtPredict"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    auto* top = new QHBoxLayout(panel);
    top->setContentsMargins(0, 0, 0, 0);

    m_inputs = new InputPages(panel);
    m_inputs->setCurrentIndex(2);  // "R0 Interventions"
    top->addWidget(m_inputs, 3);

    // The column of run controls.
    auto* column = new QVBoxLayout;
    m_presets = new QComboBox(panel);
    m_presets->setObjectName(QStringLiteral("cmbScenario"));
    m_presets->setToolTip(QStringLiteral("Embedded scenarios"));
    // Items are added in kPresetNames order, so a combo index is the preset index passed to
    // applyPreset and setPresetIndex.
    for (auto name : kPresetNames) m_presets->addItem(QString::fromUtf8(name.data(), name.size()));
    column->addWidget(m_presets);
    auto* load = button(QStringLiteral("Load Scenario"), QStringLiteral("btnLoad"), panel);
    auto* save = button(QStringLiteral("Save Scenario"), QStringLiteral("btnSave"), panel);
    column->addWidget(load);
    column->addWidget(save);
    auto* days = new QHBoxLayout;
    days->addWidget(new QLabel(QStringLiteral("No. days to run"), panel));
    // The day count lives outside InputPages; field() routes Input::edtMaxDays to this edit.
    m_dayCount = new QLineEdit(QStringLiteral("200"), panel);
    m_dayCount->setObjectName(QStringLiteral("edtMaxDays"));
    m_dayCount->setMaximumWidth(60);
    m_dayCount->setToolTip(QStringLiteral("Unit: days"));
    days->addWidget(m_dayCount);
    column->addLayout(days);
    auto* run = button(QStringLiteral("Run Scenario"), QStringLiteral("btnPredict"), panel);
    auto* exportRun = button(QStringLiteral("Export to Excel"), QStringLiteral("btnExport"), panel);
    auto* print = button(QStringLiteral("Print Screen"), QStringLiteral("BtnPrint"), panel);
    auto* pin = button(QStringLiteral("Pin"), QStringLiteral("btnPin"), panel);
    pin->setToolTip(QStringLiteral("Keep this run on the chart and in the comparison beside later runs"));
    auto* report = button(QStringLiteral("Save report..."), QStringLiteral("btnReport"), panel);
    report->setToolTip(QStringLiteral("Write the inputs, chart, summary and daily table as a PDF report"));
    for (QPushButton* b : {run, exportRun, print, pin, report}) column->addWidget(b);
    column->addStretch(1);
    top->addLayout(column);

    // The output panel: summary memo and chart options.
    auto* output = new QVBoxLayout;
    output->addWidget(new QLabel(QStringLiteral("Output data:"), panel));
    m_summary = new QPlainTextEdit(panel);
    m_summary->setObjectName(QStringLiteral("Memo1"));
    m_summary->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_summary->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    output->addWidget(m_summary, 1);
    // Two rows of two, so that the window fits a screen 1366 pixels wide with every caption whole.
    auto* boxes = new QGridLayout;
    boxes->addWidget(m_showDate = checkBox(QStringLiteral("Show date"), QStringLiteral("chbxShowDate"), true, panel),
                     0, 0);
    boxes->addWidget(m_showActuals =
                         checkBox(QStringLiteral("Show actuals"), QStringLiteral("chbxShowActuals"), true, panel),
                     0, 1);
    m_showActuals->setToolTip(QStringLiteral("display actual data points on chart"));
    boxes->addWidget(m_logScale = checkBox(QStringLiteral("Log scale"), QStringLiteral("chbxLogScale"), false, panel),
                     1, 0);
    boxes->addWidget(m_geometricMeans = checkBox(QStringLiteral("Geometric 7Day means"),
                                                 QStringLiteral("chbxGeomMean"), false, panel),
                     1, 1);
    boxes->addWidget(m_showEvents = checkBox(QStringLiteral("Show events"), QStringLiteral("chbxShowEvents"), false,
                                             panel),
                     1, 2);
    m_showEvents->setToolTip(QStringLiteral(
        "Mark where each phase starts and each trigger fired, and shade the days over the tracing and bed capacity"));
    boxes->setColumnStretch(2, 1);
    output->addLayout(boxes);
    auto* chartParameters = new QGroupBox(QStringLiteral("Chart parameter"), panel);
    chartParameters->setObjectName(QStringLiteral("rdgpChartParam"));
    auto* radios = new QGridLayout(chartParameters);
    m_chartParameters = new QButtonGroup(this);
    const QStringList items = chartParameterItems();
    for (int i = 0; i < items.size(); ++i) {
        auto* radio = new QRadioButton(items[i], chartParameters);
        m_chartParameters->addButton(radio, i);
        // Three radio buttons per row. The button id is the item's position in
        // chartParameterItems, so item 4 sits at row 1, column 1, and checkedId returns 4 for it.
        radios->addWidget(radio, i / 3, i % 3);
    }
    // Item 0 is checked from the start, so checkedId names a valid item before any click.
    m_chartParameters->button(0)->setChecked(true);
    output->addWidget(chartParameters);
    top->addLayout(output, 2);

    // The inputs above the chart, the border between them the user's to move.
    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->setObjectName(QStringLiteral("predictSplitter"));
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(panel);
    m_chart = new PredictionChart(splitter);
    m_chart->setObjectName(QStringLiteral("DBChart1"));
    m_chart->setMinimumHeight(220);
    m_chart->setTable(&m_workspace.predictData());
    // "Save image as..." from the chart's context menu.
    auto* saveImage = new QAction(QStringLiteral("Save image as..."), m_chart);
    saveImage->setObjectName(QStringLiteral("actSavePredictChart"));
    m_chart->addAction(saveImage);
    m_chart->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(saveImage, &QAction::triggered, this, [this] {
        guarded([this] { saveChartImage(*m_chart, m_dialogs, window(), QStringLiteral("MorvaneChart.png")); });
    });
    // FitBandControl gets the scenario and the chosen chart item through these callbacks, which
    // read the document and button group at each call.
    m_fitBand = new FitBandControl(
        m_workspace, *m_chart, [this] { return m_document.scenario(); },
        [this] { return m_chartParameters->checkedId(); }, panel);
    // The fit band takes cell 0,2 of the check box grid. The stretch moves from column 2 to column
    // 3 so that the band keeps its own width.
    boxes->addWidget(m_fitBand, 0, 2);
    boxes->setColumnStretch(2, 0);
    boxes->setColumnStretch(3, 1);
    splitter->addWidget(m_chart);
    m_comparison = new ComparisonPanel(m_workspace, m_dialogs, splitter);
    splitter->addWidget(m_comparison);
    // Only the chart grows when the splitter is resized; the panel and the comparison keep their
    // sizes.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setStretchFactor(2, 0);
    const int panelHeight = panel->minimumSizeHint().height();
    // The chart starts at four times the panel's least height and the comparison at zero. A 200
    // pixel panel gives sizes 200, 800 and 0.
    splitter->setSizes({panelHeight, 4 * panelHeight, 0});
    // The comparison takes room only while runs are pinned, as much as its rows need (up to six)
    // and the chart can give; the chart gives up some of its least height to it, so that the page
    // still fits a small screen.
    m_comparison->setVisible(false);
    connect(&m_workspace, &Workspace::pinsChanged, this, [this, splitter] {
        const bool pinned = !m_workspace.pins().empty();
        m_chart->setMinimumHeight(pinned ? 160 : 220);
        m_comparison->setVisible(pinned);
        if (!pinned) return;
        QList<int> sizes = splitter->sizes();
        // Asks for room for the pinned runs plus one row, at most six. Three pins ask
        // heightFor(4); eight pins ask heightFor(6).
        const int wanted = m_comparison->heightFor(std::min<int>(static_cast<int>(m_workspace.pins().size()) + 1, 6));
        // The growth is what the comparison lacks, taken from the chart only down to 220. With
        // sizes 200, 500, 0 and wanted 150, grow = min(150, 280) = 150, leaving 200, 350, 150.
        const int grow = std::min(wanted - sizes[2], std::max(0, sizes[1] - 220));
        // A comparison already as tall as wanted gives zero or a negative grow, and the sizes are
        // left alone.
        if (grow > 0) {
            sizes[1] -= grow;
            sizes[2] += grow;
            splitter->setSizes(sizes);
        }
    });
    layout->addWidget(splitter, 1);

    // The widgets show the document, and each edit of them goes into it; the document's changes
    // come back only to widgets that do not show them yet.
    showScenario();
    // Every input's text change, including the day count through field(), is written straight into
    // the document.
    for (int i = 0; i < kInputCount; ++i) {
        const auto input = static_cast<Input>(i);
        connect(field(input), &QLineEdit::textChanged, this,
                [this, input](const QString& text) { m_document.setInput(input, text.toStdString()); });
    }
    connect(m_inputs->startDatePicker(), &QDateEdit::dateChanged, this,
            [this](const QDate& date) { m_document.setStartDate(toDate(date)); });
    connect(m_presets, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_document.setPresetIndex(index); });
    connect(m_showDate, &QCheckBox::toggled, this, [this](bool on) { m_document.setShowDate(on); });
    // The geometric-mean option reruns the scenario at once, while the other chart check boxes
    // only redraw.
    connect(m_geometricMeans, &QCheckBox::toggled, this, [this](bool on) {
        m_document.setGeometricMean(on);
        btnPredictClick();
    });
    connect(&m_document, &ScenarioDocument::inputChanged, this, &PredictPage::showInput);
    connect(&m_document, &ScenarioDocument::startDateChanged, this, &PredictPage::dtPickerStartChange);
    connect(&m_document, &ScenarioDocument::optionsChanged, this, &PredictPage::showOptions);
    connect(&m_document, &ScenarioDocument::scenarioReplaced, this, [this] {
        showScenario();
        refreshDayCaptions();
    });
    connect(&m_document, &ScenarioDocument::summaryChanged, this, &PredictPage::showSummary);
    connect(&m_document, &ScenarioDocument::predictionReady, this, &PredictPage::showPrediction);

    connect(run, &QPushButton::clicked, this, &PredictPage::btnPredictClick);
    // These options only change how the current result is drawn, so they redraw without a run.
    for (QCheckBox* box : {m_showDate, m_showActuals, m_logScale})
        connect(box, &QCheckBox::toggled, this, &PredictPage::rdgpChartParamClick);
    connect(m_chartParameters, &QButtonGroup::idClicked, this, &PredictPage::rdgpChartParamClick);
    // Only the user's choice applies a preset; setting the index from code does not.
    connect(m_presets, &QComboBox::activated, this, &PredictPage::cmbScenarioChange);
    connect(save, &QPushButton::clicked, this, &PredictPage::btnSaveClick);
    connect(load, &QPushButton::clicked, this, &PredictPage::btnLoadClick);
    connect(print, &QPushButton::clicked, this, &PredictPage::BtnPrintClick);
    connect(exportRun, &QPushButton::clicked, this, &PredictPage::btnExportClick);
    connect(pin, &QPushButton::clicked, this, &PredictPage::btnPinClick);
    connect(report, &QPushButton::clicked, this, &PredictPage::btnReportClick);
    connect(m_showEvents, &QCheckBox::toggled, this, &PredictPage::rdgpChartParamClick);
    connect(&m_workspace, &Workspace::pinsChanged, this, &PredictPage::showPins);
    // After each run the chart gets the run's events, and the phase day captions get the run's
    // labels.
    connect(&m_workspace, &Workspace::runChanged, this,
            [this] { m_chart->setEvents(m_workspace.lastEvents()); });
    connect(&m_workspace, &Workspace::runChanged, this, &PredictPage::showRunCaptions);
    // Leaving one of kCheckedFields reaches eventFilter below, which queues its check.
    for (Input input : kCheckedFields) field(input)->installEventFilter(this);
}

// Returns runGuarded's result. btnPredictClick uses a false result to learn that the run stopped.
bool PredictPage::guarded(const std::function<void()>& handler) {
    return runGuarded(m_dialogs, window(), handler);
}

QLineEdit* PredictPage::field(Input input) const {
    return input == Input::edtMaxDays ? m_dayCount : m_inputs->field(input);
}

bool PredictPage::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent*>(e)->reason();
        // A message box or a popup taking the focus is not the user leaving the field.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            // The field is found by its object name; an object whose name inputByName does not
            // know is ignored.
            if (auto input = inputByName(watched->objectName().toStdString())) {
                const Input leftField = *input;
                // Queued, so the check runs from the event loop after the focus has moved, not
                // inside the filter.
                QMetaObject::invokeMethod(
                    this, [this, leftField] { inputExit(leftField); }, Qt::QueuedConnection);
            }
        }
    }
    // The event is never consumed, so the field still loses focus as usual.
    return QWidget::eventFilter(watched, e);
}

// --- the inputs ---

void PredictPage::showInput(Input input) {
    QLineEdit* edit = field(input);
    const QString text = QString::fromStdString(m_document.input(input));
    // Unchanged text is left alone. This stops a field's own edit, returning through inputChanged,
    // from resetting that field while the user types.
    if (edit->text() == text) return;
    // Blocking textChanged keeps setText from writing the same text back into the document.
    const QSignalBlocker block(edit);
    edit->setText(text);
    // A day set from code (a result row applied) shows its date as one typed in does.
    if (std::find(std::begin(kDayFields), std::end(kDayFields), input) != std::end(kDayFields)) {
        // A day the checks reject gets an empty caption here instead of a message.
        try {
            refreshDayCaption(input);
        } catch (const Error&) {
            m_inputs->dayCaption(input)->clear();
        }
    }
}

void PredictPage::showStartDate() {
    // A date set from code does not fire the picker's change handler.
    QDateEdit* picker = m_inputs->startDatePicker();
    const QSignalBlocker block(picker);
    picker->setDate(toQDate(m_document.scenario().startDate));
}

void PredictPage::showOptions() {
    const Scenario& s = m_document.scenario();
    {
        const QSignalBlocker block(m_geometricMeans);
        m_geometricMeans->setChecked(s.geometricMean);
    }
    // Set only when it differs, and under a blocker, so currentIndexChanged does not write the
    // index back into the document.
    if (m_presets->currentIndex() != s.presetIndex) {
        const QSignalBlocker block(m_presets);
        m_presets->setCurrentIndex(s.presetIndex);
    }
    m_showDate->setChecked(s.showDate);  // redraws with the new axis when it changes
}

// Refills every input, the start date and the options from the document. It runs at construction
// and on each scenarioReplaced.
void PredictPage::showScenario() {
    for (int i = 0; i < kInputCount; ++i) showInput(static_cast<Input>(i));
    showStartDate();
    showOptions();
}

// Types text into a field as a user would. For a checked field, the TabFocusReason FocusOut passes
// the eventFilter test, and processEvents runs the queued inputExit before this returns.
void PredictPage::enterInput(Input input, const QString& text) {
    QLineEdit* edit = field(input);
    edit->setText(text);
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(edit, &out);
    QCoreApplication::processEvents();
}

// Returns empty text when InputPages has no caption label for the field.
QString PredictPage::dayCaption(Input dayField) const {
    const QLabel* label = m_inputs->dayCaption(dayField);
    return label ? label->text() : QString();
}

QString PredictPage::currentInputTab() const { return m_inputs->tabText(m_inputs->currentIndex()); }

void PredictPage::choosePreset(int index) {
    m_presets->setCurrentIndex(index);
    // Setting the index alone does not apply a preset, so activated is emitted by hand to run
    // cmbScenarioChange as a user choice would.
    emit m_presets->activated(index);
}

// --- the output ---

QString PredictPage::summary() const { return m_summary->toPlainText(); }

void PredictPage::chooseChartParameter(int item) {
    // click() makes the group emit idClicked, so the chart redraws as after a user click. An
    // unknown item does nothing.
    if (auto* b = m_chartParameters->button(item)) b->click();
}

QString PredictPage::inputLabel(Input input) const {
    // The day count has no caption on InputPages, so its label is given here to match the label
    // beside the field.
    if (input == Input::edtMaxDays) return QStringLiteral("No. days to run");
    return m_inputs->caption(input);
}

void PredictPage::showPins() {
    std::vector<ChartPin> pins;
    for (const PinnedRun& pin : m_workspace.pins())
        if (pin.shown) pins.push_back({pin.name, pin.colour, pin.result.rows});
    m_chart->setPins(std::move(pins));
}

void PredictPage::btnPinClick() {
    guarded([this] {
        // A second pin of the same scenario gets a number, so that the legend tells them apart.
        const QString& scenarioName = m_document.name();
        QString name = scenarioName.isEmpty() ? QStringLiteral("Run") : scenarioName;
        const auto taken = [this](const QString& n) {
            for (const PinnedRun& p : m_workspace.pins())
                if (p.name == n) return true;
            return false;
        };
        // With "Wave" already pinned as "Wave" and "Wave (2)", the loop tries "Wave (2)" and
        // settles on "Wave (3)".
        for (int k = 2; taken(name); ++k) name = QStringLiteral("%1 (%2)").arg(scenarioName).arg(k);
        m_workspace.pin(name);
    });
}

// --- handlers ---

void PredictPage::btnPredictClick() {
    // A RunFailure names the input that stopped the run. It is recorded here and rethrown so that
    // guarded still shows the message.
    std::optional<Input> failed;
    const bool ran = guarded([&] {
        try {
            m_document.run(fullRunRequest(m_document, m_dialogs, window()));
        } catch (const RunFailure& e) {
            failed = e.input();
            throw;
        }
    });
    // After the message, the field whose text stopped the run is where the user fixes it.
    if (!ran && failed) focusInput(*failed);
}

void PredictPage::focusInput(Input input) {
    // The input's tab is brought forward first so the field is visible when it takes the focus;
    // selecting its text lets the user type over it.
    m_inputs->showTabOf(input);
    QLineEdit* edit = field(input);
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
}

void PredictPage::showSummary() {
    m_summary->setPlainText(m_document.summary().join(u'\n'));
    // The memo is scrolled back to the first line after each new summary.
    m_summary->moveCursor(QTextCursor::Start);
    m_summary->ensureCursorVisible();
}

void PredictPage::showPrediction() {
    // The result table is moved to its first row before the chart is drawn.
    m_workspace.predictData().first();
    ShowPredictChart();
}

void PredictPage::showRunCaptions() {
    const RunResult& run = m_workspace.lastRun();
    // Run labels replace only the phase 2 to 4 captions (kDayFields 1 to 3). The phase 1 and
    // aged-care captions, and any phase without a label, keep what the day checks set.
    for (int k = 0; k < 3; ++k)
        if (run.phaseLabels[k]) m_inputs->dayCaption(kDayFields[k + 1])->setText(qs(*run.phaseLabels[k]));
}

void PredictPage::rdgpChartParamClick() {
    guarded([this] { ShowPredictChart(); });
}

ChartSettings PredictPage::chartSettings() const {
    ChartSettings settings;
    settings.item = m_chartParameters->checkedId();
    // The item and the check boxes come from the widgets at the time of the call; the preset index
    // and asymptomatic text come from the document.
    settings.showDate = m_showDate->isChecked();
    settings.showActuals = m_showActuals->isChecked();
    settings.logScale = m_logScale->isChecked();
    settings.presetIndex = m_document.scenario().presetIndex;
    settings.asymptomaticText = QString::fromStdString(m_document.input(Input::edtAsymptomatic));
    settings.showEvents = m_showEvents->isChecked();
    return settings;
}

void PredictPage::ShowPredictChart() {
    m_chart->ShowPredictChart(chartSettings());
    // The fit band is refreshed after every chart redraw.
    m_fitBand->refresh();
}

void PredictPage::cmbScenarioChange() {
    guarded([this] {
        const int index = m_presets->currentIndex();
        // Index 0 applies nothing and does not run.
        if (index <= 0) return;
        // The preset is applied over a copy of the current scenario. replace then signals
        // scenarioReplaced, which refills every widget and day caption.
        Scenario s = m_document.scenario();
        applyPreset(index, s, m_workspace.format());
        m_document.replace(s, m_presets->currentText());
        m_showActuals->setChecked(true);  // redraws when it was unchecked
        // The scenario with the preset applied is run at once.
        m_document.run(fullRunRequest(m_document, m_dialogs, window()));
    });
}

void PredictPage::refreshDayCaption(Input dayField) {
    // checkDayField throws an Error for a day it rejects; each caller decides whether to show it
    // or clear the caption.
    const std::string caption = checkDayField(dayField, m_document.scenario(), m_workspace.format());
    m_inputs->dayCaption(dayField)->setText(qs(caption));
}

void PredictPage::refreshDayCaptions() {
    // A day the run would refuse shows no date (the run says why).
    for (Input dayField : kDayFields) {
        try {
            refreshDayCaption(dayField);
        } catch (const Error&) {
            m_inputs->dayCaption(dayField)->clear();
        }
    }
}

void PredictPage::dtPickerStartChange() {
    showStartDate();
    guarded([this] {
        // Every day caption is redone for the new start date. The first rejected day stops the
        // loop with a message, and the later captions keep their old text.
        for (Input dayField : kDayFields) refreshDayCaption(dayField);
    });
}

void PredictPage::inputExit(Input leftField) {
    guarded([this, leftField] {
        // A day field gets its date caption; any other field goes to checkInputOnLeave, and
        // guarded shows the Error either throws.
        if (isDayField(leftField))
            refreshDayCaption(leftField);
        else
            checkInputOnLeave(leftField, m_document.scenario(), m_workspace.format());
    });
}

void PredictPage::btnSaveClick() {
    guarded([this] {
        FileDialogOptions options;
        options.title = kScenarioDialogTitle;
        options.initialName = QStringLiteral("QuillonMorvaneScenario1.qmv");
        options.filter = kScenarioFilter;
        options.defaultSuffix = QStringLiteral("qmv");
        const auto path = m_dialogs.saveFile(window(), options);
        if (!path) return;
        // Writes the document's scenario in the workspace's regional format; a cancelled dialog
        // writes nothing.
        saveScenarioFile(localPath(*path), m_document.scenario(), m_workspace.format());
    });
}

void PredictPage::btnLoadClick() {
    guarded([this] {
        FileDialogOptions options;
        options.title = kScenarioDialogTitle;
        options.initialName = QStringLiteral("QuillonMorvaneScenario1.ini");
        options.filter = kScenarioFilter;
        const auto path = m_dialogs.openFile(window(), options);
        if (!path) return;
        // The file is read into a copy of the current scenario, so the document changes only when
        // loading returns without an Error. The scenario is named after the file's complete base
        // name, so "spring.v2.qmv" gives "spring.v2".
        Scenario s = m_document.scenario();
        loadScenarioFile(localPath(*path), s, m_workspace.format(), currentYear());
        // The date captions follow the loaded start date and days, the chart a changed "Show date".
        m_document.replace(s, QFileInfo(*path).completeBaseName());
    });
}

void PredictPage::BtnPrintClick() {
    guarded([this] {
        QPrinter printer;
        if (!m_dialogs.setUpPrinter(window(), printer)) return;
        // The colour question is asked only after a printer has been set up, so a cancelled setup
        // asks nothing.
        const bool light = m_dialogs.askYesNo(
            window(), kAppTitle,
            QStringLiteral("Print in light colours, for paper?\n(No prints the window as it looks on screen.)"));
        const QPixmap image = light ? lightWindowPicture() : window()->grab();
        QPainter painter;
        if (!painter.begin(&printer)) throw Error("Printer selected is not valid");
        const QRect page = painter.viewport();
        // Fits the picture to the page, keeping its proportions; viewport and window then map
        // image pixels onto that rectangle. A 1200 by 800 picture on a 4800 by 6000 page prints at
        // 4800 by 3200, at the top left.
        const QSize size = image.size().scaled(page.size(), Qt::KeepAspectRatio);
        painter.setViewport(page.x(), page.y(), size.width(), size.height());
        painter.setWindow(image.rect());
        painter.drawPixmap(0, 0, image);
        painter.end();
    });
}

QPixmap PredictPage::lightWindowPicture() {
    // The window in the light look for the moment of the picture; the chart is drawn for paper
    // over its place.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    const PrintStyle light(*app);
    QPixmap picture = window()->grab();
    // A copy of the chart in the print look is drawn over the chart's place. The painter moves to
    // the chart's offset in the window, clips to the chart's rectangle and whitens it, then
    // renders the copy at the chart's size.
    const std::unique_ptr<PredictionChart> paper = m_chart->copy(ChartLook::Print);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(m_chart->mapTo(window(), QPoint(0, 0)));
    painter.setClipRect(QRect(QPoint(0, 0), m_chart->size()));
    painter.fillRect(QRect(QPoint(0, 0), m_chart->size()), Qt::white);
    renderChart(*paper, painter, m_chart->size());
    painter.end();
    return picture;
}

void PredictPage::btnReportClick() {
    guarded([this] {
        FileDialogOptions options;
        options.title = QStringLiteral("Save report");
        options.initialName = QStringLiteral("MorvaneReport.pdf");
        options.filter = QStringLiteral("PDF document|*.pdf");
        options.defaultSuffix = QStringLiteral("pdf");
        const auto path = m_dialogs.saveFile(window(), options);
        if (!path) return;
        // A cancelled dialog writes no report.
        writeReport(report(), m_workspace.format(), *path);
    });
}

Report PredictPage::report() const {
    Report r;
    r.scenarioName = m_document.name();
    r.startDate = toQDate(m_document.scenario().startDate);
    r.made = QDateTime::currentDateTime();
    r.inputs = reportInputs(m_document.scenario());
    r.chart = reportChart(*m_chart);
    r.chartTitle = m_chart->chartTitle();
    // The summary is taken from the memo's text, one line per entry.
    r.summary = summary().split(u'\n');
    const FitStatistics& fit = m_workspace.fitStatistics();
    r.fit = ReportFit{fit.maxPCVariance7DNewCases, fit.sumPCVariance7DNewCases, fit.avgPCVariance7DNewCases,
                      fit.numberVariances};
    // Comparison rows appear only while runs are pinned: one per pinned run, then the current
    // run's if there is one.
    if (!m_workspace.pins().empty()) {
        for (const PinnedRun& pin : m_workspace.pins()) r.comparison.push_back({pin.name.toStdString(), pin.comparison});
        if (const auto& current = m_workspace.lastComparison()) r.comparison.push_back({"Current run", *current});
    }
    // The report points at the workspace's result table, so the table must still exist when the
    // report is written.
    r.daily = &m_workspace.predictData();
    return r;
}

void PredictPage::btnExportClick() {
    // Exports the workspace's prediction table through ExportToSpreadsheet, with any Error shown
    // by guarded.
    guarded([this] { ExportToSpreadsheet(m_workspace.predictData(), m_dialogs, window()); });
}

}  // namespace morvane
