/*
 * Saves a picture of a chart. saveChartImage asks for a file name and then a size. writeChartImage
 * draws the chart through renderChart into an in-memory SVG or PNG, then hands the bytes to
 * writeOutputFile in one call. renderChart lays the chart out at the picture's size, renders the
 * scene, then lays it out again at its on-screen geometry, so the widget's own look comes back
 * after the drawing. A failed draw, encoding or write raises an Error naming the encoded path.
 */
#include "chart_image.h"

#include "core/error.h"
#include "core/file_io.h"
#include "dialogs.h"

#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QSpinBox>
#include <QSvgGenerator>

namespace morvane {

namespace {

/// Asks for a picture's size; none when the user cancels.
std::optional<QSize> askImageSize(Dialogs& dialogs, QWidget* parent, QSize initial) {
    // The dialog lives on the stack and owns the layout, spin boxes and buttons, so their values
    // must be read before it goes out of scope.
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("dlgChartImageSize"));
    dialog.setWindowTitle(QStringLiteral("Chart image size"));
    auto* form = new QFormLayout(&dialog);
    const auto side = [&dialog](const QString& name, int value) {
        auto* box = new QSpinBox(&dialog);
        box->setObjectName(name);
        box->setRange(kMinImageSide, kMaxImageSide);
        box->setSuffix(QStringLiteral(" px"));
        // An initial side outside the range is pulled into it: a chart 150 px wide on screen
        // starts at 200.
        box->setValue(std::clamp(value, kMinImageSide, kMaxImageSide));
        return box;
    };
    QSpinBox* width = side(QStringLiteral("spnImageWidth"), initial.width());
    QSpinBox* height = side(QStringLiteral("spnImageHeight"), initial.height());
    form->addRow(QStringLiteral("Width:"), width);
    form->addRow(QStringLiteral("Height:"), height);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    // runDialog returns false on Cancel, and no value is read then.
    if (!dialogs.runDialog(dialog)) return std::nullopt;
    return QSize(width->value(), height->value());
}

}  // namespace

void renderChart(QChartView& view, QPainter& painter, QSize size) {
    QChart* chart = view.chart();
    // The chart's geometry on screen, put back once the picture is drawn.
    const QRectF onScreen = chart->geometry();
    const QRectF drawn(QPointF(0, 0), QSizeF(size));
    const auto layOut = [chart](const QRectF& rect) {
        chart->setGeometry(rect);
        // Laying out may move the margins (a list of values beside the plot), which asks for
        // another layout: until the plot stays where it is.
        for (int pass = 0; pass < 4 && chart->layout(); ++pass) {
            const QRectF before = chart->plotArea();
            chart->layout()->activate();
            // The break needs pass > 0, so a chart with a layout is activated at least twice and
            // at most four times; with no layout no pass runs.
            if (chart->plotArea() == before && pass > 0) break;
        }
    };
    layOut(drawn);
    // The scene's region at the origin, now laid out at `size`, is drawn into the same rectangle
    // of the painter's device.
    view.scene()->render(&painter, drawn, drawn);
    layOut(onScreen);
}

void writeChartImage(QChartView& chart, const QString& path, QSize size) {
    // An empty size means the chart widget's size on screen.
    if (size.isEmpty()) size = chart.size();
    // The picture is built whole in memory first, so a failed draw or encoding throws before
    // anything reaches `path`.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const std::string target = QFile::encodeName(path).toStdString();
    if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(size);
        // A view box equal to the size makes one SVG unit one pixel of the layout.
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setTitle(QStringLiteral("Tolvar's Morvane Modeller chart"));
        QPainter painter;
        if (!painter.begin(&svg)) throw Error("Unable to write to " + target + ": the picture could not be drawn");
        renderChart(chart, painter, size);
        painter.end();
    } else {
        QImage image(size, QImage::Format_ARGB32);
        // Areas the chart leaves unpainted stay transparent in the PNG.
        image.fill(Qt::transparent);
        {
            // The painter is scoped so that it has ended before the image is encoded.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            renderChart(chart, painter, size);
        }
        if (!image.save(&buffer, "PNG"))
            throw Error("Unable to write to " + target + ": the picture could not be encoded");
    }
    // A non-zero result is an error code, which outputFailure turns into the message.
    if (const int error = writeOutputFile(target, std::string_view(bytes.constData(), bytes.size())))
        throw Error(outputFailure(target, error));
}

void saveChartImage(QChartView& chart, Dialogs& dialogs, QWidget* parent, const QString& initialName) {
    FileDialogOptions options;
    options.title = QStringLiteral("Save chart image");
    options.initialName = initialName;
    options.filter = QStringLiteral("PNG image|*.png|SVG image|*.svg");
    options.defaultSuffix = QStringLiteral("png");
    const auto path = dialogs.saveFile(parent, options);
    if (!path) return;
    // The size is asked only after a path is chosen; cancelling either dialog writes nothing.
    const auto size = askImageSize(dialogs, parent, chart.size());
    if (size) writeChartImage(chart, *path, *size);
}

}  // namespace morvane
