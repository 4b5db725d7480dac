/*
 * Builds the filter dialog: the table's field names in a list beside a free-text filter box, with
 * OK, Clear and Cancel buttons. The dialog only holds text. OK and Cancel close it through accept
 * and reject, Clear empties the box, and the caller reads and sets the text with filterText and
 * setFilterText.
 */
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
    m_fields = new QListWidget(this);
    m_fields->setObjectName(QStringLiteral("lstFields"));
    m_fields->setMaximumWidth(200);
    row->addWidget(m_fields);
    auto* right = new QVBoxLayout;
    right->addWidget(new QLabel(QStringLiteral("Filter (and, or, not, null; '%' matches any text):"), this));
    m_filter = new QPlainTextEdit(this);
    m_filter->setObjectName(QStringLiteral("memFilter"));
    right->addWidget(m_filter, 1);
    row->addLayout(right, 1);
    layout->addLayout(row, 1);
    auto* buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(QDialogButtonBox::Ok);
    m_ok->setObjectName(QStringLiteral("btnOK"));
    m_clear = buttons->addButton(QStringLiteral("Clear"), QDialogButtonBox::ResetRole);
    m_clear->setObjectName(QStringLiteral("btnClear"));
    m_cancel = buttons->addButton(QDialogButtonBox::Cancel);
    m_cancel->setObjectName(QStringLiteral("btnCancel"));
    layout->addWidget(buttons);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_clear, &QPushButton::clicked, m_filter, &QPlainTextEdit::clear);
    // The double-clicked field name goes in at the text cursor with a space after it, so several
    // names can be clicked in one after another.
    connect(m_fields, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        m_filter->insertPlainText(item->text() + QStringLiteral(" "));
    });
    reloadFields();
    resize(560, 320);
}

void FilterDialog::reloadFields() {
    // Clearing first keeps the list from doubling when it is called again.
    m_fields->clear();
    for (int f = 0; f < m_table.fieldCount(); ++f)
        m_fields->addItem(QString::fromStdString(m_table.field(f).name));
}

QString FilterDialog::filterText() const {
    return m_filter->toPlainText();
}
void FilterDialog::setFilterText(const QString& text) {
    m_filter->setPlainText(text);
}

}  // namespace morvane
