#include "data_output_page.h"

#include "core/table.h"
#include "error_box.h"
#include "spreadsheet_export.h"
#include "table_model.h"
#include "workspace.h"

#include <QHeaderView>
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
    layout->addWidget(exportData, 0, Qt::AlignLeft);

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
        const int field = m_model->fieldOfColumn(column);
        if (field >= 0) gridPredictDataTitleButtonClick(QString::fromStdString(table.field(field).name));
    });
    connect(m_model, &QAbstractItemModel::modelReset, this, &DataOutputPage::sizeColumns);
    connect(exportData, &QPushButton::clicked, this, &DataOutputPage::btnExportDataClick);
    layout->addWidget(m_grid, 1);
    sizeColumns();
}

bool DataOutputPage::guarded(const std::function<void()>& handler) {
    return runGuarded(m_dialogs, window(), handler);
}

void DataOutputPage::btnExportDataClick() {
    guarded([this] { ExportToSpreadsheet(m_workspace.predictData(), m_dialogs, window()); });
}

void DataOutputPage::gridPredictDataTitleButtonClick(const QString& fieldName) {
    guarded([this, &fieldName] { m_workspace.predictData().setIndexFieldNames(fieldName.toStdString()); });
}

void DataOutputPage::sizeColumns() {
    // Widths come from the fields; a user's own widths stay until the fields change.
    if (m_model->columnCount() == m_sizedColumns) return;
    m_sizedColumns = m_model->columnCount();
    const int charWidth = m_grid->fontMetrics().averageCharWidth();
    for (int c = 0; c < m_model->columnCount(); ++c)
        m_grid->setColumnWidth(c, m_model->columnWidthChars(c) * charWidth + 12);
}

}  // namespace morvane
