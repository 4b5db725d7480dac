/*
 * Shows one row of a Table as a column of line edits, one per field in field order, under a
 * DbNavigator bar that moves through the table and edits it. showRow refills every edit from the
 * current row. The edits are writable only while the table is in Insert or Edit state. showRow
 * runs after each navigator action and after each change the table announces to its subscriber.
 * Before the navigator posts, storeEdits parses each edit's trimmed text by its field's type and
 * writes it into the row. Closing the dialog cancels an insert or edit still open.
 */
#include "record_view_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

#include "core/convert.h"
#include "core/date.h"
#include "core/error.h"
#include "core/platform.h"
#include "core/table.h"
#include "db_navigator.h"

namespace morvane {

namespace {

// Formats field f of the current row according to which alternative the Value holds. Integers and
// strings are used as they stand. Doubles show as a locale date for Date and DateTime fields, and
// as a localised number otherwise. Any other alternative, such as an empty monostate, gives an
// empty string.
QString cellText(const Table& table, int f, const RegionalFormat& fmt) {
    const Value v = table.value(f);
    if (const auto* i = std::get_if<int64_t>(&v)) return QString::number(*i);
    if (const auto* s = std::get_if<std::string>(&v)) return QString::fromStdString(*s);
    if (const auto* x = std::get_if<double>(&v)) {
        const FieldType type = table.field(f).type;
        if (type == FieldType::Date || type == FieldType::DateTime)
            return QString::fromStdString(Date(static_cast<int32_t>(std::floor(*x))).toLocaleText(fmt));
        return QString::fromStdString(floatToStr(*x, fmt));
    }
    return {};
}

// The reverse of cellText for one field. Empty text becomes an empty monostate whatever the type,
// so clearing an edit clears the cell.
Value parseCell(const std::string& text, FieldType type, const RegionalFormat& fmt) {
    if (text.empty()) return std::monostate{};
    switch (type) {
        case FieldType::String:
            return text;
        case FieldType::Int32:
            return int64_t{strToInt(text)};
        case FieldType::Int64:
            // Int64 text goes through the float parser and is rounded to the nearest whole number,
            // so a parsed 2.5 stores 3.
            return static_cast<int64_t>(std::llround(strToFloat(text, fmt)));
        case FieldType::Date:
        case FieldType::DateTime: {
            const auto date = Date::parse(text, fmt, currentYear());
            // Text that is not a date throws instead of storing an empty cell; storeEdits does not
            // catch it.
            if (!date) throw Error(invalidDateMessage(text));
            return static_cast<double>(date->serial());
        }
        default:
            // Every other field type is read as a localised float.
            return strToFloat(text, fmt);
    }
}

}  // namespace

// Builds the navigator, one labelled edit per field and a Close button, then subscribes to the
// table. The showRow at the end fills the edits from the row that is current when the dialog
// opens.
RecordViewDialog::RecordViewDialog(Table& table, Dialogs& dialogs, const RegionalFormat& fmt, QWidget* parent)
    : QDialog(parent), m_table(table), m_format(fmt) {
    setObjectName(QStringLiteral("wwRecordViewDialogRegion"));
    setWindowTitle(QStringLiteral("Record View"));
    auto* layout = new QVBoxLayout(this);
    m_navigator = new DbNavigator(
        table, dialogs,
        {NavButton::First, NavButton::Prior, NavButton::Next, NavButton::Last, NavButton::Insert,
         NavButton::Delete, NavButton::Edit, NavButton::Post, NavButton::Cancel, NavButton::Refresh,
         NavButton::PriorPage, NavButton::NextPage, NavButton::SaveBookmark, NavButton::RestoreBookmark},
        this);
    m_navigator->setObjectName(QStringLiteral("RecordViewNavigator"));
    // storeEdits runs before each post, so the typed texts reach the row being posted.
    m_navigator->setBeforePost([this] { storeEdits(); });
    layout->addWidget(m_navigator);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    auto* fields = new QWidget;
    auto* form = new QFormLayout(fields);
    // Edits are pushed in field index order, so an edit's position in m_edits is its field index;
    // edit() and showRow rely on that.
    for (int f = 0; f < table.fieldCount(); ++f) {
        auto* edit = new QLineEdit(fields);
        edit->setObjectName(QStringLiteral("edt") + QString::fromStdString(table.field(f).name));
        form->addRow(QString::fromStdString(table.field(f).label()), edit);
        m_edits.push_back(edit);
    }
    scroll->setWidget(fields);
    layout->addWidget(scroll, 1);
    auto* buttons = new QDialogButtonBox(this);
    m_close = buttons->addButton(QDialogButtonBox::Close);
    m_close->setObjectName(QStringLiteral("btnClose"));
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(buttons);

    connect(m_navigator, &DbNavigator::acted, this, &RecordViewDialog::showRow);
    // Any change, of whatever kind and on whatever row, redraws the edits. Because the
    // subscription is declared as the last member, it is destroyed first, while m_edits is still
    // intact.
    m_subscription = table.subscribe([this](Table::Change, int) { showRow(); });
    connect(this, &QDialog::finished, this, [this] {
        // Closing the dialog drops an edit that was not posted.
        if (m_table.state() == Table::State::Insert || m_table.state() == Table::State::Edit)
            m_table.cancel();
    });
    showRow();
    resize(460, 560);
}

RecordViewDialog::~RecordViewDialog() = default;

QLineEdit* RecordViewDialog::edit(const QString& fieldName) const {
    // An index outside m_edits gives nullptr, whether it is negative or too large.
    const int f = m_table.fieldIndex(fieldName.toStdString());
    return f >= 0 && f < static_cast<int>(m_edits.size()) ? m_edits[static_cast<size_t>(f)] : nullptr;
}

void RecordViewDialog::showRow() {
    // A closed table counts as Inactive, so its edits are emptied and read-only.
    const Table::State state = m_table.isOpen() ? m_table.state() : Table::State::Inactive;
    const bool editing = state == Table::State::Insert || state == Table::State::Edit;
    // A row is shown while editing, or when the position is not negative; otherwise every edit is
    // emptied.
    const bool hasRow = m_table.isOpen() && (editing || m_table.position() >= 0);
    // The loop stops at the smaller of the edit count and the field count, so edits beyond the
    // table's current fields are left as they were.
    for (int f = 0; f < static_cast<int>(m_edits.size()) && f < m_table.fieldCount(); ++f) {
        QLineEdit* e = m_edits[static_cast<size_t>(f)];
        e->setText(hasRow ? cellText(m_table, f, m_format) : QString());
        e->setReadOnly(!editing);
    }
}

void RecordViewDialog::storeEdits() {
    // Writes every field, not only the changed ones. Each text is trimmed first, so an edit
    // holding only spaces stores an empty cell. A parse error stops the loop, and the fields
    // before it stay set.
    for (int f = 0; f < static_cast<int>(m_edits.size()) && f < m_table.fieldCount(); ++f) {
        const std::string text = m_edits[static_cast<size_t>(f)]->text().trimmed().toStdString();
        m_table.setValue(f, parseCell(text, m_table.field(f).type, m_format));
    }
}

}  // namespace morvane
