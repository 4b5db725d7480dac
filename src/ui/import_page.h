#pragma once

#include <QWidget>

namespace morvane {

class Dialogs;
class TableModel;
class Workspace;

/// The "Import data" tab: "Import CSV" shows any CSV file with a header line in the grid
/// wwDBGridImport over the workspace's cdsImport; nothing is taken into the model.
class ImportPage : public QWidget {
    Q_OBJECT
public:
    ImportPage(Workspace& workspace, Dialogs& dialogs, QWidget* parent = nullptr);

    /// "Import CSV": asks for a file and shows it; a cancelled dialog changes nothing.
    void btnImportClick();

private:
    Workspace& m_workspace;
    Dialogs& m_dialogs;
    TableModel* m_model = nullptr;
};

}  // namespace morvane
