/*
 * Implements the Qt dialogs and two free helpers. Message boxes are built with QMessageBox and
 * report the pressed button as a bool. openFile and saveFile share one anonymous helper: it turns
 * the bar-separated filter into Qt name filters, applies the options and returns the first chosen
 * path. openWebAddress falls back to an error box that shows the address when the desktop cannot
 * open it. openDocument starts xdg-open and judges success by its exit status within a time limit.
 */
#include "dialogs.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QStringList>

#include "error_box.h"

namespace morvane {

// Splits on bars and pairs each description with the pattern after it, turning semicolon-separated
// patterns into Qt's space-separated list. A trailing description with no pattern is dropped,
// because the loop needs i + 1 in range. Example: "CSV files|*.csv;*.txt|All" becomes "CSV files
// (*.csv *.txt)".
QString qtFileFilter(const QString& barSeparated) {
    const QStringList parts = barSeparated.split(u'|');
    QStringList entries;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(u';', u' ');
        entries << QStringLiteral("%1 (%2)").arg(parts[i], patterns);
    }
    return entries.join(QStringLiteral(";;"));
}

void QtDialogs::showError(QWidget* parent, const QString& title, const QString& message) {
    QMessageBox::critical(parent, title, message);
}

bool QtDialogs::askYesNo(QWidget* parent, const QString& title, const QString& question) {
    QMessageBox box(QMessageBox::Information, title, question, QMessageBox::Yes | QMessageBox::No, parent);
    return box.exec() == QMessageBox::Yes;
}

bool QtDialogs::askWarning(QWidget* parent, const QString& title, const QString& question) {
    QMessageBox box(QMessageBox::Warning, title, question, QMessageBox::Yes | QMessageBox::No, parent);
    return box.exec() == QMessageBox::Yes;
}

bool QtDialogs::confirm(QWidget* parent, const QString& title, const QString& question) {
    QMessageBox box(QMessageBox::Question, title, question, QMessageBox::Ok | QMessageBox::Cancel, parent);
    return box.exec() == QMessageBox::Ok;
}

void QtDialogs::showInformation(QWidget* parent, const QString& title, const QString& message) {
    QMessageBox::information(parent, title, message);
}

namespace {

std::optional<QString> runFileDialog(QWidget* parent, const FileDialogOptions& options, QFileDialog::AcceptMode mode) {
    QFileDialog dialog(parent, options.title);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::AnyFile);
    // The converted filter is split back on ";;" so that selectedFilter indexes the same entries
    // the dialog shows; an index out of range leaves Qt's default choice.
    const QStringList filters = qtFileFilter(options.filter).split(QStringLiteral(";;"));
    dialog.setNameFilters(filters);
    if (options.selectedFilter >= 0 && options.selectedFilter < filters.size())
        dialog.selectNameFilter(filters[options.selectedFilter]);
    if (!options.defaultSuffix.isEmpty()) dialog.setDefaultSuffix(options.defaultSuffix);
    if (!options.initialName.isEmpty()) dialog.selectFile(options.initialName);
    // Save dialogs take an existing file without asking about overwriting it.
    if (mode == QFileDialog::AcceptSave) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // Cancelling and accepting with nothing selected both give nullopt.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

}  // namespace

std::optional<QString> QtDialogs::openFile(QWidget* parent, const FileDialogOptions& options) {
    return runFileDialog(parent, options, QFileDialog::AcceptOpen);
}

std::optional<QString> QtDialogs::saveFile(QWidget* parent, const FileDialogOptions& options) {
    return runFileDialog(parent, options, QFileDialog::AcceptSave);
}

bool QtDialogs::setUpPrinter(QWidget* parent, QPrinter& printer) {
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

bool QtDialogs::openUrl(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

void openWebAddress(Dialogs& dialogs, QWidget* parent, const QUrl& url) {
    if (dialogs.openUrl(url)) return;
    dialogs.showError(parent, kAppTitle,
                      QStringLiteral("No web browser could be opened for this address; open it in "
                                     "your browser yourself:\n%1")
                          .arg(url.toString()));
}

bool QtDialogs::runDialog(QDialog& dialog) { return dialog.exec() == QDialog::Accepted; }

std::optional<QString> QtDialogs::openDocument(const QString& path) {
    // xdg-open reports through its exit status; one that is still running has handed the file to
    // a program, which must not be stopped: it lives on and cleans itself up when it ends.
    auto* process = new QProcess;
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->start(QStringLiteral("xdg-open"), {path});
    // A process that never starts is deleted here, since no finished signal will come to delete it
    // later.
    if (!process->waitForStarted(5000)) {
        delete process;
        return QStringLiteral("The desktop's file opener (xdg-open from xdg-utils) could not be started");
    }
    if (!process->waitForFinished(4000)) return std::nullopt;
    // Success needs both a normal exit and exit code 0; a crash or a nonzero code gives a message
    // naming the path and the code.
    const bool opened = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    const int code = process->exitCode();
    if (opened) return std::nullopt;
    return QStringLiteral("No program on this computer could open %1 (xdg-open exit status %2)").arg(path).arg(code);
}

}  // namespace morvane
