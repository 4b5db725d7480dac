#pragma once

#include "dialogs.h"

#include <QString>

#include <functional>

namespace morvane {

/// The application's title, used on every message box.
inline const QString kAppTitle = QStringLiteral("Tolvar's Morvane Modeller");

/// The message as the error box shows it: a full stop is added when the last character sorts
/// above "." (letters, digits, ":" and "?" get one; ")" and "%" do not).
QString withFullStop(const QString& message);

/// Runs a handler; an error it raises is shown in the error box and the window goes on.
/// Returns false when the handler failed.
bool runGuarded(Dialogs& dialogs, QWidget* parent, const std::function<void()>& handler);

}  // namespace morvane
