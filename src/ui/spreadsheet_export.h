#pragma once

#include <QString>

class QWidget;

namespace morvane {

class Dialogs;
class Table;

/// Sends a table to the desktop's spreadsheet program: writes a new workbook in the user's
/// temporary folder and opens it, then says "Export completed" when rows were written. When the
/// workbook cannot be written, shows why and raises "Unable to create spreadsheet". When it was
/// written but nothing could open it, says where it is and offers to save a copy elsewhere.
void ExportToSpreadsheet(Table& table, Dialogs& dialogs, QWidget* parent);

/// "Save as...": writes the table into a file the user names, a workbook (.xlsx) or, for a name
/// ending in .csv, comma-separated text. A failed write raises "Unable to write to PATH: reason"
/// and leaves an existing file as it was.
void SaveTableAs(Table& table, Dialogs& dialogs, QWidget* parent, const QString& initialName);

}  // namespace morvane
