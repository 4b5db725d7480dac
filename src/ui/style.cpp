/*
 * Sets the application's look through its global style, palette and style sheet. applyDarkStyle
 * installs Fusion, a dark palette and the dark sheet from the resources. PrintStyle swaps in a
 * light palette and the print sheet for as long as it lives, then puts back in its destructor the
 * palette and sheet that were in force when it was made. Both load the resources first so that the
 * sheets can be found.
 */
#include "style.h"

#include <QApplication>
#include <QFile>
#include <QPalette>
#include <QStyleFactory>

// The resources live in a static library: the linker keeps them only when they are asked for.
static void initResources() { Q_INIT_RESOURCE(morvane); }

namespace morvane {

void applyDarkStyle(QApplication& app) {
    initResources();
    // If Fusion cannot be created, the current style stays and only the palette and sheet change.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(fusion);
    QPalette p;
    const QColor window(0x1e, 0x2a, 0x3a), base(0x14, 0x1d, 0x29), text(0xe6, 0xec, 0xf2),
        button(0x2a, 0x3a, 0x50), highlight(0x2f, 0x80, 0xd0);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, button);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0x8a, 0x99, 0xab));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x6c, 0xb4, 0xff));
    // The Disabled settings must follow the settings above, because setting a role without a group
    // sets every group and would overwrite this grey.
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x70, 0x7c, 0x8a));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x70, 0x7c, 0x8a));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x70, 0x7c, 0x8a));
    app.setPalette(p);
    QFile sheet(QStringLiteral(":/dark.qss"));
    // A missing or unreadable sheet leaves the current sheet in place; the palette alone then
    // gives the look.
    if (sheet.open(QIODevice::ReadOnly)) app.setStyleSheet(QString::fromUtf8(sheet.readAll()));
}

// The palette and sheet are captured in the initializer list, before the body replaces them, so
// the destructor restores what was in force before.
PrintStyle::PrintStyle(QApplication& app) : m_app(app), m_palette(app.palette()), m_sheet(app.styleSheet()) {
    initResources();
    QPalette p;
    const QColor paper(Qt::white), ink(0x14, 0x14, 0x14);
    for (auto role : {QPalette::Window, QPalette::Base, QPalette::AlternateBase, QPalette::Button})
        p.setColor(role, paper);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) p.setColor(role, ink);
    p.setColor(QPalette::Highlight, QColor(0xc8, 0xdc, 0xf0));
    p.setColor(QPalette::HighlightedText, ink);
    app.setPalette(p);
    QFile sheet(QStringLiteral(":/print.qss"));
    if (sheet.open(QIODevice::ReadOnly)) app.setStyleSheet(QString::fromUtf8(sheet.readAll()));
}

PrintStyle::~PrintStyle() {
    m_app.setPalette(m_palette);
    m_app.setStyleSheet(m_sheet);
}

}  // namespace morvane
