#include "table_model.h"

#include "core/convert.h"
#include "core/date.h"
#include "core/error.h"
#include "core/platform.h"
#include "core/table.h"

#include <cmath>

namespace morvane {

TableModel::TableModel(Table& table, const RegionalFormat& fmt, QObject* parent)
    : QAbstractTableModel(parent), m_table(table), m_format(fmt) {
    reloadLayout();
    m_subscription = m_table.subscribe(
        [this](Table::Change change, int position) { tableChanged(static_cast<int>(change), position); });
}

TableModel::~TableModel() = default;

void TableModel::reloadLayout() {
    beginResetModel();
    m_columns.clear();
    for (int f = 0; f < m_table.fieldCount(); ++f)
        if (m_table.field(f).visible) m_columns.push_back(f);
    endResetModel();
}

void TableModel::tableChanged(int change, int position) {
    switch (static_cast<Table::Change>(change)) {
        case Table::Change::Layout: reloadLayout(); break;
        case Table::Change::Reset:
        case Table::Change::RowChanged:
            // Posts and deletes can move rows anywhere in the order: refresh everything.
            beginResetModel();
            endResetModel();
            break;
        case Table::Change::CursorMoved: break;
    }
    (void)position;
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
    return f < 0 ? 10 : m_table.field(f).displayWidth;
}

QVariant TableModel::data(const QModelIndex& index, int role) const {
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
        if (def.type == FieldType::Date || def.type == FieldType::DateTime)
            return QString::fromStdString(Date(static_cast<int32_t>(std::floor(*x))).toLocaleText(m_format));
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
                    if (!date) throw Error(invalidDateMessage(text));
                    v = static_cast<double>(date->serial());
                    break;
                }
                default: v = strToFloat(text, m_format); break;
            }
        }
        m_table.moveTo(index.row());
        m_table.edit();
        try {
            m_table.setValue(f, v);
            m_table.post();
        } catch (...) {
            m_table.cancel();
            throw;
        }
    } catch (const std::exception& e) {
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
    if (role == Qt::TextAlignmentRole && orientation == Qt::Horizontal) return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    return QAbstractTableModel::headerData(section, orientation, role);
}

}  // namespace morvane
