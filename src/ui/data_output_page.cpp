/*
 * Shows the workspace's prediction table in a QTableView through a TableModel, with buttons to
 * export it or save it under a chosen name. Clicking a column title orders the table by that
 * column's field. Column widths are fitted to the content after each model reset: at once if the
 * page is visible, or on its next showEvent if not. Handlers go through runGuarded, so their
 * errors reach the user.
 */
#include "data_output_page.h"

#include "core/table.h"
#include "error_box.h"
#include "spreadsheet_export.h"
#include "table_model.h"
#include "workspace.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>

#include <algorithm>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace morvane {

DataOutputPage::DataOutputPage(Workspace& workspace, Dialogs& dialogs, QWidget* parent)
    : QWidget(parent), m_workspace(workspace), m_dialogs(dialogs) {
    setObjectName(QStringLiteral("TabSheet7"));
    auto* layout = new QVBoxLayout(this);
    auto* exportData = new QPushButton(QStringLiteral("Export to Excel"), this);
    exportData->setObjectName(QStringLiteral("btnExportData"));
    auto* saveAs = new QPushButton(QStringLiteral("Save as..."), this);
    saveAs->setObjectName(QStringLiteral("btnSaveDataAs"));
    saveAs->setToolTip(QStringLiteral("Save the table as an Excel workbook or a CSV file"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(exportData);
    buttons->addWidget(saveAs);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    // The header click handler captures this table by reference, so the table must outlive the
    // page.
    Table& table = m_workspace.predictData();
    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("gridPredictData"));
    m_model = new TableModel(table, m_workspace.format(), m_grid);
    m_grid->setModel(m_model);
    m_grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 4);
    m_grid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_grid->horizontalHeader()->setSectionsClickable(true);
    connect(m_grid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this, &table](int column) {
        // fieldOfColumn gives a negative number for a column that shows no field, and such clicks
        // do nothing.
        const int field = m_model->fieldOfColumn(column);
        if (field >= 0) gridPredictDataTitleButtonClick(QString::fromStdString(table.field(field).name));
    });
    // Measuring every cell costs a few milliseconds a run: a hidden page does it when next shown.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        if (isVisible())
            sizeColumns();
        else
            m_sizePending = true;
    });
    followTableCursor(*m_grid, *m_model);
    showTableOrder(*m_grid, *m_model);
    connect(exportData, &QPushButton::clicked, this, &DataOutputPage::btnExportDataClick);
    connect(saveAs, &QPushButton::clicked, this, &DataOutputPage::btnSaveDataAsClick);
    layout->addWidget(m_grid, 1);
    // Sizes the columns for the rows already in the table.
    sizeColumns();
}

bool DataOutputPage::guarded(const std::function<void()>& handler) {
    return runGuarded(m_dialogs, window(), handler);
}

void DataOutputPage::btnExportDataClick() {
    guarded([this] { ExportToSpreadsheet(m_workspace.predictData(), m_dialogs, window()); });
}

void DataOutputPage::btnSaveDataAsClick() {
    guarded([this] {
        SaveTableAs(m_workspace.predictData(), m_dialogs, window(), QStringLiteral("MorvanePrediction.xlsx"));
    });
}

void DataOutputPage::gridPredictDataTitleButtonClick(const QString& fieldName) {
    // Setting the index field names reorders the table; any error it throws goes to the user
    // through guarded.
    guarded([this, &fieldName] { m_workspace.predictData().setIndexFieldNames(fieldName.toStdString()); });
}

void DataOutputPage::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Catches up on sizing skipped while the page was hidden.
    if (m_sizePending) sizeColumns();
}

void DataOutputPage::sizeColumns() {
    m_sizePending = false;
    // Each column as wide as its title and the widest value it shows (a sample of the rows for a
    // long run); a new run only ever widens a column, so a user's own wider widths stay.
    const bool newFields = m_model->columnCount() != m_sizedColumns;
    // m_sizedColumns starts at -1, so the first sizing always counts as new fields and sets every
    // width.
    m_sizedColumns = m_model->columnCount();
    const QFontMetrics values = m_grid->fontMetrics();
    const QFontMetrics titles = m_grid->horizontalHeader()->fontMetrics();
    const int rows = m_model->rowCount();
    constexpr int kSampledRows = 1000;
    // 25,000 rows give a step of 25, so rows 0, 25, ... 24,975 are measured, and the last row,
    // 24,999, below; up to 1,999 rows the step is 1 and every row is measured.
    const int step = std::max(1, rows / kSampledRows);
    for (int c = 0; c < m_model->columnCount(); ++c) {
        // Room for the order arrow beside the title.
        int width = titles.horizontalAdvance(m_model->headerData(c, Qt::Horizontal).toString()) + 28;
        for (int r = 0; r < rows; r += step)
            width = std::max(width, values.horizontalAdvance(m_model->data(m_model->index(r, c)).toString()) + 12);
        // The last row is measured even when the step skips it.
        if (rows > 0)
            width = std::max(width, values.horizontalAdvance(m_model->data(m_model->index(rows - 1, c)).toString()) + 12);
        // With the same fields a column only grows; a change in the column count resets every
        // width, narrower ones too.
        if (newFields || width > m_grid->columnWidth(c)) m_grid->setColumnWidth(c, width);
    }
}

}  // namespace morvane
