#pragma once

#include <QDialog>

#include "core/regional_format.h"
#include "global/region_search.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace morvane {

class Dialogs;
class Table;

/// The locate dialog wwLocateDialogRegions: finds a row of a table whose chosen field starts with
/// the typed value (letter case ignored) and moves the table there; it stays open for further
/// searches until closed, and tells the user when nothing (more) is found.
class LocateDialog : public QDialog {
    Q_OBJECT
public:
    LocateDialog(Table& table, Dialogs& dialogs, const RegionalFormat& fmt, QWidget* parent = nullptr);

    /// Finds the first match from the top.
    void findFirst();
    /// Finds the next match after the current row.
    void findNext();
    /// "Search Next": repeats the last search without the dialog; false when nothing was searched yet.
    bool repeatLastSearch();
    /// Makes the find-next button the default one (Enter presses it).
    void setFindNextDefault(bool findNext);
    /// Lists the table's fields again (after its fields changed), keeping the chosen one.
    void reloadFields();

private:
    void moveToMatch(int position);

    QComboBox* m_field = nullptr;
    QLineEdit* m_value = nullptr;
    QPushButton* m_findFirst = nullptr;
    QPushButton* m_findNext = nullptr;
    QPushButton* m_close = nullptr;
    Table& m_table;
    Dialogs& m_dialogs;
    RegionSearch m_search;
};

}  // namespace morvane
