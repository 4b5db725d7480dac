/*
 * Builds and runs the fine-tune page, where reported data is fitted by searching model inputs over
 * ranges. The upper grid edits the workspace's actuals table through a small navigator, a CSV load
 * and clipboard paste, and ranges() reads the range edits below it. Run Iterations and Optimise
 * plan a search, hand it to the workspace and lock the page through startJob. The workspace's
 * progress and finished signals then drive showProgress and finishSearch, which unlock the page,
 * write notes on the result and put the last evaluated inputs back into the document. The results
 * grid and the fit landscape follow the models table's cursor, and Run Model Scenario copies the
 * current result row's input fields into the scenario and runs it.
 */
#include "fine_tune_page.h"

#include "core/convert.h"
#include "core/error.h"
#include "core/parallel.h"
#include "core/table.h"
#include "global/fit_target.h"
#include "scenarios/actuals.h"
#include "tuning/fit_band.h"
#include "dialogs.h"
#include "best_fit_panel.h"
#include "error_box.h"
#include "fit_landscape.h"
#include "scenario_document.h"
#include "spreadsheet_export.h"
#include "table_model.h"
#include "workspace.h"

#include <QApplication>
#include <QCheckBox>
#include <QSpinBox>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QShortcut>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <thread>

namespace morvane {

namespace {

// The object names given to the start, end and divisor edits of one searched range.
struct RangeEdits {
    const char* start;
    const char* end;
    const char* divisor;  // nullptr: no divisor
};

// The edit names of each range, in the order of RangeParam.
constexpr RangeEdits kRangeEdits[kRangeCount] = {
    {"edtR0s", "edtR0e", "edtR0f"},                 // R0
    {"edtR1s", "edtR1e", "edtR1f"},                 // R1
    {"edtD1s", "edtD1e", nullptr},                  // Day1
    {"edtR2s", "edtR2e", "edtR2f"},                 // R2
    {"edtD2s", "edtd2e", nullptr},                  // Day2
    {"edtincubS", "edtincube", "edtincubf"},        // Incub
    {"edtInfects", "edtInfecte", "edtInfectf"},     // Infect
    {"edtAsymps", "edtAsympe", "edtAsympf"},        // UnknProp
    {"edtUnkMults", "edtUnkMulte", "edtUnkMultf"},  // UnknMult
    {"edtUnkInits", "edtUnkInite", nullptr},        // UnknInit
};

// One part of a range: a narrow edit holding its default text, under the given object name.
QLineEdit* rangeEdit(const char* name, const std::string& text, QWidget* parent) {
    auto* edit = new QLineEdit(QString::fromStdString(text), parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setMaximumWidth(70);
    return edit;
}

// The view becomes the model's parent, so the model is destroyed with the grid. Rows are selected
// whole and one at a time, and the row height follows the font.
QTableView* grid(const char* name, TableModel* model, QWidget* parent) {
    auto* view = new QTableView(parent);
    view->setObjectName(QString::fromLatin1(name));
    view->setModel(model);
    model->setParent(view);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
    view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return view;
}

}  // namespace

// The connections at the end use buttons created in buildRanges, so they must come after the range
// panel is added.
FineTunePage::FineTunePage(Workspace& workspace, Dialogs& dialogs, QWidget* parent)
    : QWidget(parent),
      m_workspace(workspace),
      m_document(workspace.document()),
      m_dialogs(dialogs),
      m_actuals(workspace.actuals()),
      m_models(workspace.models()) {
    setObjectName(QStringLiteral("tbshtBestFit"));
    auto* layout = new QVBoxLayout(this);
    const RegionalFormat& fmt = workspace.format();

    // Top panel: clearing, the navigator and the instructions.
    auto* top = new QHBoxLayout;
    auto* emptyData = new QPushButton(QStringLiteral("Clear Data"), this);
    emptyData->setObjectName(QStringLiteral("btnEmptyData"));
    top->addWidget(emptyData);
    top->addWidget(buildNavigator());
    auto* loadActuals = new QPushButton(QStringLiteral("Load..."), this);
    loadActuals->setObjectName(QStringLiteral("btnLoadActuals"));
    loadActuals->setToolTip(QStringLiteral("Replaces the reported data with a CSV file "
                                           "\"DayNo,NewCases7DAvg\""));
    auto* pasteActuals = new QPushButton(QStringLiteral("Paste"), this);
    pasteActuals->setObjectName(QStringLiteral("btnPasteActuals"));
    pasteActuals->setToolTip(QStringLiteral("Adds the rows of two columns copied from a spreadsheet: "
                                            "day number and 7-day mean (Ctrl+V in the grid)"));
    top->addWidget(loadActuals);
    top->addWidget(pasteActuals);
    auto* instructions = new QLabel(
        QStringLiteral("Manually enter actual data points in top table then set ranges for each value to iterate "
                       "through then press Run Iterations - lower table will display best fit criteria at the top "
                       "of the table as determined by the variance columns"),
        this);
    instructions->setWordWrap(true);
    top->addWidget(instructions, 1);
    layout->addLayout(top);
    m_targetStart = new QLabel(this);
    m_targetStart->setObjectName(QStringLiteral("lblTargetStart"));
    m_targetStart->setWordWrap(true);
    m_targetStart->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_targetStart->hide();  // until a region's target is used
    layout->addWidget(m_targetStart);

    // The actuals grid edits its table in place. A failed edit comes back as a message and is
    // raised as an Error inside guarded, so it shows in the usual error box.
    m_actualsModel = new TableModel(m_actuals, fmt);
    m_actualsModel->setEditable(true);
    m_actualsGrid = grid("wwDBGrid1", m_actualsModel, this);
    m_actualsGrid->setMaximumHeight(170);
    connect(m_actualsModel, &TableModel::editFailed, this,
            [this](const QString& message) { guarded([&] { throw Error(message.toStdString()); }); });
    followTableCursor(*m_actualsGrid, *m_actualsModel);
    m_actualsGrid->resizeColumnsToContents();  // the titles whole
    // Because of the widget context, Ctrl+V pastes only while the actuals grid has focus.
    auto* paste = new QShortcut(QKeySequence::Paste, m_actualsGrid);
    paste->setContext(Qt::WidgetShortcut);
    connect(paste, &QShortcut::activated, this, &FineTunePage::pasteActuals);
    // Moving the grid's selection moves the table's cursor, so the table's current row is the one
    // chosen on screen; a closed table is left alone.
    connect(m_actualsGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid() && m_actuals.isOpen()) m_actuals.moveTo(current.row());
            });
    auto* actualsRow = new QHBoxLayout;
    actualsRow->addWidget(m_actualsGrid, 1);
    // The panel gets a function rather than a scenario, so it reads the document's scenario as it
    // is whenever it asks.
    m_bestFit = new BestFitPanel(
        m_models, m_actuals, [this] { return m_document.scenario(); }, fmt, this);
    actualsRow->addWidget(m_bestFit, 2);
    layout->addLayout(actualsRow);

    layout->addWidget(buildRanges());

    m_modelsModel = new TableModel(m_models, fmt);
    m_modelsGrid = grid("wwDBGrid2", m_modelsModel, this);
    m_modelsGrid->horizontalHeader()->setSectionsClickable(true);
    followTableCursor(*m_modelsGrid, *m_modelsModel);
    showTableOrder(*m_modelsGrid, *m_modelsModel);
    // Each column as wide as its field's display width (10 characters).
    auto sizeModelColumns = [this] {
        // Example: a field 10 characters wide with an average character width of 7 gives 82
        // pixels. The widths are set again on every model reset.
        const int charWidth = m_modelsGrid->fontMetrics().averageCharWidth();
        for (int c = 0; c < m_modelsModel->columnCount(); ++c)
            m_modelsGrid->setColumnWidth(c, m_modelsModel->columnWidthChars(c) * charWidth + 12);
    };
    connect(m_modelsModel, &QAbstractItemModel::modelReset, this, sizeModelColumns);
    sizeModelColumns();
    // A click on a column title orders the results by that column's field; a column with no field
    // (negative index) does nothing.
    connect(m_modelsGrid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        const int field = m_modelsModel->fieldOfColumn(column);
        if (field >= 0) wwDBGrid2TitleButtonClick(QString::fromStdString(m_models.field(field).name));
    });
    connect(m_modelsGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // Unlike the actuals grid, the row is also checked against the table's row count
                // before the cursor moves.
                if (current.isValid() && m_models.isOpen() && current.row() < m_models.rowCount())
                    m_models.moveTo(current.row());
            });
    auto* results = new QHBoxLayout;
    results->addWidget(m_modelsGrid, 3);
    m_landscape = new FitLandscape(m_models, fmt, this);
    // A point chosen in the landscape selects its row in the grid, whose currentRowChanged handler
    // moves the table; the grid then scrolls to the table's cursor.
    connect(m_landscape, &FitLandscape::rowChosen, this, [this](int position) {
        selectModelsRow(position);
        showModelsCursor();
    });
    results->addWidget(m_landscape, 2);
    layout->addLayout(results, 1);

    connect(emptyData, &QPushButton::clicked, this, &FineTunePage::btnEmptyDataClick);
    connect(loadActuals, &QPushButton::clicked, this, &FineTunePage::btnLoadActualsClick);
    connect(pasteActuals, &QPushButton::clicked, this, &FineTunePage::pasteActuals);
    connect(m_exportModels, &QPushButton::clicked, this, &FineTunePage::btnExportsModelsClick);
    connect(m_saveModelsAs, &QPushButton::clicked, this, &FineTunePage::btnSaveModelsAsClick);
    connect(m_runIterations, &QPushButton::clicked, this, &FineTunePage::btnRunIterationsClick);
    connect(m_optimise, &QPushButton::clicked, this, &FineTunePage::btnOptimiseClick);
    connect(m_cancelIterations, &QPushButton::clicked, this, &FineTunePage::btnCancelIterationsClick);
    connect(m_runModelScenario, &QPushButton::clicked, this, &FineTunePage::btnRunModelScenarioClick);
    // Progress and the end of a search arrive as workspace signals, so the page never waits on a
    // search itself.
    connect(&m_workspace, &Workspace::searchProgress, this, &FineTunePage::showProgress);
    connect(&m_workspace, &Workspace::searchFinished, this, &FineTunePage::finishSearch);
}

// Errors are shown over the top-level window; the result tells whether the handler finished.
bool FineTunePage::guarded(const std::function<void()>& handler) {
    return runGuarded(m_dialogs, window(), handler);
}

QWidget* FineTunePage::buildNavigator() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("DBNavigator1"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    // Each action word gives the button both its object name ("nav_first") and its tooltip with a
    // capital first letter ("First").
    const std::pair<QString, QString> buttons[] = {
        {"first", "|<"}, {"prior", "<"},  {"next", ">"},   {"last", ">|"},    {"insert", "+"},
        {"delete", "-"}, {"edit", "Edit"}, {"post", "Post"}, {"cancel", "Cancel"}, {"refresh", "Refresh"}};
    for (const auto& [action, caption] : buttons) {
        auto* b = new QPushButton(caption, bar);
        b->setObjectName(QStringLiteral("nav_") + action);
        b->setToolTip(action.at(0).toUpper() + action.mid(1));
        // action is copied into the lambda, because the loop's binding does not outlive the loop.
        connect(b, &QPushButton::clicked, this, [this, action = action] { navigate(action); });
        row->addWidget(b);
    }
    return bar;
}

void FineTunePage::navigate(const QString& action) {
    // Every button does nothing while the actuals table is closed. The open cell editor, if any,
    // is fetched before anything moves, for Post and Cancel.
    if (!m_actuals.isOpen()) return;
    QWidget* editor = m_actualsGrid->indexWidget(m_actualsGrid->currentIndex());
    if (action == "first") {
        m_actuals.first();
    } else if (action == "prior") {
        m_actuals.prior();
    } else if (action == "next") {
        m_actuals.next();
    } else if (action == "last") {
        m_actuals.last();
    } else if (action == "insert") {
        // A blank row (it sorts to the top until its day is typed in), its day cell open for typing.
        m_actuals.insert();
        // The blank row is posted at once, before anything is typed, then selected with its first
        // column opened. Cancel later removes it if both of its cells are still null.
        m_actuals.post();
        selectActualsRow(m_actuals.position());
        m_actualsGrid->setFocus(Qt::OtherFocusReason);
        m_actualsGrid->edit(m_actualsModel->index(m_actuals.position(), 0));
        return;
    } else if (action == "delete") {
        // Delete on an empty table does nothing.
        if (m_actuals.rowCount() > 0) m_actuals.deleteRow();
    } else if (action == "edit") {
        m_actualsGrid->setFocus(Qt::OtherFocusReason);
        m_actualsGrid->edit(m_actualsGrid->currentIndex());
        return;
    } else if (action == "post" || action == "cancel") {
        // Edits are stored as each cell is left: Post stores the open one, Cancel drops it.
        if (editor) {
            // A Return or Escape key event sent to the cell editor makes the grid commit or
            // discard the edit, as the real keys would.
            QKeyEvent key(QEvent::KeyPress, action == "post" ? Qt::Key_Return : Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(editor, &key);
        }
        // A row left blank (an insert nothing was typed into) goes again on Cancel.
        if (action == "cancel" && m_actuals.position() >= 0 && m_actuals.rowCount() > 0 &&
            std::holds_alternative<std::monostate>(m_actuals.value(0)) &&
            std::holds_alternative<std::monostate>(m_actuals.value(1)))
            m_actuals.deleteRow();
        return;
    } else if (action == "refresh") {
        // Refresh rebuilds the grid's layout from the table; the common tail then reselects the
        // current row.
        m_actualsModel->reloadLayout();
    }
    // After a move, the table's position is pushed back to the grid.
    selectActualsRow(m_actuals.position());
}

void FineTunePage::btnLoadActualsClick() {
    guarded([this] {
        FileDialogOptions options;
        options.title = QStringLiteral("Reported 7-day means");
        options.filter = QStringLiteral("CSV files|*.csv|All files|*.*");
        options.defaultSuffix = QStringLiteral("csv");
        const auto path = m_dialogs.openFile(window(), options);
        if (!path) return;
        // Read whole before anything changes: a file that fails leaves the rows as they were.
        Table loaded("cdsActualsLoaded");
        createActualsTable(loaded);
        // The path is encoded in the file system's encoding for the file reader.
        loadActualsCsv(QFile::encodeName(*path).toStdString(), loaded);
        // Only once the whole file has loaded do its rows replace the actuals.
        m_actuals.takeRowsFrom(loaded);
        // On the last day: the day count of a search is the day of the row in front.
        m_actuals.last();
    });
}

void FineTunePage::pasteActuals() {
    guarded([this] {
        // A closed table is opened before pasting, and the rows are read with the workspace's
        // regional format.
        const QString text = QGuiApplication::clipboard()->text();
        if (!m_actuals.isOpen()) m_actuals.open();
        const Table::ViewSuspension quiet(m_actuals);
        appendActualsText(text.toStdString(), m_workspace.format(), m_actuals);
    });
}

// A negative position (no current row) leaves the grid's selection unchanged.
void FineTunePage::selectActualsRow(int position) {
    if (position < 0) return;
    const QModelIndex index = m_actualsModel->index(position, 0);
    m_actualsGrid->setCurrentIndex(index);
    m_actualsGrid->scrollTo(index);
}

// Unlike selectActualsRow, this neither checks the position nor scrolls; the caller scrolls
// through showModelsCursor.
void FineTunePage::selectModelsRow(int position) {
    m_modelsGrid->setCurrentIndex(m_modelsModel->index(position, 0));
}

QString FineTunePage::timeText() const { return m_time->text(); }

QString FineTunePage::searchNotes() const {
    return m_searchNotes->text();
}

void FineTunePage::showModelsCursor() {
    // A closed models table counts as having no row, so nothing is selected.
    const int position = m_models.isOpen() ? m_models.position() : -1;
    if (position < 0) return;
    const QModelIndex index = m_modelsModel->index(position, 0);
    m_modelsGrid->setCurrentIndex(index);
    m_modelsGrid->scrollTo(index);
}

QWidget* FineTunePage::buildRanges() {
    auto* panel = new QWidget(this);
    auto* g = new QGridLayout(panel);
    // Each edit starts with the default text of its range.
    const SearchRanges defaults = SearchRanges::defaults();
    auto* note = new QLabel(QStringLiteral("Ranges must be integers, use divisor to reduce to decimals"), panel);
    g->addWidget(note, 0, 0, 1, 4);
    g->addWidget(new QLabel(QStringLiteral("Search range"), panel), 1, 1, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Divisor"), panel), 1, 3);
    g->addWidget(new QLabel(QStringLiteral("Search range"), panel), 1, 5, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Divisor"), panel), 1, 7);
    g->addWidget(new QLabel(QStringLiteral("Search range"), panel), 7, 1, 1, 2);
    int i = 0;
    // The panel's rows, top to bottom, in two columns of five.
    for (const SearchedInput& s : kSearchedInputs) {
        // Ten inputs fill rows 2 to 6 of two column groups, each four columns wide: input 0 goes
        // at row 2, column 0, and input 7 at row 4, column 4.
        const int row = 2 + i % 5, col = (i / 5) * 4;
        const RangeText& d = defaults[s.param];
        const RangeEdits& names = kRangeEdits[static_cast<int>(s.param)];
        // Per range: the start, end and divisor edits. A range without a divisor gets no third
        // edit, and ranges() reads that as empty text.
        auto& edits = m_edits[static_cast<int>(s.param)];
        g->addWidget(new QLabel(QString::fromLatin1(s.caption.data(), static_cast<qsizetype>(s.caption.size())),
                                panel),
                     row, col);
        g->addWidget(edits[0] = rangeEdit(names.start, d.start, panel), row, col + 1);
        g->addWidget(edits[1] = rangeEdit(names.end, d.end, panel), row, col + 2);
        if (s.hasDivisor) g->addWidget(edits[2] = rangeEdit(names.divisor, d.divisor, panel), row, col + 3);
        ++i;
    }
    m_searchNotes = new QLabel(panel);
    m_searchNotes->setObjectName(QStringLiteral("lblSearchNotes"));
    m_searchNotes->setWordWrap(true);
    m_searchNotes->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_searchNotes->setStyleSheet(QStringLiteral("color: #c05000"));
    g->addWidget(m_searchNotes, 9, 0, 1, 9);
    // A row nothing reads, kept hidden.
    auto* r3Label = new QLabel(QStringLiteral("R3 range:"), panel);
    auto* r3s = rangeEdit("edtR3s", "2", panel);
    auto* r3e = rangeEdit("edtR3e", "3", panel);
    g->addWidget(r3Label, 8, 0);
    g->addWidget(r3s, 8, 1);
    g->addWidget(r3e, 8, 2);
    for (QWidget* w : {static_cast<QWidget*>(r3Label), static_cast<QWidget*>(r3s), static_cast<QWidget*>(r3e)})
        w->hide();

    auto* controls = new QVBoxLayout;
    m_runIterations = new QPushButton(QStringLiteral("Run Iterations"), panel);
    m_runIterations->setObjectName(QStringLiteral("btnRunIterations"));
    m_optimise = new QPushButton(QStringLiteral("Optimise"), panel);
    m_optimise->setObjectName(QStringLiteral("btnOptimise"));
    m_optimise->setToolTip(QStringLiteral("Searches between the grid's points from the best results (or the "
                                          "current inputs), within the ranges"));
    // A search too large to keep whole keeps only its best rows.
    auto* keepBest = new QWidget(panel);
    auto* keepBestRow = new QHBoxLayout(keepBest);
    keepBestRow->setContentsMargins(0, 0, 0, 0);
    m_keepBest = new QCheckBox(QStringLiteral("Keep only the best"), keepBest);
    m_keepBest->setObjectName(QStringLiteral("chkKeepBest"));
    m_keepBest->setToolTip(QStringLiteral("Run Iterations keeps only this many best rows, for searches too "
                                          "large to keep whole"));
    m_keepBestCount = new QSpinBox(keepBest);
    m_keepBestCount->setObjectName(QStringLiteral("edtKeepBest"));
    // The count runs from 1 to 1000000, starts at 1000 and can be edited only while the check box
    // is ticked.
    m_keepBestCount->setRange(1, 1000000);
    m_keepBestCount->setValue(1000);
    m_keepBestCount->setEnabled(false);
    connect(m_keepBest, &QCheckBox::toggled, m_keepBestCount, &QWidget::setEnabled);
    keepBestRow->addWidget(m_keepBest);
    keepBestRow->addWidget(m_keepBestCount);
    m_time = new QLabel(QStringLiteral("Time taken"), panel);
    m_time->setObjectName(QStringLiteral("Label6"));
    m_exportModels = new QPushButton(QStringLiteral("Export to Excel"), panel);
    m_exportModels->setObjectName(QStringLiteral("btnExportsModels"));
    m_saveModelsAs = new QPushButton(QStringLiteral("Save as..."), panel);
    m_saveModelsAs->setObjectName(QStringLiteral("btnSaveModelsAs"));
    m_saveModelsAs->setToolTip(QStringLiteral("Save the results as an Excel workbook or a CSV file"));
    // Export, Save as and Run Model Scenario start disabled; finishSearch enables them once a
    // search has ended.
    m_saveModelsAs->setEnabled(false);
    m_runModelScenario = new QPushButton(QStringLiteral("Run Model Scenario"), panel);
    m_runModelScenario->setObjectName(QStringLiteral("btnRunModelScenario"));
    m_exportModels->setEnabled(false);
    m_runModelScenario->setEnabled(false);
    m_progress = new QProgressBar(panel);
    m_progress->setObjectName(QStringLiteral("progBar"));
    m_cancelIterations = new QPushButton(QStringLiteral("Cancel"), panel);
    m_cancelIterations->setObjectName(QStringLiteral("btnCancelIterations"));
    // The progress and Cancel keep their place while hidden, so that a late click on Cancel never
    // lands on a button that takes its place when the search ends.
    for (QWidget* w : {static_cast<QWidget*>(m_progress), static_cast<QWidget*>(m_cancelIterations)}) {
        QSizePolicy policy = w->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        w->setSizePolicy(policy);
        w->hide();
    }
    for (QWidget* w : {static_cast<QWidget*>(m_runIterations), keepBest, static_cast<QWidget*>(m_optimise),
                       static_cast<QWidget*>(m_time),
                       static_cast<QWidget*>(m_progress), static_cast<QWidget*>(m_cancelIterations),
                       static_cast<QWidget*>(m_exportModels), static_cast<QWidget*>(m_saveModelsAs),
                       static_cast<QWidget*>(m_runModelScenario)})
        controls->addWidget(w);
    controls->addStretch(1);
    // The controls column spans the grid's first nine rows at column 9, and column 8 takes the
    // spare width.
    g->addLayout(controls, 0, 9, 9, 1);
    g->setColumnStretch(8, 1);
    return panel;
}

// Gathers the text of each range's three edits into SearchRanges by RangeParam index; a range with
// no divisor edit gets empty divisor text. The texts are not checked here.
SearchRanges FineTunePage::ranges() const {
    SearchRanges r;
    for (int i = 0; i < kRangeCount; ++i) {
        for (int part = 0; part < 3; ++part) {
            QLineEdit* edit = m_edits[i][part];
            std::string text = edit ? edit->text().toStdString() : std::string();
            RangeText& t = r.ranges[i];
            (part == 0 ? t.start : part == 1 ? t.end : t.divisor) = std::move(text);
        }
    }
    return r;
}

// --- handlers ---

void FineTunePage::btnExportsModelsClick() {
    guarded([this] {
        // After the export the grid is put back on the table's cursor.
        ExportToSpreadsheet(m_models, m_dialogs, window());
        showModelsCursor();
    });
}

void FineTunePage::btnSaveModelsAsClick() {
    // The suggested file name is MorvaneModels.xlsx.
    guarded([this] { SaveTableAs(m_models, m_dialogs, window(), QStringLiteral("MorvaneModels.xlsx")); });
}

void FineTunePage::btnEmptyDataClick() {
    guarded([this] { m_actuals.emptyTable(); });
}

// True only when the whole target was applied; an error shows in the error box and gives false.
// Day 0 is worked out from the scenario before anything changes. Then the actuals are rewritten,
// the cursor goes to the last row so that a search fits all of it, and the scenario is started at
// the region.
bool FineTunePage::useFitTarget(const FitTarget& target) {
    return guarded([&] {
        const RegionalFormat& fmt = m_workspace.format();
        // Day 0 by the periods of the scenario being edited; a scenario that can give none changes nothing.
        const RegionDayZero dayZero = regionDayZero(target, m_document.scenario(), fmt);
        writeFitTarget(target, m_actuals);
        m_actuals.last();  // the whole target is what a search fits
        m_document.change([&](Scenario& s) { startAtRegion(target, dayZero, s, fmt); });
        // What the inputs now hold came from the region; they stay editable on the prediction page.
        QStringList inputs;
        for (const auto& [input, text] : regionInputs(target, dayZero, fmt))
            inputs << QString::fromStdString(std::string(inputName(input)) + " " + text);
        QStringList before;
        for (double c : dayZero.start.newCases) before << QString::fromStdString(floatToStr(std::round(c), fmt));
        // The label lists each input set from the region, then, from the day-0 start, the exposed
        // count and the new cases before day 0, each rounded to a whole number in the regional
        // format.
        m_targetStart->setText(
            QStringLiteral("Day 0 from %1 on %2, set in the inputs (edit them there): %3. With the scenario "
                           "besides: %4 incubating, and new cases of the six days to day 0 of %5.")
                .arg(QString::fromStdString(target.region), QString::fromStdString(target.from.toLongText(fmt)),
                     inputs.join(QStringLiteral(", ")),
                     QString::fromStdString(floatToStr(std::round(dayZero.start.exposed), fmt)),
                     before.join(QStringLiteral(", "))));
        m_targetStart->show();
    });
}

// Cancel only asks the workspace to stop; the page is unlocked when searchFinished arrives.
void FineTunePage::btnCancelIterationsClick() { m_workspace.cancelSearch(); }

void FineTunePage::wwDBGrid2TitleButtonClick(const QString& fieldName) {
    // Ordering the results by a field goes through guarded, so a failure shows in an error box.
    guarded([this, &fieldName] { m_models.setIndexFieldNames(fieldName.toStdString()); });
}

// Writes the day of the current actuals row into the document's max-days input and returns it. A
// current row with DayNo 120 sets the input to "120"; with no open table or no current row, the
// input is set to empty text.
std::string FineTunePage::takeDayCount() {
    // The day count is the day of the reported row selected in the grid.
    std::string dayCountText;
    if (m_actuals.isOpen() && m_actuals.position() >= 0)
        dayCountText = m_actuals.asString(m_actuals.requireField("DayNo"));
    m_document.setInput(Input::edtMaxDays, dayCountText);
    return dayCountText;
}

// Locks the page for a job of `steps` evaluations: the wait cursor is set, the run buttons are
// disabled, the progress is reset and shown, and the summaries are held. If start throws, the
// locks are undone before the exception goes on to guarded; otherwise finishSearch undoes them.
void FineTunePage::startJob(int64_t steps, const std::function<void()>& start) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_runIterations->setEnabled(false);
    m_optimise->setEnabled(false);
    m_progress->setRange(0, static_cast<int>(steps));
    m_progress->setValue(0);
    m_progress->show();
    m_cancelIterations->show();
    m_actuals.last();
    // The results grid takes the rows batch by batch; the summaries of all of them wait for the end.
    m_bestFit->setHeld(true);
    m_landscape->setHeld(true);
    m_searchNotes->clear();
    m_bestFit->setPartial(false);
    m_landscape->setPartial(false);
    try {
        start();
    } catch (...) {
        m_bestFit->setHeld(false);
        m_landscape->setHeld(false);
        m_runIterations->setEnabled(true);
        m_optimise->setEnabled(true);
        m_progress->hide();
        m_cancelIterations->hide();
        QApplication::restoreOverrideCursor();
        throw;
    }
}

void FineTunePage::btnRunIterationsClick() {
    if (m_workspace.searchRunning()) return;  // one search at a time
    guarded([this] {
        const std::string dayCountText = takeDayCount();

        // A count of 0 means keep every row. Only such a search passes kBytesPerModelRow to
        // planSearch; a kept-best search passes 0.
        const int64_t keepBest = m_keepBest->isChecked() ? m_keepBestCount->value() : 0;
        SearchPlan plan =
            planSearch(ranges(), dayCountText, kAssumedEvaluationsPerMinute, keepBest > 0 ? 0 : kBytesPerModelRow);
        Scenario base = m_document.scenario();
        FitActuals actuals = FitActuals::fromTable(m_actuals);
        const int threads = parallel::hardwareThreads();
        // The speed is measured on this scenario and data with all hardware threads, and the
        // plan's estimate is updated from it before the user is asked. Answering No returns here
        // with no search started.
        const double perMinute =
            measureEvaluationsPerMinute(base, actuals, m_workspace.format(), plan.dayCount, threads);
        estimate(plan, perMinute);
        if (!m_dialogs.askWarning(window(), kAppTitle, QString::fromStdString(confirmationMessage(plan)))) return;

        // The plan's bounds are kept for showSearchNotes, which reports best values that sit at an
        // edge of their range.
        m_searchBounds = FitBounds::ofPlan(plan);
        // The lambda captures by reference; base and actuals are moved into the GridSearch when
        // startJob calls it, before startJob returns.
        startJob(plan.total, [&] {
            m_workspace.startSearch(GridSearch(base, plan, std::move(actuals), m_workspace.format()), threads,
                                    keepBest);
        });
    });
}

void FineTunePage::btnOptimiseClick() {
    if (m_workspace.searchRunning()) return;  // one search at a time
    guarded([this] {
        const std::string dayCountText = takeDayCount();

        const SearchPlan plan = planSearch(ranges(), dayCountText, kAssumedEvaluationsPerMinute);
        Optimiser optimiser(m_document.scenario(), plan, FitActuals::fromTable(m_actuals),
                            m_workspace.format());
        // The best rows of the results so far, whatever order the grid shows them in.
        std::vector<ModelRow> starts;
        for (int position : bestPositions(m_models, kOptimiserStartRows))
            starts.push_back(modelRowAt(m_models, position));
        OptimiserOptions options;
        // Unlike Run Iterations, no speed is measured. The plan's total, clamped, sets the
        // evaluation count: a total of 0 gives 1, and anything above kMostOptimiserRuns gives
        // kMostOptimiserRuns.
        options.evaluations = std::clamp<int64_t>(plan.total, 1, kMostOptimiserRuns);
        options.threads = parallel::hardwareThreads();

        m_searchBounds = optimiser.bounds();
        startJob(options.evaluations, [&] { m_workspace.startOptimiser(std::move(optimiser), std::move(starts), options); });
    });
}

void FineTunePage::showProgress(qint64 evaluated, qint64 elapsedMinutes) {
    // Cast to int to match the progress range set in startJob.
    m_progress->setValue(static_cast<int>(evaluated));
    m_time->setText(QStringLiteral("Elapsed %1 minutes").arg(elapsedMinutes));
}

// Collects the notes on a finished search: the stop message if there is one, then one line of
// inputs whose best value hit a range bound. An error or a cancel marks both summaries partial.
void FineTunePage::showSearchNotes(const SearchOutcome& outcome) {
    QStringList notes;
    if (const std::string stopped = stoppedMessage(outcome); !stopped.empty())
        notes << QString::fromStdString(stopped);
    if (outcome.error || outcome.cancelled) {
        m_bestFit->setPartial(true);
        m_landscape->setPartial(true);
    }
    // The values at an end of their range on one line, which wraps, so that the notes stay short.
    QStringList edges;
    // Only the single best row is checked, against m_searchBounds as saved when the search
    // started.
    const std::vector<int> best = bestPositions(m_models, 1);
    if (!best.empty()) {
        for (const BoundHit& hit : boundHits(m_searchBounds, searchedValues(modelRowAt(m_models, best[0]))))
            edges << QString::fromStdString(boundHitMessage(hit));
    }
    if (!edges.isEmpty()) notes << edges.join(QStringLiteral("; "));
    m_searchNotes->setText(notes.join(u'\n'));
}

// Each step runs in its own guarded call, so a failure in one still lets the rest run; the
// buttons, progress and cursor are restored whatever the outcome.
void FineTunePage::finishSearch(const SearchOutcome& outcome) {
    // Said before the summaries are released, which then read it once.
    guarded([&] { showSearchNotes(outcome); });
    m_bestFit->setHeld(false);
    m_landscape->setHeld(false);
    guarded([this] { showModelsCursor(); });
    m_runIterations->setEnabled(true);
    m_optimise->setEnabled(true);
    m_time->setText(QStringLiteral("Time taken = %1 minutes").arg(outcome.minutes));
    m_exportModels->setEnabled(true);
    m_saveModelsAs->setEnabled(true);
    m_runModelScenario->setEnabled(true);
    m_progress->hide();
    m_cancelIterations->hide();
    // Ends the override cursor set in startJob.
    QApplication::restoreOverrideCursor();

    guarded([&] {
        // Only the searched inputs are copied from the last evaluated scenario, and the rest stays
        // as edited; a fit-mode run then refreshes the prediction.
        if (outcome.lastEvaluated) {
            // The inputs keep the last combination run, and the prediction table its run.
            const Scenario& last = *outcome.lastEvaluated;
            m_document.change([&](Scenario& s) {
                for (const SearchedInput& searched : kSearchedInputs)
                    s.texts[searched.input] = last.texts[searched.input];
            });
            try {
                m_document.run({.fitMode = true});
            } catch (const Error&) {
                if (!outcome.error) throw;  // the search's own message is the one to show
            }
        }
        // The search's error is raised last, after the run, so that it is the message shown.
        if (outcome.error) throw Error(*outcome.error);
    });
}

void FineTunePage::btnRunModelScenarioClick() {
    guarded([this] {
        // Without a current result row, every input field is set to empty text.
        const bool hasRow = m_models.isOpen() && m_models.position() >= 0;
        // The fields that hold model inputs go back into them; the others are results.
        m_document.change([&](Scenario& s) {
            for (const ModelFieldInfo& field : kModelFields) {
                if (!field.input) continue;
                std::string text;
                if (hasRow) {
                    const Value v = m_models.value(m_models.requireField(field.name));
                    // Integers are written as plain digits and doubles in the regional format; any
                    // other value, such as null, leaves the input empty.
                    if (const auto* i = std::get_if<int64_t>(&v))
                        text = std::to_string(*i);
                    else if (const auto* x = std::get_if<double>(&v))
                        text = floatToStr(*x, m_workspace.format());
                }
                s.texts[*field.input] = std::move(text);
            }
        });
        // predictionWanted is emitted only when the run did not throw.
        m_document.run(fullRunRequest(m_document, m_dialogs, window()));
        emit predictionWanted();
    });
}

}  // namespace morvane
