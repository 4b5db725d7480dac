#pragma once

#include <QDialog>

class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace morvane {

class Table;

/// The filter dialog wwFilterDialogRegions: the table's fields in field order and a free-form
/// filter ("Continent = 'Europe' and MedianAge > 40", "Region = 'Aus' or Region = 'Ind'").
/// A double-click on a field adds its name to the filter text.
class FilterDialog : public QDialog {
    Q_OBJECT
public:
    explicit FilterDialog(const Table& table, QWidget* parent = nullptr);

    /// The filter as typed.
    QString filterText() const;
    void setFilterText(const QString& text);
    /// Lists the table's fields again.
    void reloadFields();

private:
    QListWidget* m_fields = nullptr;
    QPlainTextEdit* m_filter = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_clear = nullptr;
    QPushButton* m_cancel = nullptr;
    const Table& m_table;
};

}  // namespace morvane
