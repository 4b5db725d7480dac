#include "global_page.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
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
#include <QScopedValueRollback>
#include <QSplitter>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "core/error.h"
#include "core/table.h"
#include "db_navigator.h"
#include "dialogs.h"
#include "error_box.h"
#include "filter_dialog.h"
#include "global/owid_data.h"
#include "global/owid_store.h"
#include "global/regions.h"
#include "global/sort_grid.h"
#include "global_chart.h"
#include "import_runner.h"
#include "locate_dialog.h"
#include "record_view_dialog.h"
#include "table_model.h"

namespace morvane {

namespace {

const QString kCsvFilter = QStringLiteral("CSV|*.csv|XML|*.xml|All files|*.*");
const QString kXmlFilter = QStringLiteral("XML|*.xml|All files|*.*");
const QUrl kDownloadUrl(QStringLiteral("https://covid.ourworldindata.org/data/owid-covid-data.csv"));
const QUrl kWebsiteUrl(QStringLiteral("https://ourworldindata.org/coronavirus"));

std::string localPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QPushButton* button(const QString& name, const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

QTableView* grid(const QString& name, QWidget* parent) {
    auto* view = new QTableView(parent);
    view->setObjectName(name);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
    view->verticalHeader()->hide();
    return view;
}

}  // namespace

GlobalPage::GlobalPage(Table& cdsOwidData, Table& cdsOwidRegions, Dialogs& dialogs, const RegionalFormat& fmt,
                       QWidget* parent)
    : QWidget(parent), m_data(cdsOwidData), m_regions(cdsOwidRegions), m_dialogs(dialogs), m_format(fmt) {
    setObjectName(QStringLiteral("tbshtGlobal"));
    auto* layout = new QVBoxLayout(this);

    // --- the top panel ---
    Label2 = new QLabel(
        QStringLiteral("This uses data from Our World in Data  website. Click on Download button to save "
                       "the CSV file to your computer then click Import button to convert it to this "
                       "database format."),
        this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label3 = new QLabel(
        QStringLiteral("Once you have imported it you can save it as a customised XML file to re-load "
                       "later - this is much faster than re-importing it."),
        this);
    Label3->setObjectName(QStringLiteral("Label3"));
    for (QLabel* label : {Label2, Label3}) label->setWordWrap(true);
    layout->addWidget(Label2);
    layout->addWidget(Label3);

    auto* commands = new QHBoxLayout;
    btnOWIDDownload = button(QStringLiteral("btnOWIDDownload"), QStringLiteral("Download OWID data"), this);
    btnOWIDImport =
        button(QStringLiteral("btnOWIDImport"), QStringLiteral("Import OWID global data file (csv)"), this);
    btnOWIDSave = button(QStringLiteral("btnOWIDSave"), QStringLiteral("Save download as app xml"), this);
    btnOWIDload = button(QStringLiteral("btnOWIDload"), QStringLiteral("Load data from saved app XML"), this);
    btnOWIDwebsite = button(QStringLiteral("btnOWIDwebsite"), QStringLiteral("Go to OWID website"), this);
    for (QPushButton* b : {btnOWIDDownload, btnOWIDImport, btnOWIDSave, btnOWIDload, btnOWIDwebsite})
        commands->addWidget(b);
    // Commands kept with their handlers but never shown.
    Button3 = button(QStringLiteral("Button3"), QStringLiteral("Copy XML"), this);
    Button7 = button(QStringLiteral("Button7"), QStringLiteral("Save xml"), this);
    Button8 = button(QStringLiteral("Button8"), QStringLiteral("update regions"), this);
    for (QPushButton* b : {Button3, Button7, Button8}) {
        commands->addWidget(b);
        b->hide();
    }
    connect(Button3, &QPushButton::clicked, this, &GlobalPage::Button3Click);
    connect(Button7, &QPushButton::clicked, this, &GlobalPage::Button7Click);
    connect(Button8, &QPushButton::clicked, this, &GlobalPage::Button8Click);
    commands->addStretch(1);
    layout->addLayout(commands);

    auto* search = new QHBoxLayout;
    btnOwidSearch = button(QStringLiteral("btnOwidSearch"), QStringLiteral("Search Region"), this);
    Button4 = button(QStringLiteral("Button4"), QStringLiteral("Search Next"), this);
    wwDBNavigator1 = new DbNavigator(
        cdsOwidRegions, dialogs,
        {NavButton::First, NavButton::PriorPage, NavButton::Prior, NavButton::Next, NavButton::NextPage,
         NavButton::Last, NavButton::SaveBookmark, NavButton::RestoreBookmark, NavButton::FilterDialog,
         NavButton::RecordViewDialog, NavButton::LocateDialog},
        this);
    wwDBNavigator1->setObjectName(QStringLiteral("wwDBNavigator1"));
    progImport = new QProgressBar(this);
    progImport->setObjectName(QStringLiteral("progImport"));
    progImport->setRange(0, 1000);
    progImport->hide();
    search->addWidget(btnOwidSearch);
    search->addWidget(Button4);
    search->addWidget(wwDBNavigator1);
    search->addWidget(progImport, 1);
    layout->addLayout(search);

    wwDBGridOwidRegions = grid(QStringLiteral("wwDBGridOwidRegions"), this);
    regionsModel = new TableModel(cdsOwidRegions, fmt, wwDBGridOwidRegions);
    wwDBGridOwidRegions->setModel(regionsModel);
    wwDBGridOwidRegions->horizontalHeader()->setSectionsClickable(true);
    wwDBGridOwidRegions->setMinimumHeight(90);

    // --- the data grid and the chart ---
    wwDBGridOviwData = grid(QStringLiteral("wwDBGridOviwData"), this);
    dataModel = new TableModel(cdsOwidData, fmt, wwDBGridOviwData);
    wwDBGridOviwData->setModel(dataModel);
    wwDBGridOviwData->horizontalHeader()->setSectionsClickable(false);

    auto* chartPanel = new QWidget(this);
    auto* chartLayout = new QVBoxLayout(chartPanel);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    auto* controls = new QHBoxLayout;
    rdgpOwidChartSeries = new QGroupBox(QStringLiteral("Chart Series"), chartPanel);
    rdgpOwidChartSeries->setObjectName(QStringLiteral("rdgpOwidChartSeries"));
    auto* items = new QGridLayout(rdgpOwidChartSeries);
    chartSeriesButtons = new QButtonGroup(this);
    const QStringList captions = globalChartItems();
    for (int i = 0; i < captions.size(); ++i) {
        auto* radio = new QRadioButton(captions[i], rdgpOwidChartSeries);
        chartSeriesButtons->addButton(radio, i);
        items->addWidget(radio, i / 4, i % 4);
    }
    chartSeriesButtons->button(0)->setChecked(true);
    chbxOwidLogScale = new QCheckBox(QStringLiteral("Log scale"), chartPanel);
    chbxOwidLogScale->setObjectName(QStringLiteral("chbxOwidLogScale"));
    controls->addWidget(rdgpOwidChartSeries, 1);
    controls->addWidget(chbxOwidLogScale);
    chartLayout->addLayout(controls);
    DBChartOwid = new GlobalChart(chartPanel);
    DBChartOwid->setTable(&cdsOwidData);
    DBChartOwid->setMinimumHeight(220);
    chartLayout->addWidget(DBChartOwid, 1);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(wwDBGridOwidRegions);
    splitter->addWidget(wwDBGridOviwData);
    splitter->addWidget(chartPanel);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 2);
    splitter->setStretchFactor(2, 4);
    layout->addWidget(splitter, 1);

    wwLocateDialogRegions = new LocateDialog(cdsOwidRegions, dialogs, fmt, this);
    wwFilterDialogRegions = new FilterDialog(cdsOwidRegions, this);

    connect(btnOWIDImport, &QPushButton::clicked, this, &GlobalPage::btnOWIDImportClick);
    connect(btnOWIDSave, &QPushButton::clicked, this, &GlobalPage::btnOWIDSaveClick);
    connect(btnOWIDload, &QPushButton::clicked, this, &GlobalPage::btnOWIDloadClick);
    connect(btnOwidSearch, &QPushButton::clicked, this, &GlobalPage::btnOwidSearchClick);
    connect(Button4, &QPushButton::clicked, this, &GlobalPage::Button4Click);
    connect(btnOWIDDownload, &QPushButton::clicked, this, &GlobalPage::btnOWIDDownloadClick);
    connect(btnOWIDwebsite, &QPushButton::clicked, this, &GlobalPage::btnOWIDwebsiteClick);
    connect(chartSeriesButtons, &QButtonGroup::idClicked, this, &GlobalPage::rdgpOwidChartSeriesClick);
    connect(chbxOwidLogScale, &QCheckBox::clicked, this, &GlobalPage::rdgpOwidChartSeriesClick);
    connect(wwDBNavigator1, &DbNavigator::dialogRequested, this, [this](NavButton kind) {
        if (kind == NavButton::FilterDialog)
            openFilterDialog();
        else if (kind == NavButton::RecordViewDialog)
            openRecordView();
        else
            btnOwidSearchClick();
    });
    connect(wwDBGridOwidRegions->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        const int field = regionsModel->fieldOfColumn(column);
        if (field >= 0)
            wwDBGridOwidRegionsTitleButtonClick(QString::fromStdString(m_regions.field(field).name));
    });
    connect(wwDBGridOwidRegions->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (m_syncingView || !current.isValid() || !m_regions.isOpen()) return;
                if (current.row() != m_regions.position()) guarded([&] { m_regions.moveTo(current.row()); });
            });
    connect(regionsModel, &QAbstractItemModel::modelReset, this, [this] {
        sizeRegionColumns();
        applyRegionFilter();
        selectCurrentRegionRow();
    });
    connect(dataModel, &QAbstractItemModel::modelReset, this, &GlobalPage::arrangeDataColumns);
    m_regionSubscription =
        m_regions.subscribe([this](Table::Change change, int) { regionsChanged(static_cast<int>(change)); });
    sizeRegionColumns();
    arrangeDataColumns();
}

GlobalPage::~GlobalPage() {
    stopImport();
    m_regionSubscription.reset();
}

bool GlobalPage::guarded(const std::function<void()>& handler) {
    return runGuarded(m_dialogs, window(), handler);
}

void GlobalPage::regionsChanged(int change) {
    if (static_cast<Table::Change>(change) == Table::Change::CursorMoved) selectCurrentRegionRow();
    if (m_quiet) return;
    dsOwidRegionsDataChange();
}

void GlobalPage::dsOwidRegionsDataChange() {
    // Before any import or load there is nothing to follow.
    if (!m_data.isOpen()) return;
    guarded([this] {
        linkOwidDataToRegion(m_data, m_regions);
        m_data.last();
        ShowGlobalChart();
    });
}

void GlobalPage::ShowGlobalChart() {
    QString region;
    if (m_regions.isOpen() && m_regions.position() >= 0)
        region = QString::fromStdString(m_regions.asString(kRegRegion));
    DBChartOwid->ShowGlobalChart(chartSeriesButtons->checkedId(), chbxOwidLogScale->isChecked(), region);
}

void GlobalPage::rdgpOwidChartSeriesClick() {
    guarded([this] { ShowGlobalChart(); });
}

void GlobalPage::rebuildRegions() {
    {
        const QScopedValueRollback<bool> quiet(m_quiet, true);
        rebuildRegionTable(m_regions, m_data);
    }
    linkOwidDataToRegion(m_data, m_regions);
    m_data.last();
}

void GlobalPage::setCommandsEnabled(bool enabled) {
    for (QWidget* w : std::initializer_list<QWidget*>{
             btnOWIDImport, btnOWIDSave, btnOWIDload, btnOwidSearch, Button4, wwDBNavigator1,
             wwDBGridOwidRegions, wwDBGridOviwData, rdgpOwidChartSeries, chbxOwidLogScale})
        w->setEnabled(enabled);
}

void GlobalPage::suspendChart() {
    DBChartOwid->setEnabled(false);
    DBChartOwid->hide();
}

void GlobalPage::btnOWIDImportClick() {
    if (m_import) return;  // one import at a time
    guarded([this] {
        FileDialogOptions options;
        options.filter = kCsvFilter;
        options.defaultSuffix = QStringLiteral("csv");
        options.selectedFilter = 0;
        const auto path = m_dialogs.openFile(window(), options);
        if (!path) return;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        setCommandsEnabled(false);
        suspendChart();
        progImport->setValue(0);
        progImport->show();
        m_import = new ImportRunner(localPath(*path), m_format, this);
        connect(m_import, &ImportRunner::progress, progImport, &QProgressBar::setValue);
        connect(m_import, &ImportRunner::finished, this, &GlobalPage::finishImport);
        m_import->start();
    });
}

void GlobalPage::finishImport() {
    ImportRunner* runner = m_import;
    m_import = nullptr;
    const ImportResult result = runner->result();
    // The closing steps run whatever happened; the error box comes after them.
    std::string failure;
    try {
        if (runner->staging().isOpen()) {
            {
                const Table::ViewSuspension suspended(m_data);
                m_data.takeRowsFrom(runner->staging());
            }
            rebuildRegions();
        }
    } catch (const std::exception& e) {
        failure = e.what();
    }
    runner->deleteLater();
    progImport->hide();
    setCommandsEnabled(true);
    QApplication::restoreOverrideCursor();
    guarded([this] { ShowGlobalChart(); });
    if (result.status == ImportResult::Status::Failed && failure.empty()) failure = result.message;
    if (!failure.empty()) guarded([&] { throw Error(failure); });
    emit importFinished();
}

void GlobalPage::stopImport() {
    if (!m_import) return;
    ImportRunner* runner = m_import;
    m_import = nullptr;
    delete runner;  // cancels and waits; the queued end never arrives
    progImport->hide();
    setCommandsEnabled(true);
    QApplication::restoreOverrideCursor();
}

void GlobalPage::Button8Click() {
    guarded([this] {
        rebuildRegions();
        ShowGlobalChart();
    });
}

void GlobalPage::Button3Click() {
    guarded([this] {
        if (!m_reference) return;
        {
            const QScopedValueRollback<bool> quiet(m_quiet, true);
            copyRegionsFromReference(m_regions, *m_reference);
        }
        linkOwidDataToRegion(m_data, m_regions);
        ShowGlobalChart();
        m_dialogs.showInformation(window(), kAppTitle, QStringLiteral("Done"));
    });
}

std::optional<std::string> GlobalPage::askXmlSavePath() {
    FileDialogOptions options;
    options.filter = kXmlFilter;
    options.defaultSuffix = QStringLiteral("xml");
    const auto path = m_dialogs.saveFile(window(), options);
    if (!path) return std::nullopt;
    return localPath(*path);
}

void GlobalPage::Button7Click() {
    guarded([this] {
        if (const auto path = askXmlSavePath()) saveRegionTable(m_regions, *path);
    });
}

void GlobalPage::btnOWIDSaveClick() {
    guarded([this] {
        if (const auto path = askXmlSavePath()) saveOwidData(m_data, *path);
    });
}

void GlobalPage::btnOWIDloadClick() {
    guarded([this] {
        FileDialogOptions options;
        options.filter = kCsvFilter;
        options.defaultSuffix = QStringLiteral("csv");
        options.selectedFilter = 1;
        const auto path = m_dialogs.openFile(window(), options);
        if (!path) return;
        suspendChart();
        try {
            const Table::ViewSuspension suspended(m_data);
            loadOwidData(m_data, localPath(*path));
            rebuildRegions();
        } catch (...) {
            // A failed load leaves the table as it was; the views (resumed on the way out) and the
            // chart come back.
            ShowGlobalChart();
            throw;
        }
        ShowGlobalChart();
    });
}

void GlobalPage::btnOwidSearchClick() {
    wwLocateDialogRegions->reloadFields();
    wwLocateDialogRegions->setFindNextDefault(false);
    m_dialogs.runDialog(*wwLocateDialogRegions);
}

void GlobalPage::Button4Click() {
    if (wwLocateDialogRegions->repeatLastSearch()) return;
    wwLocateDialogRegions->reloadFields();
    wwLocateDialogRegions->setFindNextDefault(true);
    m_dialogs.runDialog(*wwLocateDialogRegions);
}

void GlobalPage::btnOWIDDownloadClick() {
    m_dialogs.openUrl(kDownloadUrl);
}
void GlobalPage::btnOWIDwebsiteClick() {
    m_dialogs.openUrl(kWebsiteUrl);
}

void GlobalPage::wwDBGridOwidRegionsTitleButtonClick(const QString& fieldName) {
    guarded([&] {
        if (!m_regions.isOpen()) return;
        SortGridByColumn(m_regions, fieldName.toStdString());
        m_regions.first();
    });
}

void GlobalPage::openFilterDialog() {
    guarded([this] {
        wwFilterDialogRegions->reloadFields();
        wwFilterDialogRegions->setFilterText(QString::fromStdString(m_filter.text()));
        if (!m_dialogs.runDialog(*wwFilterDialogRegions)) return;
        m_filter = FilterExpression::parse(wwFilterDialogRegions->filterText().toStdString(), m_regions);
        applyRegionFilter();
        // The current row must be one the grid shows.
        if (m_regions.isOpen() && m_regions.position() >= 0 &&
            !m_filter.matches(m_regions, m_regions.position())) {
            const std::vector<int> rows = m_filter.matchingRows(m_regions);
            if (!rows.empty()) m_regions.moveTo(rows.front());
        }
    });
}

void GlobalPage::openRecordView() {
    guarded([this] {
        RecordViewDialog dialog(m_regions, m_dialogs, m_format, this);
        m_dialogs.runDialog(dialog);
    });
}

void GlobalPage::applyRegionFilter() {
    const int rows = regionsModel->rowCount();
    if (m_filter.isEmpty() || !m_regions.isOpen()) {
        for (int r = 0; r < rows; ++r) wwDBGridOwidRegions->setRowHidden(r, false);
        return;
    }
    std::vector<bool> shown(static_cast<size_t>(rows), false);
    for (int pos : m_filter.matchingRows(m_regions))
        if (pos >= 0 && pos < rows) shown[static_cast<size_t>(pos)] = true;
    for (int r = 0; r < rows; ++r) wwDBGridOwidRegions->setRowHidden(r, !shown[static_cast<size_t>(r)]);
}

void GlobalPage::selectCurrentRegionRow() {
    if (!m_regions.isOpen()) return;
    const int pos = m_regions.position();
    if (pos < 0 || pos >= regionsModel->rowCount()) return;
    m_syncingView = true;
    wwDBGridOwidRegions->selectionModel()->setCurrentIndex(
        regionsModel->index(pos, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_syncingView = false;
}

void GlobalPage::sizeRegionColumns() {
    const int charWidth = wwDBGridOwidRegions->fontMetrics().averageCharWidth();
    for (int c = 0; c < regionsModel->columnCount(); ++c)
        wwDBGridOwidRegions->setColumnWidth(c, regionsModel->columnWidthChars(c) * charWidth + 12);
}

void GlobalPage::arrangeDataColumns() {
    // The grid shows its own choice of fields, in its own order.
    QHeaderView* header = wwDBGridOviwData->horizontalHeader();
    const auto wanted = owidDataGridColumns();
    const int charWidth = wwDBGridOviwData->fontMetrics().averageCharWidth();
    for (int c = 0; c < dataModel->columnCount(); ++c) {
        const int f = dataModel->fieldOfColumn(c);
        const std::string& name = m_data.field(f).name;
        const bool shown = std::find(wanted.begin(), wanted.end(), name) != wanted.end();
        wwDBGridOviwData->setColumnHidden(c, !shown);
        wwDBGridOviwData->setColumnWidth(c, 10 * charWidth + 12);
    }
    int visual = 0;
    for (std::string_view name : wanted) {
        for (int c = 0; c < dataModel->columnCount(); ++c) {
            if (m_data.field(dataModel->fieldOfColumn(c)).name != name) continue;
            header->moveSection(header->visualIndex(c), visual++);
            break;
        }
    }
}

}  // namespace morvane
