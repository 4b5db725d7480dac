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
    Q_INIT_RESOURCE(morvane);
}

namespace morvane {

namespace {

const QString kWebSite = QStringLiteral("morvane-modeller.example");

QString helpText(const QString& resource) {
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

/// One page of help: navy text on a light background, editable on screen only.
QPlainTextEdit* helpMemo(const QString& name, const QString& resource, Qt::ScrollBarPolicy verticalBar,
                         QWidget* parent) {
    auto* memo = new QPlainTextEdit(parent);
    memo->setObjectName(name);
    // A style sheet rather than a palette, so the application's style sheet cannot recolour it.
    memo->setStyleSheet(
        QStringLiteral("QPlainTextEdit { color: #000080; background-color: #FDFDF6; "
                       "font-family: 'DejaVu Sans', Tahoma; font-size: 15px; }"));
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setVerticalScrollBarPolicy(verticalBar);
    memo->setPlainText(helpText(resource));
    return memo;
}

QWidget* helpTab(QPlainTextEdit* memo) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    memo->setParent(page);
    layout->addWidget(memo);
    return page;
}

}  // namespace

HelpPage::HelpPage(Dialogs& dialogs, QWidget* parent) : QWidget(parent), m_dialogs(dialogs) {
    initHelpResources();
    auto* top = new QWidget(this);
    top->setObjectName(QStringLiteral("pnlHelpTop"));

    Button1 = new QPushButton(kWebSite, top);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setToolTip(QStringLiteral("Open the web site in the browser"));

    Label74 =
        new QLabel(QStringLiteral("This tool lets you enter variables, such as predicted R values, to get a "
                                  "general idea of the possible outcomes. A small change in a variable "
                                  "can make a massive difference in the outcome."),
                   top);
    Label74->setObjectName(QStringLiteral("Label74"));
    Label74->setWordWrap(true);

    Label75 =
        new QLabel(QStringLiteral("The actual reported data included in the tool is updated in new versions "
                                  "of the tool which can be downloaded."),
                   top);
    Label75->setObjectName(QStringLiteral("Label75"));
    Label75->setWordWrap(true);

    auto* labels = new QVBoxLayout;
    labels->addWidget(Label74);
    labels->addWidget(Label75);

    auto* topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->addLayout(labels, 1);
    topLayout->addWidget(Button1, 0, Qt::AlignTop);

    pages = new QTabWidget(this);
    pages->setObjectName(QStringLiteral("pages"));
    Memo2 = helpMemo(QStringLiteral("Memo2"), QStringLiteral(":/help/charting.txt"), Qt::ScrollBarAlwaysOn,
                     pages);
    // These two pages show a bar only when their text does not fit the window.
    Memo4 = helpMemo(QStringLiteral("Memo4"), QStringLiteral(":/help/fine_tuning.txt"), Qt::ScrollBarAsNeeded,
                     pages);
    Memo5 =
        helpMemo(QStringLiteral("Memo5"), QStringLiteral(":/help/r_value.txt"), Qt::ScrollBarAsNeeded, pages);
    pages->addTab(helpTab(Memo2), QStringLiteral("Charting a Scenario"));
    pages->addTab(helpTab(Memo4), QStringLiteral("Fine tuning your model"));
    pages->addTab(helpTab(Memo5), QStringLiteral("Determining the R value"));
    pages->setCurrentIndex(0);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(top);
    layout->addWidget(pages, 1);

    connect(Button1, &QPushButton::clicked, this,
            [this] { runGuarded(m_dialogs, this, [this] { Button1Click(); }); });
}

void HelpPage::Button1Click() {
    m_dialogs.openUrl(QUrl(QStringLiteral("https://") + kWebSite + u'/'));
}

}  // namespace morvane
