#pragma once

class QWidget;

namespace morvane {

class Dialogs;
class Table;

/// Sends a table to the desktop's spreadsheet program: writes a new workbook in the user's
/// temporary folder and opens it, then says "Export completed" when rows were written. When the
/// workbook cannot be written or nothing can open it, shows why and raises
/// "Unable to create spreadsheet".
void ExportToSpreadsheet(Table& table, Dialogs& dialogs, QWidget* parent);

}  // namespace morvane
