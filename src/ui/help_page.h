#pragma once

#include <QWidget>

namespace morvane {

class Dialogs;

/// The "Help" tab: three pages of explanation and a link to the author's web page.
class HelpPage : public QWidget {
    Q_OBJECT
public:
    HelpPage(Dialogs& dialogs, QWidget* parent = nullptr);

    /// Opens the author's web page.
    void Button1Click();

private:
    Dialogs& m_dialogs;
};

}  // namespace morvane
