#pragma once

class QApplication;

namespace morvane {

/// Gives the application its dark look: the Fusion style, a dark palette and the style sheet.
void applyDarkStyle(QApplication& app);

}  // namespace morvane
