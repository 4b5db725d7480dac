#include "chart_image.h"

#include "core/error.h"
#include "core/file_io.h"
#include "dialogs.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>
#include <QWidget>

namespace morvane {

void writeChartImage(QWidget& chart, const QString& path) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const std::string target = QFile::encodeName(path).toStdString();
    if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(chart.size());
        svg.setViewBox(QRect(QPoint(0, 0), chart.size()));
        svg.setTitle(QStringLiteral("Tolvar's Morvane Modeller chart"));
        QPainter painter;
        if (!painter.begin(&svg)) throw Error("Unable to write to " + target + ": the picture could not be drawn");
        chart.render(&painter);
        painter.end();
    } else {
        QImage image(chart.size() * chart.devicePixelRatioF(), QImage::Format_ARGB32);
        image.setDevicePixelRatio(chart.devicePixelRatioF());
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            chart.render(&painter);
        }
        if (!image.save(&buffer, "PNG"))
            throw Error("Unable to write to " + target + ": the picture could not be encoded");
    }
    if (const int error = writeOutputFile(target, std::string_view(bytes.constData(), bytes.size())))
        throw Error(outputFailure(target, error));
}

void saveChartImage(QWidget& chart, Dialogs& dialogs, QWidget* parent, const QString& initialName) {
    FileDialogOptions options;
    options.title = QStringLiteral("Save chart image");
    options.initialName = initialName;
    options.filter = QStringLiteral("PNG image|*.png|SVG image|*.svg");
    options.defaultSuffix = QStringLiteral("png");
    const auto path = dialogs.saveFile(parent, options);
    if (path) writeChartImage(chart, *path);
}

}  // namespace morvane
