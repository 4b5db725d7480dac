#pragma once

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace morvane {

class Dialogs;

/// The "Help" tab: three pages of explanation and a link to the author's web page.
class HelpPage : public QWidget {
    Q_OBJECT
public:
    HelpPage(Dialogs& dialogs, QWidget* parent = nullptr);

    /// Opens the author's web page.
    void Button1Click();

    QPushButton* Button1 = nullptr;
    QLabel* Label74 = nullptr;
    QLabel* Label75 = nullptr;
    QTabWidget* pages = nullptr;
    QPlainTextEdit* Memo2 = nullptr;
    QPlainTextEdit* Memo4 = nullptr;
    QPlainTextEdit* Memo5 = nullptr;

private:
    Dialogs& m_dialogs;
};

}  // namespace morvane
