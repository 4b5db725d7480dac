#include "import_page.h"

#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "core/error.h"
#include "core/table.h"
#include "dialogs.h"
#include "error_box.h"
#include "exchange/csv_reader.h"
#include "table_model.h"

namespace morvane {

ImportPage::ImportPage(Table& cdsImport, Dialogs& dialogs, const RegionalFormat& fmt, QWidget* parent)
    : QWidget(parent), m_table(cdsImport), m_dialogs(dialogs) {
    setObjectName(QStringLiteral("tbshtImport"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    btnImport = new QPushButton(QStringLiteral("Import CSV"), this);
    btnImport->setObjectName(QStringLiteral("btnImport"));
    lblNote = new QLabel(
        QStringLiteral("Currently this only displays data from a csv file - this is a work in progress"),
        this);
    lblNote->setObjectName(QStringLiteral("Label1"));
    top->addWidget(btnImport);
    top->addWidget(lblNote, 1);
    layout->addLayout(top);

    wwDBGridImport = new QTableView(this);
    wwDBGridImport->setObjectName(QStringLiteral("wwDBGridImport"));
    model = new TableModel(cdsImport, fmt, wwDBGridImport);
    model->setEditable(true);  // typed changes stay in the table and are never written anywhere
    wwDBGridImport->setModel(model);
    wwDBGridImport->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    wwDBGridImport->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    wwDBGridImport->horizontalHeader()->setSectionsClickable(false);
    wwDBGridImport->verticalHeader()->setDefaultSectionSize(wwDBGridImport->fontMetrics().height() + 4);
    layout->addWidget(wwDBGridImport, 1);

    connect(btnImport, &QPushButton::clicked, this, &ImportPage::btnImportClick);
    connect(model, &TableModel::editFailed, this, [this](const QString& message) {
        runGuarded(m_dialogs, this, [&] { throw Error(message.toStdString()); });
    });
}

void ImportPage::btnImportClick() {
    runGuarded(m_dialogs, window(), [this] {
        FileDialogOptions options;
        options.filter = QStringLiteral("CSV|*.csv|XML|*.xml|All files|*.*");
        options.defaultSuffix = QStringLiteral("csv");
        const auto path = m_dialogs.openFile(window(), options);
        if (!path) return;
        if (m_table.isOpen()) m_table.close();
        try {
            readCsvFile(QFile::encodeName(*path).toStdString(), m_table);
        } catch (...) {
            // A file the reader rejects leaves the grid empty, without the last file's columns.
            m_table.setFields({});
            model->reloadLayout();
            throw;
        }
        if (!m_table.isOpen()) m_table.open();
        model->reloadLayout();
    });
}

}  // namespace morvane
