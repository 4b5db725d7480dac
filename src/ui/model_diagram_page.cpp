/*
 * Shows the model's compartment diagram, loaded from an embedded resource, beneath a read-only
 * notation text, and lets the user save it to an image file. A print button is also built and
 * wired, but it is hidden. The diagram is held once in m_picture. ScaledPicture gets its own copy
 * and paints it fitted to its current size, caching the scaled pixmap between paints. Both button
 * handlers run through runGuarded, which receives the Error they throw when encoding, writing or
 * printing fails.
 */
#include "model_diagram_page.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include "core/error.h"
#include "core/file_io.h"
#include "dialogs.h"
#include "error_box.h"

// morvane_ui is a static library: its resources are linked in only when something refers to them.
static void initDiagramResources() {
    Q_INIT_RESOURCE(morvane);
}

namespace morvane {

namespace {

// JPEG quality on Qt's 0 to 100 scale, used only when saving as JPEG. PNG saving passes -1, Qt's
// default.
constexpr int kJpegQuality = 95;

/// Shows a picture as large as the widget allows, keeping its proportions, centred.
class ScaledPicture : public QWidget {
public:
    ScaledPicture(const QImage& picture, QWidget* parent) : QWidget(parent), m_picture(picture) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setMinimumSize(120, 100);
    }

    // With no picture the hint is a fixed 600 by 500. Otherwise it is half the picture's size, so
    // a 1600 by 1200 diagram hints 800 by 600.
    QSize sizeHint() const override { return m_picture.isNull() ? QSize(600, 500) : m_picture.size() / 2; }

protected:
    void paintEvent(QPaintEvent*) override {
        if (m_picture.isNull()) return;
        // The largest size with the picture's proportions that fits the widget. A 1600 by 1200
        // picture in a 1000 by 500 widget gives 500 * 1600 / 1200 = 666 by 500.
        const QSize target = m_picture.size().scaled(size(), Qt::KeepAspectRatio);
        // A widget too small to give any non-empty size draws nothing.
        if (target.isEmpty()) return;
        // Smooth scaling of the full picture is slow; redo it only when the size changes.
        if (m_scaled.size() != target)
            m_scaled =
                QPixmap::fromImage(m_picture.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        QPainter painter(this);
        // Centres the scaled picture. In the example above it is drawn at x = (1000 - 666) / 2 =
        // 167, y = 0.
        painter.drawPixmap((width() - target.width()) / 2, (height() - target.height()) / 2, m_scaled);
    }

private:
    QImage m_picture;
    QPixmap m_scaled;
};

// The notation text shown in the memo beside the diagram, one entry per line.
QString notation() {
    return QStringList{
        QStringLiteral("The model is an enhanced SEIR model that includes hospital admissions and deaths."),
        QStringLiteral("Each compartment's daily change is its input minus its outputs; the arrows show the "
                       "daily flows between compartments."),
        QStringLiteral("N = total initial population at risk."),
        QStringLiteral("S = current susceptible persons"),
        QStringLiteral("E = current infected persons "),
        QStringLiteral("I = current infectious persons not admitted"),
        QStringLiteral(
            "New cases = the input to the infectious compartment = number Exposed / incubation period"),
        QStringLiteral(
            "R(t) = the effective reproduction number on the day; LOS = length of stay in hospital; "
            "IFR = inpatient fatality rate."),
    }
        .join(u'\n');
}

}  // namespace

ModelDiagramPage::ModelDiagramPage(Dialogs& dialogs, QWidget* parent) : QWidget(parent), m_dialogs(dialogs) {
    // The resources are registered before the load below. A failed load leaves m_picture null,
    // which ScaledPicture and the save both check for.
    initDiagramResources();
    m_picture.load(QStringLiteral(":/model_diagram.jpg"));
    auto* top = new QWidget(this);
    top->setObjectName(QStringLiteral("pnlDiagramTop"));

    auto* notes = new QPlainTextEdit(top);
    notes->setObjectName(QStringLiteral("Memo3"));
    notes->setReadOnly(true);
    notes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    notes->setPlainText(notation());
    notes->setFixedHeight(150);

    auto* save = new QPushButton(QStringLiteral("Save Diagram to File"), top);
    save->setObjectName(QStringLiteral("btnSaveDiagram"));
    auto* print = new QPushButton(QStringLiteral("Print Model Diagram"), top);
    print->setObjectName(QStringLiteral("btnModelDiagram"));
    // The print button is connected but hidden, so printing happens only when btnModelDiagramClick
    // is called directly.
    print->hide();

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(save);
    buttons->addWidget(print);
    buttons->addStretch();

    auto* topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->addWidget(notes, 1);
    topLayout->addLayout(buttons);

    // The picture widget takes its copy of m_picture here, after the load.
    m_imgModelDiagram = new ScaledPicture(m_picture, this);
    m_imgModelDiagram->setObjectName(QStringLiteral("ImgModelDiagram"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(top);
    layout->addWidget(m_imgModelDiagram, 1);

    // Each click goes through runGuarded, so an Error the handler throws goes there instead of out
    // of the slot.
    connect(save, &QPushButton::clicked, this,
            [this] { runGuarded(m_dialogs, this, [this] { btnSaveDiagramClick(); }); });
    connect(print, &QPushButton::clicked, this,
            [this] { runGuarded(m_dialogs, this, [this] { btnModelDiagramClick(); }); });
}

void ModelDiagramPage::btnSaveDiagramClick() {
    FileDialogOptions options;
    options.title = QStringLiteral("Save Picture As");
    options.initialName = QStringLiteral("MorvaneModelDiagram.jpg");
    options.filter = QStringLiteral("JPEG Image File|*.jpg;*.jpeg|PNG Image File|*.png");
    options.defaultSuffix = QStringLiteral("jpg");
    const std::optional<QString> path = m_dialogs.saveFile(this, options);
    // A cancelled save dialog writes nothing.
    if (!path) return;
    // PNG for a name ending in .png, JPEG for any other; written as every output of the program is.
    const bool png = path->endsWith(QStringLiteral(".png"), Qt::CaseInsensitive);
    // The image is encoded into memory first, so writeOutputFile receives the whole file in one
    // piece.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The chosen path in the local 8-bit file name encoding. It is used both for writing and in
    // the error messages.
    const std::string target = QFile::encodeName(*path).toStdString();
    // A null picture or a failed encode throws before anything is written to disk.
    if (m_picture.isNull() || !m_picture.save(&buffer, png ? "PNG" : "JPG", png ? -1 : kJpegQuality))
        throw Error("Unable to write to " + target + ": the picture could not be encoded");
    // A non-zero code from writeOutputFile is turned into the message by outputFailure and thrown.
    if (const int error = writeOutputFile(target, std::string_view(bytes.constData(), bytes.size())))
        throw Error(outputFailure(target, error));
}

void ModelDiagramPage::btnModelDiagramClick() {
    QPrinter printer(QPrinter::HighResolution);
    // A cancelled printer setup prints nothing.
    if (!m_dialogs.setUpPrinter(this, printer)) return;
    QPainter painter;
    if (!painter.begin(&printer)) throw Error("Unable to start printing");
    // The diagram is drawn at its own pixel size, 25 device units in from the page corner, without
    // being scaled to the page.
    painter.drawImage(QPoint(25, 25), m_picture);
    painter.end();
}

}  // namespace morvane
