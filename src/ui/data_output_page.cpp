#include "data_output_page.h"

#include "core/table.h"
#include "table_model.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace morvane {

DataOutputPage::DataOutputPage(Table& cdsPredictData, const RegionalFormat& fmt, QWidget* parent)
    : QWidget(parent), m_table(cdsPredictData) {
    setObjectName(QStringLiteral("TabSheet7"));
    auto* layout = new QVBoxLayout(this);
    btnExportData = new QPushButton(QStringLiteral("Export to Excel"), this);
    btnExportData->setObjectName(QStringLiteral("btnExportData"));
    layout->addWidget(btnExportData, 0, Qt::AlignLeft);

    gridPredictData = new QTableView(this);
    gridPredictData->setObjectName(QStringLiteral("gridPredictData"));
    model = new TableModel(cdsPredictData, fmt, gridPredictData);
    gridPredictData->setModel(model);
    gridPredictData->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    gridPredictData->verticalHeader()->setDefaultSectionSize(gridPredictData->fontMetrics().height() + 4);
    gridPredictData->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    gridPredictData->horizontalHeader()->setSectionsClickable(true);
    connect(gridPredictData->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        const int field = model->fieldOfColumn(column);
        if (field >= 0) emit titleClicked(QString::fromStdString(m_table.field(field).name));
    });
    connect(model, &QAbstractItemModel::modelReset, this, &DataOutputPage::sizeColumns);
    layout->addWidget(gridPredictData, 1);
    sizeColumns();
}

void DataOutputPage::sizeColumns() {
    // Widths come from the fields; a user's own widths stay until the fields change.
    if (model->columnCount() == m_sizedColumns) return;
    m_sizedColumns = model->columnCount();
    const int charWidth = gridPredictData->fontMetrics().averageCharWidth();
    for (int c = 0; c < model->columnCount(); ++c)
        gridPredictData->setColumnWidth(c, model->columnWidthChars(c) * charWidth + 12);
}

}  // namespace morvane
