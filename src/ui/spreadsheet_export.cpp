#include "spreadsheet_export.h"

#include "core/error.h"
#include "dialogs.h"
#include "error_box.h"
#include "exchange/spreadsheet.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace morvane {

namespace {

const QString kCannotOpen = QStringLiteral(
    "Unable to open MS Excel via OLE Automation\r"
    "This requires MS Excel to be installed on the computer correctly and the COM dlls registered with Windows\r"
    "This functionality will not work on Citrix servers if this application is running outside of the Citrix "
    "applications profile and thus is \"isolated\" from MS Excel and unable to communicate with it\r");

[[noreturn]] void failExport(Dialogs& dialogs, QWidget* parent, const QString& reason) {
    dialogs.showError(parent, kAppTitle, kCannotOpen + reason);
    throw Error("Unable to create spreadsheet");
}

}  // namespace

void ExportToSpreadsheet(Table& table, Dialogs& dialogs, QWidget* parent) {
    // Qt gives an empty path for a temporary folder that does not exist.
    const QString folder = QDir::tempPath();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        failExport(dialogs, parent, QStringLiteral("The temporary folder (TMPDIR) does not exist"));
    // A new file each time, as each export gave a new workbook; it stays for the spreadsheet program.
    QTemporaryFile file(folder + QStringLiteral("/morvane-export-XXXXXX.xlsx"));
    file.setAutoRemove(false);
    if (!file.open()) failExport(dialogs, parent, file.errorString());
    const QString path = file.fileName();
    file.close();

    int32_t rows = 0;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        rows = exportTableToXlsx(table, QFile::encodeName(path).toStdString());
    } catch (const std::exception& e) {
        QApplication::restoreOverrideCursor();
        QFile::remove(path);
        failExport(dialogs, parent, QString::fromUtf8(e.what()));
    }
    QApplication::restoreOverrideCursor();
    if (auto failure = dialogs.openDocument(path)) failExport(dialogs, parent, *failure);
    if (rows > 0) dialogs.showInformation(parent, kAppTitle, QStringLiteral("Export completed"));
}

}  // namespace morvane
