/*
 * A locate dialog over one Table. The user picks a field in the combo box and types a value; First
 * or Next passes both to a RegionSearch. The row position it returns goes to moveToMatch, which
 * either moves the table there or reports that nothing was found. The RegionSearch remembers the
 * last search, so repeatLastSearch can run it again without reading the dialog's widgets. Every
 * search runs inside runGuarded with the Dialogs object.
 */
#include "locate_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/table.h"
#include "dialogs.h"
#include "error_box.h"

namespace morvane {

// reloadFields reads m_field, so it runs after both widgets exist. Next starts as the default
// button, so Enter repeats the search.
LocateDialog::LocateDialog(Table& table, Dialogs& dialogs, const RegionalFormat& fmt, QWidget* parent)
    : QDialog(parent), m_table(table), m_dialogs(dialogs), m_search(fmt) {
    setObjectName(QStringLiteral("wwLocateDialogRegions"));
    setWindowTitle(QStringLiteral("Locate Field Value"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_value = new QLineEdit(this);
    m_value->setObjectName(QStringLiteral("edtValue"));
    m_field = new QComboBox(this);
    m_field->setObjectName(QStringLiteral("cmbField"));
    form->addRow(QStringLiteral("Field Value"), m_value);
    form->addRow(QStringLiteral("Search Field"), m_field);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(this);
    m_findFirst = buttons->addButton(QStringLiteral("First"), QDialogButtonBox::ActionRole);
    m_findFirst->setObjectName(QStringLiteral("btnFindFirst"));
    m_findNext = buttons->addButton(QStringLiteral("Next"), QDialogButtonBox::ActionRole);
    m_findNext->setObjectName(QStringLiteral("btnFindNext"));
    m_close = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::AcceptRole);
    m_close->setObjectName(QStringLiteral("btnClose"));
    layout->addWidget(buttons);
    connect(m_findFirst, &QPushButton::clicked, this, &LocateDialog::findFirst);
    connect(m_findNext, &QPushButton::clicked, this, &LocateDialog::findNext);
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    reloadFields();
    setFindNextDefault(true);
}

void LocateDialog::reloadFields() {
    // On the first fill the combo box is still empty, so RegionSearch::kDefaultField is the name
    // looked for. Later reloads look for the field the user had chosen.
    const QString chosen =
        m_field->count() ? m_field->currentText() : QString::fromUtf8(RegionSearch::kDefaultField);
    m_field->clear();
    for (int f = 0; f < m_table.fieldCount(); ++f)
        m_field->addItem(QString::fromStdString(m_table.field(f).name));
    const int index = m_field->findText(chosen);
    // findText gives -1 when the wanted name is not among the table's fields. The first field is
    // then selected instead.
    m_field->setCurrentIndex(index >= 0 ? index : 0);
}

// Exactly one of the two search buttons is the default after every call.
void LocateDialog::setFindNextDefault(bool findNext) {
    m_findNext->setDefault(findNext);
    m_findFirst->setDefault(!findNext);
}

void LocateDialog::moveToMatch(int position) {
    // A negative position means the search found no match. The table stays on its current row.
    if (position < 0) {
        m_dialogs.showInformation(this, kAppTitle, QString::fromUtf8(RegionSearch::kNotFound));
        return;
    }
    m_table.moveTo(position);
}

void LocateDialog::findFirst() {
    runGuarded(m_dialogs, this, [this] {
        // A closed table is skipped without any message.
        if (!m_table.isOpen()) return;
        moveToMatch(m_search.findFirst(m_table, m_field->currentText().toStdString(),
                                       m_value->text().toStdString()));
    });
}

void LocateDialog::findNext() {
    runGuarded(m_dialogs, this, [this] {
        if (!m_table.isOpen()) return;
        moveToMatch(m_search.findNext(m_table, m_field->currentText().toStdString(),
                                      m_value->text().toStdString()));
    });
}

// Returns true once any search has been run, even when the table is closed and nothing moves.
bool LocateDialog::repeatLastSearch() {
    if (!m_search.hasSearched()) return false;
    // Errors are reported against the parent widget rather than the dialog, since this path does
    // not go through the dialog's buttons.
    runGuarded(m_dialogs, parentWidget(), [this] {
        if (m_table.isOpen()) moveToMatch(m_search.findNext(m_table));
    });
    return true;
}

}  // namespace morvane
