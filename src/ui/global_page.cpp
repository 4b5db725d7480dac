/*
 * Builds the global-data page: commands, the region grid with its navigator and searches, the data
 * grid and the chart, all bound to the tables GlobalData holds. The region table drives the rest:
 * each change it reports reaches regionsChanged, which, unless a whole-table rebuild is under way
 * (m_quiet), links the data table to the current region, refreshes the fit dates and redraws the
 * chart. Grid selection and the region cursor follow each other, with m_syncingView stopping the
 * loop. An import locks the commands and hides the chart from importStarted() until
 * importFinished() or importStopped(); most handlers run inside guarded, which hands errors to
 * runGuarded and tells whether the handler got through.
 */
#include "global_page.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "core/date.h"
#include "chart_image.h"
#include "core/error.h"
#include "core/table.h"
#include "db_navigator.h"
#include "dialogs.h"
#include "error_box.h"
#include "filter_dialog.h"
#include "frozen_column_view.h"
#include "global/owid_data.h"
#include "global/regions.h"
#include "global/sort_grid.h"
#include "global_chart.h"
#include "global_data.h"
#include "locate_dialog.h"
#include "record_view_dialog.h"
#include "table_model.h"
#include "workspace.h"

namespace morvane {

namespace {

// Name and pattern pairs split by bars; the import preselects the first pair (selectedFilter 0)
// and the load the second (selectedFilter 1).
const QString kCsvFilter = QStringLiteral("CSV|*.csv|XML|*.xml|All files|*.*");
const QString kXmlFilter = QStringLiteral("XML|*.xml|All files|*.*");
const QUrl kDownloadUrl(QStringLiteral("https://covid.ourworldindata.org/data/owid-covid-data.csv"));
const QUrl kWebsiteUrl(QStringLiteral("https://ourworldindata.org/coronavirus"));

std::string localPath(const QString& path) {
    // encodeName gives the path in the file system's local 8-bit encoding, as the std::string file
    // functions take it.
    return QFile::encodeName(path).toStdString();
}

QPushButton* button(const QString& name, const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

/// A grid whose first column stays in place while the others scroll sideways.
QTableView* grid(const QString& name, QWidget* parent) {
    auto* view = new FrozenColumnView(parent);
    view->setObjectName(name);
    // Read-only, whole-row, single selection: the grids show rows and move the cursor, never edit.
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Rows four pixels taller than one line of text.
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
    view->verticalHeader()->hide();
    return view;
}

// Date and QDate trade plain year, month and day, so no time zone enters.
QDate toQDate(Date d) {
    int y = 0, m = 0, day = 0;
    d.toYmd(y, m, day);
    return QDate(y, m, day);
}

Date toDate(const QDate& d) {
    return Date::ymd(d.year(), d.month(), d.day());
}

QDateEdit* datePicker(const QString& name, QWidget* parent) {
    auto* picker = new QDateEdit(parent);
    picker->setObjectName(name);
    picker->setCalendarPopup(true);
    picker->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    return picker;
}

}  // namespace

// The references bind to tables owned by the workspace's GlobalData, which must outlive this page.
GlobalPage::GlobalPage(Workspace& workspace, Dialogs& dialogs, QWidget* parent)
    : QWidget(parent),
      m_global(workspace.globalData()),
      m_data(m_global.data()),
      m_regions(m_global.regions()),
      m_dialogs(dialogs) {
    setObjectName(QStringLiteral("tbshtGlobal"));
    const RegionalFormat& fmt = m_global.format();
    auto* layout = new QVBoxLayout(this);

    // --- the top panel ---
    auto* downloadNote = new QLabel(
        QStringLiteral("This uses data from Our World in Data  website. Click on Download button to save "
                       "the CSV file to your computer then click Import button to convert it to this "
                       "database format."),
        this);
    downloadNote->setObjectName(QStringLiteral("Label2"));
    auto* saveNote = new QLabel(
        QStringLiteral("Once you have imported it you can save it as a customised XML file to re-load "
                       "later - this is much faster than re-importing it."),
        this);
    saveNote->setObjectName(QStringLiteral("Label3"));
    for (QLabel* label : {downloadNote, saveNote}) {
        label->setWordWrap(true);
        layout->addWidget(label);
    }

    auto* commands = new QHBoxLayout;
    auto* download = button(QStringLiteral("btnOWIDDownload"), QStringLiteral("Download OWID data"), this);
    m_importButton =
        button(QStringLiteral("btnOWIDImport"), QStringLiteral("Import OWID global data file (csv)"), this);
    m_saveButton = button(QStringLiteral("btnOWIDSave"), QStringLiteral("Save download as app xml"), this);
    m_loadButton =
        button(QStringLiteral("btnOWIDload"), QStringLiteral("Load data from saved app XML"), this);
    auto* website = button(QStringLiteral("btnOWIDwebsite"), QStringLiteral("Go to OWID website"), this);
    for (QPushButton* b : {download, m_importButton, m_saveButton, m_loadButton, website})
        commands->addWidget(b);
    // Commands kept with their handlers but never shown.
    auto* copyRegions = button(QStringLiteral("Button3"), QStringLiteral("Copy XML"), this);
    auto* saveRegions = button(QStringLiteral("Button7"), QStringLiteral("Save xml"), this);
    auto* updateRegions = button(QStringLiteral("Button8"), QStringLiteral("update regions"), this);
    for (QPushButton* b : {copyRegions, saveRegions, updateRegions}) {
        commands->addWidget(b);
        b->hide();
    }
    connect(copyRegions, &QPushButton::clicked, this, &GlobalPage::Button3Click);
    connect(saveRegions, &QPushButton::clicked, this, &GlobalPage::Button7Click);
    connect(updateRegions, &QPushButton::clicked, this, &GlobalPage::Button8Click);
    commands->addStretch(1);
    layout->addLayout(commands);

    auto* search = new QHBoxLayout;
    m_searchButton = button(QStringLiteral("btnOwidSearch"), QStringLiteral("Search Region"), this);
    m_searchNextButton = button(QStringLiteral("Button4"), QStringLiteral("Search Next"), this);
    m_navigator = new DbNavigator(
        m_regions, dialogs,
        {NavButton::First, NavButton::PriorPage, NavButton::Prior, NavButton::Next, NavButton::NextPage,
         NavButton::Last, NavButton::SaveBookmark, NavButton::RestoreBookmark, NavButton::FilterDialog,
         NavButton::RecordViewDialog, NavButton::LocateDialog},
        this);
    m_navigator->setObjectName(QStringLiteral("wwDBNavigator1"));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progImport"));
    // The range 0 to 1000 matches the per-mille values importProgress() carries, so that signal
    // feeds setValue directly.
    m_progress->setRange(0, 1000);
    m_progress->hide();
    m_useAsTarget = button(QStringLiteral("btnUseAsFitTarget"), QStringLiteral("Use as fit target"), this);
    m_useAsTarget->setToolTip(
        QStringLiteral("The chosen region's smoothed new cases between the two dates become the reported "
                       "7-day means the fine tuning fits; the first date is day 0 and the start date"));
    m_fitFrom = datePicker(QStringLiteral("dtFitFrom"), this);
    m_fitTo = datePicker(QStringLiteral("dtFitTo"), this);
    auto* fitToLabel = new QLabel(QStringLiteral("to"), this);
    search->addWidget(m_searchButton);
    search->addWidget(m_searchNextButton);
    search->addWidget(m_navigator);
    search->addWidget(m_progress, 1);
    search->addStretch(0);
    search->addWidget(m_useAsTarget);
    search->addWidget(m_fitFrom);
    search->addWidget(fitToLabel);
    search->addWidget(m_fitTo);
    layout->addLayout(search);

    m_regionGrid = grid(QStringLiteral("wwDBGridOwidRegions"), this);
    m_regionModel = new TableModel(m_regions, fmt, m_regionGrid);
    m_regionGrid->setModel(m_regionModel);
    m_regionGrid->horizontalHeader()->setSectionsClickable(true);
    m_regionGrid->setMinimumHeight(90);

    // --- the data grid and the chart ---
    m_dataGrid = grid(QStringLiteral("wwDBGridOviwData"), this);
    m_dataModel = new TableModel(m_data, fmt, m_dataGrid);
    m_dataGrid->setModel(m_dataModel);
    m_dataGrid->horizontalHeader()->setSectionsClickable(false);

    auto* chartPanel = new QWidget(this);
    auto* chartLayout = new QVBoxLayout(chartPanel);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    auto* controls = new QHBoxLayout;
    m_measureGroup = new QGroupBox(QStringLiteral("Chart Series"), chartPanel);
    m_measureGroup->setObjectName(QStringLiteral("rdgpOwidChartSeries"));
    auto* items = new QGridLayout(m_measureGroup);
    m_measures = new QButtonGroup(this);
    const QStringList captions = globalChartItems();
    // The button id is the item index that ShowGlobalChart hands the chart as its measure; four
    // per row, so item 5 goes to row 1, column 1.
    for (int i = 0; i < captions.size(); ++i) {
        auto* radio = new QRadioButton(captions[i], m_measureGroup);
        m_measures->addButton(radio, i);
        items->addWidget(radio, i / 4, i % 4);
    }
    // An item is checked from the start, so checkedId() names a real item when the chart is first
    // drawn.
    m_measures->button(0)->setChecked(true);
    m_logScale = new QCheckBox(QStringLiteral("Log scale"), chartPanel);
    m_logScale->setObjectName(QStringLiteral("chbxOwidLogScale"));
    controls->addWidget(m_measureGroup, 1);
    controls->addWidget(m_logScale);
    chartLayout->addLayout(controls);
    m_chart = new GlobalChart(chartPanel);
    m_chart->setObjectName(QStringLiteral("DBChartOwid"));
    // The chart reads its points from the data table, so it shows whichever region the data is
    // linked to.
    m_chart->setTable(&m_data);
    m_chart->setMinimumHeight(220);
    // "Save image as..." from the chart's context menu.
    auto* saveImage = new QAction(QStringLiteral("Save image as..."), m_chart);
    saveImage->setObjectName(QStringLiteral("actSaveGlobalChart"));
    m_chart->addAction(saveImage);
    // With ActionsContextMenu the chart's right-click menu lists its actions, here the one image
    // save.
    m_chart->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(saveImage, &QAction::triggered, this, [this] {
        guarded([this] { saveChartImage(*m_chart, m_dialogs, window(), QStringLiteral("MorvaneGlobalChart.png")); });
    });
    chartLayout->addWidget(m_chart, 1);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(m_regionGrid);
    splitter->addWidget(m_dataGrid);
    splitter->addWidget(chartPanel);
    // Extra height is shared 1:2:4 among region grid, data grid and chart.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 2);
    splitter->setStretchFactor(2, 4);
    layout->addWidget(splitter, 1);

    m_locate = new LocateDialog(m_regions, dialogs, fmt, this);
    m_filterDialog = new FilterDialog(m_regions, this);

    connect(m_importButton, &QPushButton::clicked, this, &GlobalPage::btnOWIDImportClick);
    connect(m_saveButton, &QPushButton::clicked, this, &GlobalPage::btnOWIDSaveClick);
    connect(m_loadButton, &QPushButton::clicked, this, &GlobalPage::btnOWIDloadClick);
    connect(m_searchButton, &QPushButton::clicked, this, &GlobalPage::btnOwidSearchClick);
    connect(m_searchNextButton, &QPushButton::clicked, this, &GlobalPage::Button4Click);
    connect(m_useAsTarget, &QPushButton::clicked, this, &GlobalPage::btnUseAsFitTargetClick);
    connect(download, &QPushButton::clicked, this, &GlobalPage::btnOWIDDownloadClick);
    connect(website, &QPushButton::clicked, this, &GlobalPage::btnOWIDwebsiteClick);
    connect(m_measures, &QButtonGroup::idClicked, this, &GlobalPage::rdgpOwidChartSeriesClick);
    // The measure buttons and the log box share one slot; the clicked id is unused, as the slot
    // reads the checked state.
    connect(m_logScale, &QCheckBox::clicked, this, &GlobalPage::rdgpOwidChartSeriesClick);
    connect(m_navigator, &DbNavigator::dialogRequested, this, [this](NavButton kind) {
        // Filter and record view have their own dialogs; any other request, the locate button,
        // opens the search.
        if (kind == NavButton::FilterDialog)
            openFilterDialog();
        else if (kind == NavButton::RecordViewDialog)
            openRecordView();
        else
            btnOwidSearchClick();
    });
    connect(m_regionGrid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        const int field = m_regionModel->fieldOfColumn(column);
        // A column with no field gives a negative index and sorts nothing.
        if (field >= 0)
            wwDBGridOwidRegionsTitleButtonClick(QString::fromStdString(m_regions.field(field).name));
    });
    connect(m_regionGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // Moves from selectCurrentRegionRow are skipped, and a row equal to the cursor
                // needs no move.
                if (m_syncingView || !current.isValid() || !m_regions.isOpen()) return;
                if (current.row() != m_regions.position()) guarded([&] { m_regions.moveTo(current.row()); });
            });
    connect(m_regionModel, &QAbstractItemModel::modelReset, this, [this] {
        // A reset brings new rows, so the widths are measured again and the selection put back on
        // the cursor.
        sizeRegionColumns();
        selectCurrentRegionRow();
    });
    connect(m_dataModel, &QAbstractItemModel::modelReset, this, &GlobalPage::arrangeDataColumns);
    // m_quiet mutes regionsChanged during a rebuild, so its many cursor moves don't each relink
    // the data; changed() lifts it and refreshes the fit dates once, and callers redraw the chart
    // afterwards.
    connect(&m_global, &GlobalData::aboutToChange, this, [this] { m_quiet = true; });
    connect(&m_global, &GlobalData::changed, this, [this] {
        m_quiet = false;
        refreshFitDates();
    });
    connect(&m_global, &GlobalData::importStarted, this, &GlobalPage::lockForImport);
    connect(&m_global, &GlobalData::importProgress, m_progress, &QProgressBar::setValue);
    connect(&m_global, &GlobalData::importFinished, this, &GlobalPage::finishImport);
    connect(&m_global, &GlobalData::importStopped, this, &GlobalPage::unlockAfterImport);
    m_regionSubscription =
        m_regions.subscribe([this](Table::Change change, int) { regionsChanged(static_cast<int>(change)); });
    sizeRegionColumns();
    arrangeDataColumns();
    refreshFitDates();
}

GlobalPage::~GlobalPage() {
    // Stopping first keeps a running import's signals from reaching a page being destroyed.
    stopImport();
    m_regionSubscription.reset();
}

bool GlobalPage::guarded(const std::function<void()>& handler) {
    return runGuarded(m_dialogs, window(), handler);
}

void GlobalPage::regionsChanged(int change) {
    // Cursor moves update the grid selection even during a quiet rebuild; only the relinking is
    // muted.
    if (static_cast<Table::Change>(change) == Table::Change::CursorMoved) selectCurrentRegionRow();
    if (m_quiet) return;
    dsOwidRegionsDataChange();
}

void GlobalPage::dsOwidRegionsDataChange() {
    // Before any import or load there is nothing to follow.
    if (!m_data.isOpen()) return;
    guarded([this] {
        // Linking comes first, so the fit dates and the chart read the new region's rows.
        m_global.linkToCurrentRegion();
        refreshFitDates();
        ShowGlobalChart();
    });
}

void GlobalPage::ShowGlobalChart() {
    QString region;
    // position() below zero means no current row; the region then stays empty.
    if (m_regions.isOpen() && m_regions.position() >= 0)
        region = QString::fromStdString(m_regions.asString(kRegRegion));
    m_chart->ShowGlobalChart(m_measures->checkedId(), m_logScale->isChecked(), region);
}

void GlobalPage::rdgpOwidChartSeriesClick() {
    guarded([this] { ShowGlobalChart(); });
}

void GlobalPage::setCommandsEnabled(bool enabled) {
    for (QWidget* w : std::initializer_list<QWidget*>{m_importButton, m_saveButton, m_loadButton,
                                                      m_searchButton, m_searchNextButton, m_navigator,
                                                      m_regionGrid, m_dataGrid, m_measureGroup, m_logScale})
        w->setEnabled(enabled);
    // refreshFitDates reads the import button's enabled state, so it runs after the loop to pick
    // up the new lock.
    refreshFitDates();
}

void GlobalPage::suspendChart() {
    // Disabled and hidden while an import or a load replaces the data table.
    m_chart->setEnabled(false);
    m_chart->hide();
}

bool GlobalPage::importRunning() const {
    return m_global.importRunning();
}

void GlobalPage::btnOWIDImportClick() {
    if (importRunning()) return;  // one import at a time
    guarded([this] {
        FileDialogOptions options;
        options.filter = kCsvFilter;
        options.defaultSuffix = QStringLiteral("csv");
        // 0 preselects the CSV pair of the filter list.
        options.selectedFilter = 0;
        const auto path = m_dialogs.openFile(window(), options);
        if (!path) return;
        m_global.startImport(localPath(*path));
    });
}

void GlobalPage::lockForImport() {
    // Each pushed override cursor is popped in unlockAfterImport, which both ends of an import
    // (finished and stopped) pass through, so the cursor stack stays balanced.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    setCommandsEnabled(false);
    suspendChart();
    m_progress->setValue(0);
    m_progress->show();
}

void GlobalPage::unlockAfterImport() {
    m_progress->hide();
    setCommandsEnabled(true);
    QApplication::restoreOverrideCursor();
}

void GlobalPage::finishImport(const QString& failure) {
    // The page is unlocked and the chart redrawn before the failure is raised through guarded, so
    // the message appears over a usable page.
    unlockAfterImport();
    guarded([this] { ShowGlobalChart(); });
    if (!failure.isEmpty()) guarded([&] { throw Error(failure.toStdString()); });
    // Emitted after a failure too.
    emit importFinished();
}

void GlobalPage::stopImport() {
    m_global.stopImport();
}

void GlobalPage::Button8Click() {
    guarded([this] {
        m_global.updateRegions();
        ShowGlobalChart();
    });
}

void GlobalPage::Button3Click() {
    guarded([this] {
        m_global.copyRegionsFromReference();
        ShowGlobalChart();
        // Shown only when the copy and the redraw did not throw.
        m_dialogs.showInformation(window(), kAppTitle, QStringLiteral("Done"));
    });
}

std::optional<std::string> GlobalPage::askXmlSavePath() {
    FileDialogOptions options;
    options.filter = kXmlFilter;
    options.defaultSuffix = QStringLiteral("xml");
    // nullopt when the dialog is cancelled; otherwise the chosen path in local encoding.
    const auto path = m_dialogs.saveFile(window(), options);
    if (!path) return std::nullopt;
    return localPath(*path);
}

void GlobalPage::Button7Click() {
    guarded([this] {
        if (const auto path = askXmlSavePath()) m_global.saveRegions(*path);
    });
}

void GlobalPage::btnOWIDSaveClick() {
    guarded([this] {
        // save() returns false before any import or load; nothing is written then and the click
        // ends without a message.
        if (const auto path = askXmlSavePath()) m_global.save(*path);
    });
}

void GlobalPage::btnOWIDloadClick() {
    guarded([this] {
        FileDialogOptions options;
        options.filter = kCsvFilter;
        options.defaultSuffix = QStringLiteral("csv");
        // The same filter list as the import, with XML preselected.
        options.selectedFilter = 1;
        const auto path = m_dialogs.openFile(window(), options);
        if (!path) return;
        // The chart is hidden before the load replaces the data table; both paths below draw it
        // again.
        suspendChart();
        try {
            m_global.load(localPath(*path));
        } catch (...) {
            // A failed load leaves the table as it was; its views (resumed on the way out) and the
            // chart come back.
            ShowGlobalChart();
            throw;
        }
        ShowGlobalChart();
    });
}

void GlobalPage::btnOwidSearchClick() {
    m_locate->reloadFields();
    // The field list is reloaded so it matches the region table's current fields.
    m_locate->setFindNextDefault(true);
    m_dialogs.runDialog(*m_locate);
}

void GlobalPage::Button4Click() {
    // repeatLastSearch is tried first; the dialog opens when it returns false.
    if (m_locate->repeatLastSearch()) return;
    m_locate->reloadFields();
    m_locate->setFindNextDefault(true);
    m_dialogs.runDialog(*m_locate);
}

void GlobalPage::btnOWIDDownloadClick() {
    openWebAddress(m_dialogs, window(), kDownloadUrl);
}
void GlobalPage::btnOWIDwebsiteClick() {
    openWebAddress(m_dialogs, window(), kWebsiteUrl);
}

void GlobalPage::wwDBGridOwidRegionsTitleButtonClick(const QString& fieldName) {
    guarded([&] {
        if (!m_regions.isOpen()) return;
        SortGridByColumn(m_regions, fieldName.toStdString());
        // After sorting, the cursor goes to the top row.
        m_regions.first();
    });
}

void GlobalPage::openFilterDialog() {
    guarded([this] {
        m_filterDialog->reloadFields();
        // m_filter keeps the last applied expression, so the dialog reopens with its text.
        m_filterDialog->setFilterText(QString::fromStdString(m_filter.text()));
        if (!m_dialogs.runDialog(*m_filterDialog)) return;
        FilterExpression filter =
            FilterExpression::parse(m_filterDialog->filterText().toStdString(), m_regions);
        // The table shows only the rows that pass, to the grid, the navigator, the searches and
        // the record view alike; the current row stays when it passes, else the first that does.
        m_regions.setFilter(filter.rowFilter());
        // Kept only after setFilter has run.
        m_filter = std::move(filter);
    });
}

void GlobalPage::openRecordView() {
    guarded([this] {
        RecordViewDialog dialog(m_regions, m_dialogs, m_global.format(), this);
        m_dialogs.runDialog(dialog);
    });
}

void GlobalPage::selectCurrentRegionRow() {
    if (!m_regions.isOpen()) return;
    const int pos = m_regions.position();
    // A cursor beyond the model's rows (before the model has been reset) is left unselected.
    if (pos < 0 || pos >= m_regionModel->rowCount()) return;
    // Set around the selection change, so the currentRowChanged handler does not move the cursor
    // back.
    m_syncingView = true;
    m_regionGrid->selectionModel()->setCurrentIndex(
        m_regionModel->index(pos, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_syncingView = false;
}

void GlobalPage::sizeRegionColumns() {
    const int charWidth = m_regionGrid->fontMetrics().averageCharWidth();
    for (int c = 0; c < m_regionModel->columnCount(); ++c)
        m_regionGrid->setColumnWidth(c, m_regionModel->columnWidthChars(c) * charWidth + 12);
}

void GlobalPage::arrangeDataColumns() {
    // The grid shows its own choice of fields, in its own order.
    QHeaderView* header = m_dataGrid->horizontalHeader();
    const auto wanted = owidDataGridColumns();
    const int charWidth = m_dataGrid->fontMetrics().averageCharWidth();
    for (int c = 0; c < m_dataModel->columnCount(); ++c) {
        const int f = m_dataModel->fieldOfColumn(c);
        const std::string& name = m_data.field(f).name;
        const bool shown = std::find(wanted.begin(), wanted.end(), name) != wanted.end();
        m_dataGrid->setColumnHidden(c, !shown);
        // Ten characters, and no less than the title or a whole date needs.
        int width = 10 * charWidth + 12;
        const QString title = m_dataModel->headerData(c, Qt::Horizontal).toString();
        width = std::max(width, header->fontMetrics().horizontalAdvance(title) + 16);
        const FieldType type = m_data.field(f).type;
        if (type == FieldType::Date || type == FieldType::DateTime) {
            // 28 December 2000 serves as a wide sample: two-digit day and month and four-digit
            // year in the user's date format.
            const QString widest = QString::fromStdString(Date::ymd(2000, 12, 28).toLocaleText(m_global.format()));
            width = std::max(width, m_dataGrid->fontMetrics().horizontalAdvance(widest) + 16);
        }
        // The values of a sample of the region's days (a dozen measures a column: switching regions
        // stays quick).
        if (shown) {
            const int rows = m_dataModel->rowCount();
            // For 365 rows the step is 30, so rows 0, 30, ..., 360 are measured; fewer than 12
            // rows gives step 1, every row.
            const int step = std::max(1, rows / 12);
            for (int r = 0; r < rows; r += step)
                width = std::max(width, m_dataGrid->fontMetrics().horizontalAdvance(
                                            m_dataModel->data(m_dataModel->index(r, c)).toString()) +
                                            16);
            // The last row, the latest day, is measured too, as the step can pass over it.
            if (rows > 0)
                width = std::max(width, m_dataGrid->fontMetrics().horizontalAdvance(
                                            m_dataModel->data(m_dataModel->index(rows - 1, c)).toString()) +
                                            16);
        }
        m_dataGrid->setColumnWidth(c, width);
    }
    // Each wanted field moves to the next visual slot in list order; columns not in the list end
    // up after them.
    int visual = 0;
    for (std::string_view name : wanted) {
        for (int c = 0; c < m_dataModel->columnCount(); ++c) {
            if (m_data.field(m_dataModel->fieldOfColumn(c)).name != name) continue;
            header->moveSection(header->visualIndex(c), visual++);
            break;
        }
    }
}

std::string GlobalPage::currentRegion() const {
    // Empty when no region is current; callers treat empty as "no region".
    if (!m_regions.isOpen() || m_regions.rowCount() == 0 || m_regions.position() < 0) return {};
    return m_regions.asString(m_regions.requireField("Region"));
}

void GlobalPage::refreshFitDates() {
    // The data table shows the chosen region's rows (the link), so its dates are the region's.
    const std::string region = currentRegion();
    const std::optional<DateSpan> span =
        region.empty() || !m_data.isOpen() ? std::nullopt : fitTargetDates(m_data, region);
    // Locked with the other commands while an import runs.
    const bool usable = span.has_value() && m_importButton->isEnabled();
    for (QDateEdit* picker : {m_fitFrom, m_fitTo}) {
        // Blocked, so setting the dates fires no dateChanged handlers.
        const QSignalBlocker block(picker);
        picker->setEnabled(usable);
        // Without a span the pickers keep their previous dates, disabled.
        if (span) picker->setDate(toQDate(picker == m_fitFrom ? span->first : span->last));
    }
    m_useAsTarget->setEnabled(usable);
}

void GlobalPage::btnUseAsFitTargetClick() {
    FitTarget target;
    // guarded returns false when the handler threw, in which case no target is emitted.
    const bool made = guarded([&] {
        const std::string region = currentRegion();
        if (region.empty() || !m_data.isOpen())
            throw Error("Choose a region of the global data first (import or load the data)");
        target = makeFitTarget(m_data, region, toDate(m_fitFrom->date()), toDate(m_fitTo->date()));
    });
    if (made) emit fitTargetChosen(target);
}

}  // namespace morvane
