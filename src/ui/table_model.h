#pragma once

#include "core/regional_format.h"
#include "core/table.h"

#include <QAbstractTableModel>

class QTableView;

namespace morvane {

/// Shows an in-memory table in a Qt view: one column per visible field, titled with its display
/// label, rows in the table's current order, reals with the field's display digits.
class TableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    TableModel(Table& table, const RegionalFormat& fmt, QObject* parent = nullptr);
    ~TableModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    /// Stores an edited cell (texts read with the regional format) and posts the row.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    /// Lets the view edit the cells.
    void setEditable(bool editable) { m_editable = editable; }

    /// The table field shown in a column.
    int fieldOfColumn(int column) const;
    /// The column's width in characters (the field's display width).
    int columnWidthChars(int column) const;
    /// Re-reads the fields (after the table's fields changed).
    void reloadLayout();
    /// The table's current row (-1 when it is closed or empty).
    int currentRow() const;
    /// The column of the field the table's rows are ordered by (the first of its index fields), or
    /// -1 when they are in the order they were added or that field is not shown.
    int orderColumn() const;

signals:
    /// The table's cursor moved to another row.
    void cursorMoved(int position);
    /// An edit could not be stored: the message to show.
    void editFailed(const QString& message);

private:
    void tableChanged(int change, int position);
    /// Tells the views that an edited row went from one place in the order to another.
    void rowMoved(int from, int to);

    Table& m_table;
    RegionalFormat m_format;
    std::vector<int> m_columns;  // visible fields
    bool m_editable = false;
    bool m_editing = false;  ///< setData is posting a row
    Table::Subscription m_subscription;  // last: the first member to go
};

/// Keeps a view on the table's current row: when the cursor moves and after the rows are read
/// again (a sort, an edit that moves its row, a new run), the view selects the table's current row
/// and scrolls to it, keeping its current column.
void followTableCursor(QTableView& view, TableModel& model);

/// Shows an arrow on the title of the column the table's rows are ordered by, kept up to date as
/// the order changes.
void showTableOrder(QTableView& view, TableModel& model);

}  // namespace morvane
