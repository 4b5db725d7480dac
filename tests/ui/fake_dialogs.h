#pragma once

#include "ui/dialogs.h"

#include <QDialog>
#include <QPrinter>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>

namespace morvane {

/// Dialogs that record what the window asked and answer from queues a test fills.
class FakeDialogs : public Dialogs {
public:
    struct Shown {
        QString kind;  // "error", "question", "warning", "confirm", "information", "open", "save", "print", "url", "document", "dialog"
        QString title;
        QString text;
        FileDialogOptions file;
    };

    void showError(QWidget*, const QString& title, const QString& message) override {
        shown.push_back({"error", title, message, {}});
    }
    bool askYesNo(QWidget*, const QString& title, const QString& question) override {
        shown.push_back({"question", title, question, {}});
        return pop(yesNoAnswers, false);
    }
    bool askWarning(QWidget*, const QString& title, const QString& question) override {
        shown.push_back({"warning", title, question, {}});
        return pop(warningAnswers, false);
    }
    bool confirm(QWidget*, const QString& title, const QString& question) override {
        shown.push_back({"confirm", title, question, {}});
        return pop(confirmAnswers, true);
    }
    void showInformation(QWidget*, const QString& title, const QString& message) override {
        shown.push_back({"information", title, message, {}});
    }
    std::optional<QString> openFile(QWidget*, const FileDialogOptions& options) override {
        shown.push_back({"open", options.title, {}, options});
        return pop(fileAnswers, std::optional<QString>());
    }
    std::optional<QString> saveFile(QWidget*, const FileDialogOptions& options) override {
        shown.push_back({"save", options.title, {}, options});
        return pop(fileAnswers, std::optional<QString>());
    }
    bool setUpPrinter(QWidget*, QPrinter& printer) override {
        shown.push_back({"print", {}, {}, {}});
        const bool accepted = pop(printAnswers, false);
        if (accepted && !printFile.isEmpty()) {
            // The chosen "printer" is a PDF file the test can look at.
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(printFile);
        }
        return accepted;
    }
    bool openUrl(const QUrl& url) override {
        shown.push_back({"url", {}, url.toString(), {}});
        return urlOpens;
    }
    std::optional<QString> openDocument(const QString& path) override {
        shown.push_back({"document", {}, path, {}});
        return openFailure;
    }
    /// The window's own dialogs: the next queued answer fills the real dialog's widgets and
    /// returns whether it is accepted; with none queued the dialog is cancelled.
    bool runDialog(QDialog& dialog) override {
        shown.push_back({"dialog", dialog.windowTitle(), {}, {}});
        if (dialogAnswers.empty()) return false;
        auto answer = std::move(dialogAnswers.front());
        dialogAnswers.pop_front();
        return answer(dialog);
    }

    /// The messages of the error boxes shown so far.
    QStringList errors() const {
        QStringList out;
        for (const auto& s : shown)
            if (s.kind == "error") out << s.text;
        return out;
    }

    std::deque<bool> yesNoAnswers, warningAnswers, confirmAnswers, printAnswers;
    std::optional<QString> openFailure;  ///< what opening a document reports; none: it opened
    bool urlOpens = true;                ///< what handing a web address to the desktop reports
    QString printFile;  ///< where an accepted print dialog sends the pages
    std::deque<std::optional<QString>> fileAnswers;
    std::deque<Shown> shown;
    std::deque<std::function<bool(QDialog&)>> dialogAnswers;

private:
    template <typename T>
    static T pop(std::deque<T>& queue, T fallback) {
        if (!queue.empty()) {
            fallback = std::move(queue.front());
            queue.pop_front();
        }
        return fallback;
    }
};

}  // namespace morvane
