/*
 * A row of tool buttons that moves and edits a Table's cursor, built from the kinds the caller
 * lists. Each button's text, hint and auto-repeat come from the kButtons table. A click goes
 * through press, which runs act under runGuarded and then emits acted. The three dialog kinds only
 * emit dialogRequested for a listener to open; the others work on the table once it is open. A
 * bookmark is kept as the cells of its row, so it can be found again after a reorder.
 */
#include "db_navigator.h"

#include <QHBoxLayout>
#include <QToolButton>
#include <algorithm>

#include "core/table.h"
#include "error_box.h"

namespace morvane {

namespace {

struct ButtonDef {
    NavButton kind;
    const char* name;
    const char* text;
    const char* hint;
    bool repeats;
};

// clang-format off
constexpr ButtonDef kButtons[] = {
    {NavButton::First, "First", "|<", "Move to first record", true},
    {NavButton::PriorPage, "PriorPage", "<<", "Move backward 10 records", true},
    {NavButton::Prior, "Prior", "<", "Move to prior record", true},
    {NavButton::Next, "Next", ">", "Move to next record", true},
    {NavButton::NextPage, "NextPage", ">>", "Move forward 10 records", true},
    {NavButton::Last, "Last", ">|", "Move to last record", true},
    {NavButton::SaveBookmark, "SaveBookmark", "B+", "Bookmark current record", false},
    {NavButton::RestoreBookmark, "RestoreBookmark", "B", "Go back to saved bookmark", false},
    {NavButton::FilterDialog, "FilterDialog", "Filter", "Filter the dataset", false},
    {NavButton::RecordViewDialog, "RecordViewDialog", "View", "View current record", false},
    {NavButton::LocateDialog, "LocateDialog", "Find", "Locate a specific record", false},
    {NavButton::Insert, "Insert", "+", "Insert new record", false},
    {NavButton::Delete, "Delete", "-", "Delete current record", false},
    {NavButton::Edit, "Edit", "Edit", "Edit current record", false},
    {NavButton::Post, "Post", "Post", "Post changes of current record", false},
    {NavButton::Cancel, "Cancel", "Cancel", "Cancel changes made to current record", false},
    {NavButton::Refresh, "Refresh", "Refresh", "Refresh the contents of the dataset", false},
};
// clang-format on

const ButtonDef& def(NavButton kind) {
    // The lookup dereferences its result, so each kind passed to def must have an entry in
    // kButtons.
    return *std::find_if(std::begin(kButtons), std::end(kButtons),
                         [kind](const ButtonDef& b) { return b.kind == kind; });
}

constexpr int kPage = 10;

/// The row at the cursor as one key: its cells in field order.
std::string rowKey(const Table& table) {
    std::string key;
    // Each cell is followed by the same separator, so cells "ab","c" and "a","bc" give different
    // keys.
    for (int f = 0; f < table.fieldCount(); ++f) key += table.asString(f) + '\x1f';
    return key;
}

}  // namespace

DbNavigator::DbNavigator(Table& table, Dialogs& dialogs, std::vector<NavButton> buttons, QWidget* parent)
    : QWidget(parent), m_table(table), m_dialogs(dialogs) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    for (NavButton kind : buttons) {
        const ButtonDef& b = def(kind);
        auto* button = new QToolButton(this);
        button->setObjectName(QString::fromUtf8(b.name));
        button->setText(QString::fromUtf8(b.text));
        button->setToolTip(QString::fromUtf8(b.hint));
        // Held down, a movement button fires again after 500 ms and then every 100 ms.
        if (b.repeats) {
            button->setAutoRepeat(true);
            button->setAutoRepeatDelay(500);
            button->setAutoRepeatInterval(100);
        }
        connect(button, &QToolButton::clicked, this, [this, kind] { press(kind); });
        layout->addWidget(button);
        // A kind listed twice keeps the last button created for it in the map.
        m_buttons[kind] = button;
    }
    layout->addStretch(1);
}

QToolButton* DbNavigator::button(NavButton kind) const {
    const auto it = m_buttons.find(kind);
    // Null for a kind this navigator was not built with.
    return it == m_buttons.end() ? nullptr : it->second;
}

QString DbNavigator::hint(NavButton kind) {
    return QString::fromUtf8(def(kind).hint);
}

void DbNavigator::press(NavButton kind) {
    runGuarded(m_dialogs, window(), [this, kind] { act(kind); });
    // acted is emitted after runGuarded returns, whether or not act threw.
    emit acted(kind);
}

void DbNavigator::act(NavButton kind) {
    switch (kind) {
        case NavButton::FilterDialog:
        case NavButton::RecordViewDialog:
        case NavButton::LocateDialog:
            // These return before the open check, so they are requested even with a closed table.
            emit dialogRequested(kind);
            return;
        default:
            break;
    }
    if (!m_table.isOpen()) return;
    const int rows = m_table.rowCount();
    switch (kind) {
        case NavButton::First:
            m_table.first();
            break;
        case NavButton::Last:
            m_table.last();
            break;
        case NavButton::Prior:
            m_table.prior();
            break;
        case NavButton::Next:
            m_table.next();
            break;
        case NavButton::PriorPage:
            // Position 3 moves to 0, not -7; with no rows nothing moves.
            if (rows > 0) m_table.moveTo(std::max(0, m_table.position() - kPage));
            break;
        case NavButton::NextPage:
            // With 25 rows at position 20, NextPage stops at 24 rather than 30.
            if (rows > 0) m_table.moveTo(std::min(rows - 1, m_table.position() + kPage));
            break;
        case NavButton::SaveBookmark:
            // Saved only when there is a current row; otherwise the earlier bookmark stays.
            if (m_table.position() >= 0) m_bookmark = rowKey(m_table);
            break;
        case NavButton::RestoreBookmark: {
            if (!m_bookmark) break;
            // The row may have moved in a new order: look it up by its cells. The views hear of
            // the end, not of every row passed on the way.
            const int start = m_table.position();
            int found = -1;
            const Table::ViewSuspension suspended(m_table);
            // The scan moves the cursor row by row and stops at the first match, so among
            // identical rows the earliest wins.
            for (int pos = 0; pos < rows && found < 0; ++pos) {
                m_table.moveTo(pos);
                if (rowKey(m_table) == *m_bookmark) found = pos;
            }
            // With no match the cursor goes back to where it started.
            if (found < 0 && start >= 0) m_table.moveTo(start);
            break;
        }
        case NavButton::Insert:
            m_table.insert();
            break;
        case NavButton::Delete:
            // Delete and Edit need a current row.
            if (m_table.position() >= 0) m_table.deleteRow();
            break;
        case NavButton::Edit:
            if (m_table.position() >= 0) m_table.edit();
            break;
        case NavButton::Post:
            // Post acts only while inserting or editing, and the m_beforePost hook runs just
            // before the row is posted.
            if (m_table.state() == Table::State::Insert || m_table.state() == Table::State::Edit) {
                if (m_beforePost) m_beforePost();
                m_table.post();
            }
            break;
        case NavButton::Cancel:
            m_table.cancel();
            break;
        case NavButton::Refresh: {
            // A suspension that ends at once brings deferred changes out to the views.
            const Table::ViewSuspension pulse(m_table);
            break;
        }
        default:
            break;
    }
}

}  // namespace morvane
