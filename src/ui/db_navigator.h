#pragma once

#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QToolButton;

namespace morvane {

class Dialogs;
class Table;

/// A button of the navigator bar.
enum class NavButton {
    First,
    PriorPage,
    Prior,
    Next,
    NextPage,
    Last,
    SaveBookmark,
    RestoreBookmark,
    FilterDialog,
    RecordViewDialog,
    LocateDialog,
    Insert,
    Delete,
    Edit,
    Post,
    Cancel,
    Refresh
};

/// A navigator bar over a table: moves its cursor, keeps one bookmark, edits its current row and
/// asks for the dialogs it cannot open itself. A held-down move button repeats.
class DbNavigator : public QWidget {
    Q_OBJECT
public:
    /// The bar with the given buttons, in that order; failures go to the error box.
    DbNavigator(Table& table, Dialogs& dialogs, std::vector<NavButton> buttons, QWidget* parent = nullptr);

    /// The button of a kind, or nullptr when the bar has none.
    QToolButton* button(NavButton kind) const;
    /// The hint of a button kind.
    static QString hint(NavButton kind);
    /// Does what the button of a kind does.
    void press(NavButton kind);
    /// Runs before the table posts its row (a form writes its edits into the row).
    void setBeforePost(std::function<void()> hook) { m_beforePost = std::move(hook); }

signals:
    /// A dialog button was pressed (filter, record view or locate).
    void dialogRequested(NavButton kind);
    /// A button has done its work (also when it failed).
    void acted(NavButton kind);

private:
    void act(NavButton kind);

    Table& m_table;
    Dialogs& m_dialogs;
    std::map<NavButton, QToolButton*> m_buttons;
    std::optional<std::string> m_bookmark;
    std::function<void()> m_beforePost;  // the bookmarked row's cells as the table stores them
};

}  // namespace morvane
