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

LocateDialog::LocateDialog(Table& table, Dialogs& dialogs, const RegionalFormat& fmt, QWidget* parent)
    : QDialog(parent), m_table(table), m_dialogs(dialogs), m_search(fmt) {
    setObjectName(QStringLiteral("wwLocateDialogRegions"));
    setWindowTitle(QStringLiteral("Locate Field Value"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    edtValue = new QLineEdit(this);
    edtValue->setObjectName(QStringLiteral("edtValue"));
    cmbField = new QComboBox(this);
    cmbField->setObjectName(QStringLiteral("cmbField"));
    form->addRow(QStringLiteral("Field Value"), edtValue);
    form->addRow(QStringLiteral("Search Field"), cmbField);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(this);
    btnFindFirst = buttons->addButton(QStringLiteral("First"), QDialogButtonBox::ActionRole);
    btnFindFirst->setObjectName(QStringLiteral("btnFindFirst"));
    btnFindNext = buttons->addButton(QStringLiteral("Next"), QDialogButtonBox::ActionRole);
    btnFindNext->setObjectName(QStringLiteral("btnFindNext"));
    btnClose = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::AcceptRole);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    layout->addWidget(buttons);
    connect(btnFindFirst, &QPushButton::clicked, this, &LocateDialog::findFirst);
    connect(btnFindNext, &QPushButton::clicked, this, &LocateDialog::findNext);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    reloadFields();
    setFindNextDefault(true);
}

void LocateDialog::reloadFields() {
    const QString chosen =
        cmbField->count() ? cmbField->currentText() : QString::fromUtf8(RegionSearch::kDefaultField);
    cmbField->clear();
    for (int f = 0; f < m_table.fieldCount(); ++f)
        cmbField->addItem(QString::fromStdString(m_table.field(f).name));
    const int index = cmbField->findText(chosen);
    cmbField->setCurrentIndex(index >= 0 ? index : 0);
}

void LocateDialog::setFindNextDefault(bool findNext) {
    btnFindNext->setDefault(findNext);
    btnFindFirst->setDefault(!findNext);
}

void LocateDialog::moveToMatch(int position) {
    if (position < 0) {
        m_dialogs.showInformation(this, kAppTitle, QString::fromUtf8(RegionSearch::kNotFound));
        return;
    }
    m_table.moveTo(position);
}

void LocateDialog::findFirst() {
    runGuarded(m_dialogs, this, [this] {
        if (!m_table.isOpen()) return;
        moveToMatch(m_search.findFirst(m_table, cmbField->currentText().toStdString(),
                                       edtValue->text().toStdString()));
    });
}

void LocateDialog::findNext() {
    runGuarded(m_dialogs, this, [this] {
        if (!m_table.isOpen()) return;
        moveToMatch(m_search.findNext(m_table, cmbField->currentText().toStdString(),
                                      edtValue->text().toStdString()));
    });
}

bool LocateDialog::repeatLastSearch() {
    if (!m_search.hasSearched()) return false;
    runGuarded(m_dialogs, parentWidget(), [this] {
        if (m_table.isOpen()) moveToMatch(m_search.findNext(m_table));
    });
    return true;
}

}  // namespace morvane
