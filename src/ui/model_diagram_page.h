#pragma once

#include <QImage>
#include <QWidget>

namespace morvane {

class Dialogs;

/// The "Model Diagram" tab: the compartment diagram, its notation text and saving it.
class ModelDiagramPage : public QWidget {
    Q_OBJECT
public:
    ModelDiagramPage(Dialogs& dialogs, QWidget* parent = nullptr);

    /// "Save Diagram to File": writes the picture as JPEG whatever the chosen extension.
    void btnSaveDiagramClick();
    /// "Print Model Diagram" (the button is not shown).
    void btnModelDiagramClick();

private:
    Dialogs& m_dialogs;
    QImage m_picture;                      ///< the diagram at its own size
    QWidget* m_imgModelDiagram = nullptr;  ///< ImgModelDiagram: the diagram scaled to the space
};

}  // namespace morvane
