/*
 * Runs handlers so that any std::exception becomes an error box instead of escaping, with
 * out-of-memory given its own text, and gives messages a closing full stop.
 */
#include "error_box.h"

#include "core/error.h"

#include <QApplication>

#include <exception>
#include <new>

namespace morvane {

QString withFullStop(const QString& message) {
    // Compares UTF-16 code units, so "Done" gets a stop while "Done." and "(x)" are left as they
    // are.
    if (!message.isEmpty() && message.back().unicode() > u'.') return message + u'.';
    return message;
}

bool runGuarded(Dialogs& dialogs, QWidget* parent, const std::function<void()>& handler) {
    QString message;
    try {
        handler();
        return true;
    } catch (const std::bad_alloc&) {
        message = QStringLiteral("Out of memory");
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    }
    // A long operation may have set the hourglass; the error ends it.
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    dialogs.showError(parent, kAppTitle, withFullStop(message));
    return false;
}

}  // namespace morvane
