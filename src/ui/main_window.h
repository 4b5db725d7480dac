#pragma once

#include <QMainWindow>

class QAction;
class QScrollArea;
class QTabWidget;

namespace morvane {

class DataOutputPage;
class Dialogs;
class FineTunePage;
class GlobalPage;
class HelpPage;
class ImportPage;
class ModelDiagramPage;
class PredictPage;
class Workspace;

/// The main window FormMorvane: the pages over one workspace, and the View menu. It owns no
/// data; the workspace outlives it.
class TFormMorvane : public QMainWindow {
    Q_OBJECT
public:
    TFormMorvane(Workspace& workspace, Dialogs& dialogs, QWidget* parent = nullptr);
    ~TFormMorvane() override;

    /// Once, after the window is first shown: the tables are prepared and preset 3 is run.
    void FormActivate();

    Workspace& workspace() const { return m_workspace; }
    /// The tab set PageControl1.
    QTabWidget* pages() const { return m_pages; }
    PredictPage* predictPage() const { return m_predict; }
    DataOutputPage* dataOutputPage() const { return m_dataOutput; }
    ModelDiagramPage* modelDiagramPage() const { return m_diagram; }
    HelpPage* helpPage() const { return m_help; }
    FineTunePage* fineTunePage() const { return m_fineTune; }
    ImportPage* importPage() const { return m_import; }
    GlobalPage* globalPage() const { return m_global; }
    QAction* viewImportAction() const { return m_viewImport; }
    QAction* viewGlobalAction() const { return m_viewGlobal; }

signals:
    /// The activation sequence has finished: preset 3's run is in the window.
    void activated();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void buildMenus();
    void showTab(QWidget* tab, bool visible);
    void showJobFailure(const QString& message);

    Workspace& m_workspace;
    Dialogs& m_dialogs;
    bool m_activated = false;

    QTabWidget* m_pages = nullptr;
    QScrollArea* m_scroll = nullptr;
    PredictPage* m_predict = nullptr;
    DataOutputPage* m_dataOutput = nullptr;
    ModelDiagramPage* m_diagram = nullptr;
    HelpPage* m_help = nullptr;
    FineTunePage* m_fineTune = nullptr;
    ImportPage* m_import = nullptr;
    GlobalPage* m_global = nullptr;
    QAction* m_viewImport = nullptr;
    QAction* m_viewGlobal = nullptr;
};

}  // namespace morvane
