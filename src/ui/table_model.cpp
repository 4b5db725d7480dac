/*
 * Adapts a Table to Qt's item-model interface and keeps views in step with it. The model
 * subscribes to the table's change notices: a layout change rebuilds the list of visible fields, a
 * row change or reset resets the model, and a cursor move is passed on as cursorMoved. setData
 * posts an edit with m_editing set, so that the table's own notices are skipped and the views hear
 * of a row move instead. followTableCursor and showTableOrder hook a view to the model's reset,
 * layout and cursor signals, keeping its current row and sort arrow in line with the table.
 */
#include "table_model.h"

#include "core/convert.h"
#include "core/date.h"
#include "core/error.h"
#include "core/platform.h"
#include "core/table.h"
#include "core/text.h"
#include <QHeaderView>

#include <QItemSelectionModel>
#include <QTableView>

#include <algorithm>
#include <cmath>
#include <memory>

namespace morvane {

TableModel::TableModel(Table& table, const RegionalFormat& fmt, QObject* parent)
    : QAbstractTableModel(parent), m_table(table), m_format(fmt) {
    reloadLayout();
    // The subscription is made after reloadLayout, so the columns exist before any notice arrives.
    // The lambda captures this, and the member is declared last so that it is destroyed first,
    // ending notices before the other members go.
    m_subscription = m_table.subscribe(
        [this](Table::Change change, int position) { tableChanged(static_cast<int>(change), position); });
}

TableModel::~TableModel() = default;

void TableModel::reloadLayout() {
    beginResetModel();
    // m_columns maps a view column to a field index, with hidden fields skipped. For example, four
    // fields with field 1 hidden give {0, 2, 3}, so column 1 shows field 2.
    m_columns.clear();
    for (int f = 0; f < m_table.fieldCount(); ++f)
        if (m_table.field(f).visible) m_columns.push_back(f);
    endResetModel();
}

void TableModel::tableChanged(int change, int position) {
    switch (static_cast<Table::Change>(change)) {
        case Table::Change::Layout: reloadLayout(); break;
        case Table::Change::RowChanged:
            // During setData the views learn of the row through rowMoved; a reset here would drop
            // the open editor.
            if (m_editing) break;  // setData tells the views itself
            [[fallthrough]];
        case Table::Change::Reset:
            // Posts and deletes can move rows anywhere in the order: refresh everything.
            beginResetModel();
            endResetModel();
            break;
        case Table::Change::CursorMoved:
            // A posted row's cursor follows it to its new place; the views hear of that as the move.
            if (!m_editing) emit cursorMoved(position);
            break;
    }
}

void TableModel::rowMoved(int from, int to) {
    // A row that stays put, or a negative position, gets only a repaint of that row's cells, and
    // only when from is valid.
    if (from == to || from < 0 || to < 0) {
        if (from >= 0) emit dataChanged(index(from, 0), index(from, columnCount() - 1));
        return;
    }
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    // Persistent indexes (the current cell, the open editor, the selection) are remapped as if the
    // row were taken out and put back. For a move from 2 to 5, row 2 becomes 5 and rows 3..5 shift
    // up to 2..4. For a move from 5 to 2, rows 2..4 shift down to 3..5.
    for (const QModelIndex& i : before) {
        int row = i.row();
        if (row == from)
            row = to;
        else if (from < to && row > from && row <= to)
            --row;
        else if (to < from && row >= to && row < from)
            ++row;
        after.append(index(row, i.column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int TableModel::orderColumn() const {
    const std::string& names = m_table.indexFieldNames();
    if (names.empty()) return -1;
    // Only the first name of the ';'-separated list counts, so "Avg;Name" gives "Avg". With no
    // ';', find returns npos and substr takes the whole string; the match below ignores case.
    const std::string first = names.substr(0, names.find(';'));
    for (int c = 0; c < columnCount(); ++c)
        if (equalsIgnoreCase(m_table.field(m_columns[c]).name, first)) return c;
    return -1;
}

void showTableOrder(QTableView& view, TableModel& model) {
    auto show = [&view, &model] {
        const int column = model.orderColumn();
        // The lambda runs once now and again after each reset or layout change, the points at
        // which the order can change.
        view.horizontalHeader()->setSortIndicatorShown(column >= 0);
        if (column >= 0) view.horizontalHeader()->setSortIndicator(column, Qt::AscendingOrder);
    };
    QObject::connect(&model, &QAbstractItemModel::modelReset, &view, show);
    QObject::connect(&model, &QAbstractItemModel::layoutChanged, &view, show);
    show();
}

int TableModel::currentRow() const {
    return m_table.isOpen() ? m_table.position() : -1;
}

void followTableCursor(QTableView& view, TableModel& model) {
    // The column the user was in, kept across a reset that leaves the view without a current cell.
    auto column = std::make_shared<int>(0);
    QObject::connect(&model, &QAbstractItemModel::modelAboutToBeReset, &view, [&view, column] {
        // The current index is saved before the reset invalidates it.
        if (view.currentIndex().isValid()) *column = view.currentIndex().column();
    });
    auto show = [&view, &model, column] {
        const int row = model.currentRow();
        // The lambda does nothing when the table is closed, the cursor is beyond the rows, or no
        // field is visible.
        if (row < 0 || row >= model.rowCount() || model.columnCount() == 0) return;
        const QModelIndex current = view.currentIndex();
        // When the view is already on the row, its selection is left untouched.
        if (current.isValid() && current.row() == row) return;
        // The saved column can exceed the columns after a layout change: a saved 7 with 5 columns
        // clamps to 4.
        const int col = std::clamp(current.isValid() ? current.column() : *column, 0, model.columnCount() - 1);
        const QModelIndex index = model.index(row, col);
        view.selectionModel()->setCurrentIndex(index,
                                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        view.scrollTo(index);
    };
    QObject::connect(&model, &QAbstractItemModel::modelReset, &view, show);
    QObject::connect(&model, &TableModel::cursorMoved, &view, show);
}

int TableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !m_table.isOpen() ? 0 : m_table.rowCount();
}

int TableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

int TableModel::fieldOfColumn(int column) const {
    return column >= 0 && column < static_cast<int>(m_columns.size()) ? m_columns[column] : -1;
}

int TableModel::columnWidthChars(int column) const {
    const int f = fieldOfColumn(column);
    // A column that maps to no field gets a width of 10 characters.
    return f < 0 ? 10 : m_table.field(f).displayWidth;
}

QVariant TableModel::data(const QModelIndex& index, int role) const {
    // This row check also covers a closed table, whose rowCount is 0.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const int f = fieldOfColumn(index.column());
    if (f < 0) return {};
    const FieldDef& def = m_table.field(f);
    if (role == Qt::TextAlignmentRole)
        return def.type == FieldType::String ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                             : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    const Value v = m_table.valueAt(index.row(), f);
    if (const auto* i = std::get_if<int64_t>(&v)) return QString::number(*i);
    if (const auto* s = std::get_if<std::string>(&v)) return QString::fromStdString(*s);
    if (const auto* x = std::get_if<double>(&v)) {
        // Dates are held as a real day serial. floor drops the time of day, so a DateTime field
        // shows its date alone.
        if (def.type == FieldType::Date || def.type == FieldType::DateTime)
            return QString::fromStdString(Date(static_cast<int32_t>(std::floor(*x))).toLocaleText(m_format));
        // A displayDigits of 0 falls back to 15 digits.
        return QString::fromStdString(floatToStrDigits(*x, def.displayDigits ? def.displayDigits : 15, m_format));
    }
    return {};
}

Qt::ItemFlags TableModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (m_editable && index.isValid()) f |= Qt::ItemIsEditable;
    return f;
}

bool TableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!m_editable || role != Qt::EditRole || !index.isValid() || index.row() >= rowCount()) return false;
    const int f = fieldOfColumn(index.column());
    if (f < 0) return false;
    const std::string text = value.toString().toStdString();
    try {
        Value v;
        // Empty text stores an empty value, whatever the field's type.
        if (text.empty()) {
            v = std::monostate{};
        } else {
            switch (m_table.field(f).type) {
                case FieldType::Int32:
                case FieldType::Int64: v = int64_t{strToInt(text)}; break;
                case FieldType::String: v = text; break;
                case FieldType::Date:
                case FieldType::DateTime: {
                    const auto date = Date::parse(text, m_format, currentYear());
                    // Text that cannot be read as a date raises Error, which the outer handler
                    // reports through editFailed.
                    if (!date) throw Error(invalidDateMessage(text));
                    v = static_cast<double>(date->serial());
                    break;
                }
                // Any other field type is read as a real, using the regional format.
                default: v = strToFloat(text, m_format); break;
            }
        }
        // The post may move the row to its place in the table's order. The views hear of it as a
        // move, not a reset, so that an open editor, the current cell and the scroll position
        // follow the row instead of being dropped.
        const int from = index.row();
        // edit, setValue and post act on the table's current row, so the cursor is put on the
        // edited row first.
        m_table.moveTo(from);
        m_table.edit();
        m_editing = true;
        try {
            m_table.setValue(f, v);
            m_table.post();
        } catch (...) {
            m_editing = false;
            m_table.cancel();
            beginResetModel();
            endResetModel();
            throw;
        }
        m_editing = false;
        // After the post, the table's position is the row's new place in the order.
        rowMoved(from, m_table.position());
    } catch (const std::exception& e) {
        // Failures do not reach Qt: the message goes out through editFailed and setData returns
        // false.
        emit editFailed(QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

QVariant TableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role == Qt::DisplayRole && orientation == Qt::Horizontal) {
        const int f = fieldOfColumn(section);
        return f < 0 ? QVariant() : QString::fromStdString(m_table.field(f).label());
    }
    if (role == Qt::ToolTipRole && orientation == Qt::Horizontal) {
        // The whole title, for a column narrower than it.
        const int f = fieldOfColumn(section);
        return f < 0 ? QVariant() : QString::fromStdString(m_table.field(f).label());
    }
    if (role == Qt::TextAlignmentRole && orientation == Qt::Horizontal) return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    return QAbstractTableModel::headerData(section, orientation, role);
}

}  // namespace morvane
