#pragma once

#include <QString>
#include <QUrl>

#include <optional>

class QDialog;
class QWidget;
class QPrinter;

namespace morvane {

/// What a file dialog shows.
struct FileDialogOptions {
    QString title;
    QString initialName;    ///< file name the dialog starts with
    QString filter;         ///< pairs of description and pattern separated by bars: "Quillon files|*.qmv|All files|*.*"
    QString defaultSuffix;  ///< added to a typed name without extension (save dialogs), without the dot
    int selectedFilter = 0; ///< the filter entry in front when the dialog opens
};

/// "Quillon files|*.qmv|All files|*.*" in Qt's notation: "Quillon files (*.qmv);;All files (*.*)".
QString qtFileFilter(const QString& barSeparated);

/// The window's questions and messages, behind an interface a test can answer.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    /// A message box with an error icon and an OK button.
    virtual void showError(QWidget* parent, const QString& title, const QString& message) = 0;
    /// A message box with an information icon and Yes and No; true for Yes.
    virtual bool askYesNo(QWidget* parent, const QString& title, const QString& question) = 0;
    /// A message box with a warning icon and Yes and No; true for Yes.
    virtual bool askWarning(QWidget* parent, const QString& title, const QString& question) = 0;
    /// A question with an OK and a Cancel button; true for OK.
    virtual bool confirm(QWidget* parent, const QString& title, const QString& question) = 0;
    /// A plain information message.
    virtual void showInformation(QWidget* parent, const QString& title, const QString& message) = 0;
    /// The chosen file, or nullopt when cancelled.
    virtual std::optional<QString> openFile(QWidget* parent, const FileDialogOptions& options) = 0;
    virtual std::optional<QString> saveFile(QWidget* parent, const FileDialogOptions& options) = 0;
    /// The print dialog; false when cancelled.
    virtual bool setUpPrinter(QWidget* parent, QPrinter& printer) = 0;
    /// Hands a web address to the desktop; false when nothing could open it (no browser).
    virtual bool openUrl(const QUrl& url) = 0;
    /// Opens a document in the desktop's program for it; the reason when nothing could open it.
    virtual std::optional<QString> openDocument(const QString& path) = 0;
    /// Runs one of the window's own dialogs modally; true when the user accepted it.
    virtual bool runDialog(QDialog& dialog) = 0;
};

/// Opens a web address in the desktop's browser; when nothing can open it, an error box (with
/// the application's title) shows the address so that the user can open it by hand.
void openWebAddress(Dialogs& dialogs, QWidget* parent, const QUrl& url);

/// The real dialogs.
class QtDialogs : public Dialogs {
public:
    void showError(QWidget* parent, const QString& title, const QString& message) override;
    bool askYesNo(QWidget* parent, const QString& title, const QString& question) override;
    bool askWarning(QWidget* parent, const QString& title, const QString& question) override;
    bool confirm(QWidget* parent, const QString& title, const QString& question) override;
    void showInformation(QWidget* parent, const QString& title, const QString& message) override;
    std::optional<QString> openFile(QWidget* parent, const FileDialogOptions& options) override;
    std::optional<QString> saveFile(QWidget* parent, const FileDialogOptions& options) override;
    bool setUpPrinter(QWidget* parent, QPrinter& printer) override;
    bool openUrl(const QUrl& url) override;
    std::optional<QString> openDocument(const QString& path) override;
    bool runDialog(QDialog& dialog) override;
};

}  // namespace morvane
