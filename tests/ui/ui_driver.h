#pragma once

// Drives a page as its user does: a control is found by its object name (the name the window's
// reference gives it), then clicked, typed into or read. What a page offers other code, the tests
// ask through the page's own functions.

#include "model/scenario.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QWidget>

namespace morvane::test {

/// The control of a type with an object name under `root`; the test stops when there is none.
template <class T = QWidget>
T* control(const QObject* root, const char* name) {
    T* found = root->findChild<T*>(QString::fromLatin1(name));
    if (!found) qFatal("no control named %s", name);
    return found;
}

/// Clicks a button the way the user does.
inline void click(const QObject* root, const char* name) {
    QTest::mouseClick(control<QAbstractButton>(root, name), Qt::LeftButton);
}

/// Checks or clears a check box the way the user's click does (nothing happens when it is so).
inline void check(const QObject* root, const char* name, bool on) {
    control<QAbstractButton>(root, name)->setChecked(on);
}

/// True while a check box is checked.
inline bool checked(const QObject* root, const char* name) {
    return control<QAbstractButton>(root, name)->isChecked();
}

/// The field of a scenario input, found by its control name.
inline QLineEdit* inputField(const QObject* root, Input input) {
    return control<QLineEdit>(root, std::string(inputName(input)).c_str());
}

/// Clicks the title of a grid's column.
inline void clickTitle(QTableView* grid, int column) {
    QHeaderView* header = grid->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
}

}  // namespace morvane::test
