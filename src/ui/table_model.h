#pragma once

#include "core/regional_format.h"
#include "core/table.h"

#include <QAbstractTableModel>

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

signals:
    /// An edit could not be stored: the message to show.
    void editFailed(const QString& message);

private:
    void tableChanged(int change, int position);

    Table& m_table;
    RegionalFormat m_format;
    std::vector<int> m_columns;  // visible fields
    bool m_editable = false;
    Table::Subscription m_subscription;  // last: the first member to go
};

}  // namespace morvane
