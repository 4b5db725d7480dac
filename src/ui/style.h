#pragma once

#include <QPalette>
#include <QString>

class QApplication;

namespace morvane {

/// Gives the application its dark look: the Fusion style, a dark palette and the style sheet.
void applyDarkStyle(QApplication& app);

/// Gives the application, until the guard goes, the light look things print in: white paper and
/// dark ink, every size as in the dark look.
class PrintStyle {
public:
    explicit PrintStyle(QApplication& app);
    ~PrintStyle();
    PrintStyle(const PrintStyle&) = delete;
    PrintStyle& operator=(const PrintStyle&) = delete;

private:
    QApplication& m_app;
    QPalette m_palette;
    QString m_sheet;
};

}  // namespace morvane
