#pragma once

#include <QWidget>

#include "core/regional_format.h"

class QLabel;
class QPushButton;
class QTableView;

namespace morvane {

class Dialogs;
class Table;
class TableModel;

/// The "Import data" tab: "Import CSV" shows any CSV file with a header line in the grid
/// wwDBGridImport over cdsImport; nothing is taken into the model.
class ImportPage : public QWidget {
    Q_OBJECT
public:
    ImportPage(Table& cdsImport, Dialogs& dialogs, const RegionalFormat& fmt, QWidget* parent = nullptr);

    /// "Import CSV": asks for a file and shows it; a cancelled dialog changes nothing.
    void btnImportClick();

    QPushButton* btnImport = nullptr;
    QLabel* lblNote = nullptr;
    QTableView* wwDBGridImport = nullptr;
    TableModel* model = nullptr;

private:
    Table& m_table;
    Dialogs& m_dialogs;
};

}  // namespace morvane
