#include "main_window.h"

#include <QAction>
#include <QMenuBar>
#include <QScrollArea>
#include <QTabWidget>

#include "core/error.h"
#include "data_output_page.h"
#include "error_box.h"
#include "fine_tune_page.h"
#include "global_data.h"
#include "global_page.h"
#include "help_page.h"
#include "import_page.h"
#include "model_diagram_page.h"
#include "predict_page.h"
#include "workspace.h"

namespace morvane {

namespace {

const QString kCaption =
    QStringLiteral("Tolvar's Morvane Tools using an enhanced SEIR epidemic model  (BETA - use at own risk)");

}  // namespace

TFormMorvane::TFormMorvane(Workspace& workspace, Dialogs& dialogs, QWidget* parent)
    : QMainWindow(parent), m_workspace(workspace), m_dialogs(dialogs) {
    setObjectName(QStringLiteral("FormMorvane"));
    setWindowTitle(kCaption);

    m_pages = new QTabWidget;
    m_pages->setObjectName(QStringLiteral("PageControl1"));
    m_predict = new PredictPage(workspace, dialogs);
    m_dataOutput = new DataOutputPage(workspace, dialogs);
    m_diagram = new ModelDiagramPage(dialogs);
    m_fineTune = new FineTunePage(workspace, dialogs);
    m_import = new ImportPage(workspace, dialogs);
    m_global = new GlobalPage(workspace, dialogs);
    m_help = new HelpPage(dialogs);
    m_pages->addTab(m_predict, QStringLiteral("Predictive chart"));
    m_pages->addTab(m_dataOutput, QStringLiteral("Data output"));
    m_pages->addTab(m_diagram, QStringLiteral("Model Diagram"));
    m_pages->addTab(m_fineTune, QStringLiteral("Fine tune model"));
    m_pages->addTab(m_import, QStringLiteral("Import data"));
    m_pages->addTab(m_global, QStringLiteral("Reported Global Data"));
    m_pages->addTab(m_help, QStringLiteral("Help"));

    // The whole client area scrolls when the window is smaller than its content.
    m_scroll = new QScrollArea;
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidget(m_pages);
    setCentralWidget(m_scroll);
    // No fixed minimum: below the pages' own minimum sizes the area scrolls instead of cutting labels.

    connect(m_fineTune, &FineTunePage::predictionWanted, this,
            [this] { m_pages->setCurrentWidget(m_predict); });
    // A region's reported figures chosen as the fit target go to the fine tuning, which is brought
    // forward: the global page knows no other page.
    connect(m_global, &GlobalPage::fitTargetChosen, this, [this](const FitTarget& target) {
        if (m_fineTune->useFitTarget(target)) m_pages->setCurrentWidget(m_fineTune);
    });
    connect(&m_workspace, &Workspace::jobFailed, this, &TFormMorvane::showJobFailure);

    buildMenus();
    resize(1064, 643 + menuBar()->sizeHint().height());
}

TFormMorvane::~TFormMorvane() = default;

void TFormMorvane::buildMenus() {
    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    m_viewImport = view->addAction(QStringLiteral("Import data"));
    m_viewGlobal = view->addAction(QStringLiteral("Reported Global Data"));
    for (QAction* a : {m_viewImport, m_viewGlobal}) a->setCheckable(true);
    connect(m_viewImport, &QAction::toggled, this, [this](bool on) { showTab(m_import, on); });
    connect(m_viewGlobal, &QAction::toggled, this, [this](bool on) { showTab(m_global, on); });
}

void TFormMorvane::showTab(QWidget* tab, bool visible) {
    const int index = m_pages->indexOf(tab);
    m_pages->setTabVisible(index, visible);
    if (visible) m_pages->setCurrentIndex(index);
}

void TFormMorvane::showJobFailure(const QString& message) {
    runGuarded(m_dialogs, this, [&] { throw Error(message.toStdString()); });
}

void TFormMorvane::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    // After the window is shown, before the user acts: prepare the tables and run preset 3.
    // The sequence runs once, however often the window is shown or activated later.
    if (!m_activated) QMetaObject::invokeMethod(this, &TFormMorvane::FormActivate, Qt::QueuedConnection);
}

void TFormMorvane::FormActivate() {
    if (m_activated) return;
    m_activated = true;
    runGuarded(m_dialogs, this, [this] {
        m_pages->setCurrentWidget(m_predict);
        m_pages->setTabVisible(m_pages->indexOf(m_fineTune), true);
        m_viewImport->setChecked(false);
        m_viewGlobal->setChecked(false);
        m_pages->setTabVisible(m_pages->indexOf(m_import), false);
        m_pages->setTabVisible(m_pages->indexOf(m_global), false);
        m_workspace.prepare();
    });
    m_predict->choosePreset(3);
    emit activated();
}

}  // namespace morvane
