#pragma once

#include "core/regional_format.h"

#include <QWidget>

class QPushButton;
class QTableView;

namespace morvane {

class Table;
class TableModel;

/// The "Data output" tab: an export button above the grid of the prediction table.
class DataOutputPage : public QWidget {
    Q_OBJECT
public:
    DataOutputPage(Table& cdsPredictData, const RegionalFormat& fmt, QWidget* parent = nullptr);

    QPushButton* btnExportData = nullptr;
    QTableView* gridPredictData = nullptr;
    TableModel* model = nullptr;

signals:
    /// A column title was clicked: the field shown in that column.
    void titleClicked(const QString& fieldName);

private:
    void sizeColumns();

    Table& m_table;
    int m_sizedColumns = -1;
};

}  // namespace morvane
