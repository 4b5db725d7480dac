#pragma once

#include <QDialog>
#include <vector>

#include "core/regional_format.h"
#include "core/table.h"

class QLineEdit;
class QPushButton;

namespace morvane {

class DbNavigator;
class Dialogs;

/// The record-view dialog wwRecordViewDialogRegion: the current row field by field with a flat
/// navigator that moves, inserts, deletes, edits, posts and cancels; the one place where the
/// user edits the table's rows by hand.
class RecordViewDialog : public QDialog {
    Q_OBJECT
public:
    RecordViewDialog(Table& table, Dialogs& dialogs, const RegionalFormat& fmt, QWidget* parent = nullptr);
    ~RecordViewDialog() override;

    /// The edit of a field (by name), or nullptr.
    QLineEdit* edit(const QString& fieldName) const;
    /// Shows the current row (or the row being edited) again.
    void showRow();
    /// The dialog's navigator bar.
    DbNavigator& navigator() const { return *m_navigator; }

private:
    /// Writes the edits into the row being edited or inserted.
    void storeEdits();

    DbNavigator* m_navigator = nullptr;
    QPushButton* m_close = nullptr;
    Table& m_table;
    RegionalFormat m_format;
    std::vector<QLineEdit*> m_edits;  // one per field
    Table::Subscription m_subscription;  // last: the first member to go
};

}  // namespace morvane
