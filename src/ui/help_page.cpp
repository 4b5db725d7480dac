/*
 * Builds the "Help" tab: a top strip with two notes and a button that opens the web site, over a
 * tab widget of three help pages whose text comes from compiled-in Qt resources. The constructor
 * registers those resources first, because each page reads its `:/help/...` file while it is being
 * built. A page whose resource cannot be opened shows blank. The button's click goes through
 * `runGuarded`, the same path the other pages use for their handlers.
 */
#include "help_page.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "dialogs.h"
#include "error_box.h"

// morvane_ui is a static library: its resources are linked in only when something refers to them.
static void initHelpResources() {
    // Q_INIT_RESOURCE has to be used outside any namespace, which is why this wrapper sits above
    // `namespace morvane`.
    Q_INIT_RESOURCE(morvane);
}

namespace morvane {

namespace {

// Serves both as the button's caption and as the host part of the address that `Button1Click`
// opens.
const QString kWebSite = QStringLiteral("morvane-modeller.example");

QString helpText(const QString& resource) {
    QFile file(resource);
    // A resource that cannot be opened gives an empty string, so the page comes up blank and
    // nothing is thrown. The bytes are read as UTF-8.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

/// One page of help: navy text on a light background, editable on screen only.
QPlainTextEdit* helpMemo(const QString& name, const QString& resource, Qt::ScrollBarPolicy verticalBar,
                         QWidget* parent) {
    // The memo starts out as a child of the tab widget. `helpTab` later moves it into its own
    // page.
    auto* memo = new QPlainTextEdit(parent);
    memo->setObjectName(name);
    // A style sheet rather than a palette, so the application's style sheet cannot recolour it.
    memo->setStyleSheet(
        QStringLiteral("QPlainTextEdit { color: #000080; background-color: #FDFDF6; "
                       "font-family: 'DejaVu Sans', Tahoma; font-size: 15px; }"));
    // Lines wrap at the widget's width and the horizontal bar is always off, so the text never
    // needs sideways scrolling. Only the vertical bar's policy differs from page to page.
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setVerticalScrollBarPolicy(verticalBar);
    memo->setPlainText(helpText(resource));
    return memo;
}

// Wraps a memo in a page with zero margins so that it fills the whole tab.
QWidget* helpTab(QPlainTextEdit* memo) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    memo->setParent(page);
    layout->addWidget(memo);
    return page;
}

}  // namespace

// The order matters: resources are registered before any `helpMemo` call reads a `:/help/` path,
// and the memos exist before the tabs that hold them.
HelpPage::HelpPage(Dialogs& dialogs, QWidget* parent) : QWidget(parent), m_dialogs(dialogs) {
    // If this ran after the `helpMemo` calls, every help page would load empty.
    initHelpResources();
    auto* top = new QWidget(this);
    top->setObjectName(QStringLiteral("pnlHelpTop"));

    auto* webSite = new QPushButton(kWebSite, top);
    webSite->setObjectName(QStringLiteral("Button1"));
    webSite->setToolTip(QStringLiteral("Open the web site in the browser"));

    auto* aboutNote =
        new QLabel(QStringLiteral("This tool lets you enter variables, such as predicted R values, to get a "
                                  "general idea of the possible outcomes. A small change in a variable "
                                  "can make a massive difference in the outcome."),
                   top);
    aboutNote->setObjectName(QStringLiteral("Label74"));
    aboutNote->setWordWrap(true);

    auto* updatesNote =
        new QLabel(QStringLiteral("The actual reported data included in the tool is updated in new versions "
                                  "of the tool which can be downloaded."),
                   top);
    updatesNote->setObjectName(QStringLiteral("Label75"));
    updatesNote->setWordWrap(true);

    auto* labels = new QVBoxLayout;
    labels->addWidget(aboutNote);
    labels->addWidget(updatesNote);

    auto* topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    // The notes take all the spare width. The button keeps its natural size and stays at the top
    // when the notes wrap onto several lines.
    topLayout->addLayout(labels, 1);
    topLayout->addWidget(webSite, 0, Qt::AlignTop);

    auto* helpPages = new QTabWidget(this);
    helpPages->setObjectName(QStringLiteral("pages"));
    // The charting page always shows its vertical bar, whether or not the text fits.
    auto* chartingText = helpMemo(QStringLiteral("Memo2"), QStringLiteral(":/help/charting.txt"),
                                  Qt::ScrollBarAlwaysOn, helpPages);
    // These two pages show a bar only when their text does not fit the window.
    auto* fineTuningText = helpMemo(QStringLiteral("Memo4"), QStringLiteral(":/help/fine_tuning.txt"),
                                    Qt::ScrollBarAsNeeded, helpPages);
    auto* rValueText = helpMemo(QStringLiteral("Memo5"), QStringLiteral(":/help/r_value.txt"),
                                Qt::ScrollBarAsNeeded, helpPages);
    helpPages->addTab(helpTab(chartingText), QStringLiteral("Charting a Scenario"));
    helpPages->addTab(helpTab(fineTuningText), QStringLiteral("Fine tuning your model"));
    helpPages->addTab(helpTab(rValueText), QStringLiteral("Determining the R value"));
    helpPages->setCurrentIndex(0);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(top);
    // The stretch factor of 1 gives all the leftover height to the help pages, so the top strip
    // stays at its natural height.
    layout->addWidget(helpPages, 1);

    // The click is wrapped in `runGuarded` here, so `Button1Click` itself can be called directly
    // without the wrapper.
    connect(webSite, &QPushButton::clicked, this,
            [this] { runGuarded(m_dialogs, this, [this] { Button1Click(); }); });
}

void HelpPage::Button1Click() {
    openWebAddress(m_dialogs, window(), QUrl(QStringLiteral("https://") + kWebSite + u'/'));
}

}  // namespace morvane
