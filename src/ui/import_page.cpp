/*
 * Shows any CSV file in an editable grid over the workspace's import table; nothing read here
 * reaches the model. Reading a file closes the table, lets `readCsvFile` fill it, and then reloads
 * the model's layout so the grid picks up the new columns. The layout is also reloaded when the
 * reader fails, after the fields are cleared. Failed cell edits and failed reads both reach the
 * user through `runGuarded`.
 */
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
#include "workspace.h"

namespace morvane {

ImportPage::ImportPage(Workspace& workspace, Dialogs& dialogs, QWidget* parent)
    : QWidget(parent), m_workspace(workspace), m_dialogs(dialogs) {
    setObjectName(QStringLiteral("tbshtImport"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* importCsv = new QPushButton(QStringLiteral("Import CSV"), this);
    importCsv->setObjectName(QStringLiteral("btnImport"));
    auto* note = new QLabel(
        QStringLiteral("Currently this only displays data from a csv file - this is a work in progress"),
        this);
    note->setObjectName(QStringLiteral("Label1"));
    top->addWidget(importCsv);
    top->addWidget(note, 1);
    layout->addLayout(top);

    auto* grid = new QTableView(this);
    grid->setObjectName(QStringLiteral("wwDBGridImport"));
    // The model is built over the workspace's import table with the workspace's regional format.
    // The grid is its Qt parent.
    m_model = new TableModel(m_workspace.importData(), m_workspace.format(), grid);
    m_model->setEditable(true);  // typed changes stay in the table and are never written anywhere
    grid->setModel(m_model);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    grid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Clicking a header does not sort the grid.
    grid->horizontalHeader()->setSectionsClickable(false);
    // Each row is the font's height plus 4 pixels.
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 4);
    layout->addWidget(grid, 1);

    connect(importCsv, &QPushButton::clicked, this, &ImportPage::btnImportClick);
    connect(m_model, &TableModel::editFailed, this, [this](const QString& message) {
        // The edit failure is thrown as an `Error` inside `runGuarded`, so it is reported the same
        // way as a handler's own failure. Capturing by reference is fine because the lambda runs
        // before this slot returns.
        runGuarded(m_dialogs, this, [&] { throw Error(message.toStdString()); });
    });
}

void ImportPage::btnImportClick() {
    runGuarded(m_dialogs, window(), [this] {
        FileDialogOptions options;
        options.filter = QStringLiteral("CSV|*.csv|XML|*.xml|All files|*.*");
        options.defaultSuffix = QStringLiteral("csv");
        const auto path = m_dialogs.openFile(window(), options);
        // A cancelled dialog leaves the table and the grid exactly as they were.
        if (!path) return;
        Table& table = m_workspace.importData();
        // A table still open from the last file is closed before the reader fills it.
        if (table.isOpen()) table.close();
        try {
            // `encodeName` turns the chosen path into the platform's 8-bit file-name encoding.
            readCsvFile(QFile::encodeName(*path).toStdString(), table);
        } catch (...) {
            // A file the reader rejects leaves the grid empty, without the last file's columns.
            table.setFields({});
            m_model->reloadLayout();
            // The rethrow lets `runGuarded` report the reader's error once the grid has been
            // emptied.
            throw;
        }
        // The table is opened here only if the reader left it closed.
        if (!table.isOpen()) table.open();
        // The fields may have changed with the new file, so the model's columns are rebuilt, not
        // just its rows.
        m_model->reloadLayout();
    });
}

}  // namespace morvane
