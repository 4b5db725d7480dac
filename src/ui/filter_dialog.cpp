#include "filter_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/table.h"

namespace morvane {

FilterDialog::FilterDialog(const Table& table, QWidget* parent) : QDialog(parent), m_table(table) {
    setObjectName(QStringLiteral("wwFilterDialogRegions"));
    setWindowTitle(QStringLiteral("Filter"));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    lstFields = new QListWidget(this);
    lstFields->setObjectName(QStringLiteral("lstFields"));
    lstFields->setMaximumWidth(200);
    row->addWidget(lstFields);
    auto* right = new QVBoxLayout;
    right->addWidget(new QLabel(QStringLiteral("Filter (and, or, not, null; '%' matches any text):"), this));
    memFilter = new QPlainTextEdit(this);
    memFilter->setObjectName(QStringLiteral("memFilter"));
    right->addWidget(memFilter, 1);
    row->addLayout(right, 1);
    layout->addLayout(row, 1);
    auto* buttons = new QDialogButtonBox(this);
    btnOK = buttons->addButton(QDialogButtonBox::Ok);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnClear = buttons->addButton(QStringLiteral("Clear"), QDialogButtonBox::ResetRole);
    btnClear->setObjectName(QStringLiteral("btnClear"));
    btnCancel = buttons->addButton(QDialogButtonBox::Cancel);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    layout->addWidget(buttons);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnClear, &QPushButton::clicked, memFilter, &QPlainTextEdit::clear);
    connect(lstFields, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        memFilter->insertPlainText(item->text() + QStringLiteral(" "));
    });
    reloadFields();
    resize(560, 320);
}

void FilterDialog::reloadFields() {
    lstFields->clear();
    for (int f = 0; f < m_table.fieldCount(); ++f)
        lstFields->addItem(QString::fromStdString(m_table.field(f).name));
}

QString FilterDialog::filterText() const {
    return memFilter->toPlainText();
}
void FilterDialog::setFilterText(const QString& text) {
    memFilter->setPlainText(text);
}

}  // namespace morvane
