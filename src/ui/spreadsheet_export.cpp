/*
 * Two ways to put a Table into a file. ExportToSpreadsheet writes an xlsx workbook to a new file
 * in the temporary folder and asks the dialogs to open it. If no program opens it, the user is
 * offered a copy elsewhere. SaveTableAs asks for a path and writes CSV or xlsx according to the
 * chosen extension. A wait cursor shows while writing, and failures are shown to the user or
 * thrown as Error.
 */
#include "spreadsheet_export.h"

#include "core/error.h"
#include "core/file_io.h"
#include "core/table_csv.h"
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

// Shows the fixed message with the reason appended, then throws a short Error. Since it never
// returns, each call ends the export.
[[noreturn]] void failExport(Dialogs& dialogs, QWidget* parent, const QString& reason) {
    dialogs.showError(parent, kAppTitle, kCannotOpen + reason);
    throw Error("Unable to create spreadsheet");
}

/// The save dialog for a table: a workbook, or with `csv` also comma-separated text.
FileDialogOptions workbookDialog(const QString& initialName, bool csv) {
    FileDialogOptions options;
    options.title = QStringLiteral("Save the table as");
    options.initialName = initialName;
    // With csv allowed the workbook stays the first choice; the filter pairs a description with a
    // pattern, separated by bars.
    options.filter = csv ? QStringLiteral("Excel workbook|*.xlsx|CSV (comma-separated)|*.csv")
                         : QStringLiteral("Excel workbook|*.xlsx");
    options.defaultSuffix = QStringLiteral("xlsx");
    return options;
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
    // Only the unique name is needed, so the file is closed before the exporter writes to that
    // path.
    file.close();

    int32_t rows = 0;
    // The cursor is restored on both paths: in the catch before failExport throws, and after the
    // try on success.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        rows = exportTableToXlsx(table, QFile::encodeName(path).toStdString());
    } catch (const std::exception& e) {
        QApplication::restoreOverrideCursor();
        // A partly written workbook is removed before the error is reported.
        QFile::remove(path);
        failExport(dialogs, parent, QString::fromUtf8(e.what()));
    }
    QApplication::restoreOverrideCursor();
    // A true result from openDocument is the case where nothing opened the workbook; false goes on
    // to the completion message.
    if (dialogs.openDocument(path)) {
        // The workbook is sound; only the program to show it is missing.
        const QString question =
            QStringLiteral("Exported to %1; no program to open .xlsx files was found.\n\nSave a copy elsewhere?")
                .arg(QDir::toNativeSeparators(path));
        if (!dialogs.askYesNo(parent, kAppTitle, question)) return;
        // The save dialog offers the temporary file's name and xlsx only; declining either
        // question returns quietly and leaves the temporary workbook in place.
        const auto copy = dialogs.saveFile(parent, workbookDialog(QFileInfo(path).fileName(), false));
        if (!copy) return;
        QFile source(path);
        if (!source.open(QIODevice::ReadOnly)) throw Error("Unable to read " + QFile::encodeName(path).toStdString());
        const QByteArray bytes = source.readAll();
        const std::string target = QFile::encodeName(*copy).toStdString();
        // The copy is written byte for byte through the same output routine as other outputs, and
        // a nonzero code becomes the error.
        if (const int error = writeOutputFile(target, std::string_view(bytes.constData(), bytes.size())))
            throw Error(outputFailure(target, error));
        return;
    }
    // Completion is announced only when at least one row was exported.
    if (rows > 0) dialogs.showInformation(parent, kAppTitle, QStringLiteral("Export completed"));
}

void SaveTableAs(Table& table, Dialogs& dialogs, QWidget* parent, const QString& initialName) {
    const auto chosen = dialogs.saveFile(parent, workbookDialog(initialName, true));
    if (!chosen) return;
    const std::string path = QFile::encodeName(*chosen).toStdString();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The guard restores the cursor on every exit, including the throws below.
    struct Restore {
        ~Restore() { QApplication::restoreOverrideCursor(); }
    } restore;
    // The extension decides the format, in any letter case; any name not ending in .csv is written
    // as a workbook.
    if (chosen->endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive)) {
        OutputFile out(path);
        // Writing and commit happen only when the file opened, and error() is checked either way.
        if (out.open()) {
            writeTableCsv(table, out.stream());
            out.commit();
        }
        if (out.error()) throw Error(outputFailure(out));
    } else {
        exportTableToXlsx(table, path);
    }
}

}  // namespace morvane
