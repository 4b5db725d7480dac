/*
 * Builds a scenario report as an HTML string, lays it out in a QTextDocument and prints it into an
 * A4 landscape PDF held in memory. The sections follow the Report struct: heading, inputs, the
 * chart if there is one, summary lines, the fit and the comparison when present, and finally the
 * daily table. The daily table is split into blocks of columns, each starting a new page. Report
 * text passes through esc before entering the HTML. reportInputs and reportChart gather the inputs
 * and the paper chart for a Report, and writeReport saves the PDF bytes through the program's
 * output-file routine.
 */
#include "report.h"

#include "core/convert.h"
#include "core/error.h"
#include "core/file_io.h"
#include "core/table.h"
#include "chart_image.h"
#include "comparison_panel.h"
#include "input_pages.h"
#include "prediction_chart.h"
#include "table_model.h"

#include <QBuffer>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>

namespace morvane {

namespace {

/// Columns of the daily table per block, beside the day and the date that start every block.
constexpr int kDailyColumnsPerBlock = 9;

QString esc(const QString& text) {
    return text.toHtmlEscaped();
}

// QString::number fixes the decimals with a point, then localiseDecimal adapts the result to the
// regional format; 3.14159 with 2 decimals gives "3.14" before localising.
QString number(double v, int decimals, const RegionalFormat& fmt) {
    return QString::fromStdString(localiseDecimal(QString::number(v, 'f', decimals).toStdString(), fmt));
}

QString headerRow(const QStringList& titles) {
    QString html = QStringLiteral("<thead><tr>");
    for (const QString& t : titles) html += QStringLiteral("<th>%1</th>").arg(esc(t));
    return html + QStringLiteral("</tr></thead>");
}

QString tableStart() {
    return QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"1\" width=\"100%\" "
                          "style=\"border-collapse: collapse; border-color: #808080;\">");
}

// Every row is compared against the first row's figures, and only the first row is flagged by i ==
// 0. The name cell is left-aligned and the figure cells are right-aligned.
QString comparisonHtml(const std::vector<NamedComparison>& rows, const RegionalFormat& fmt) {
    QString html = tableStart() + headerRow(ComparisonPanel::columnTitles());
    for (size_t i = 0; i < rows.size(); ++i) {
        const QStringList cells = comparisonCells(QString::fromStdString(rows[i].name), rows[i].figures,
                                                  rows.front().figures, i == 0, fmt);
        html += QStringLiteral("<tr><td>%1</td>").arg(esc(cells[0]));
        for (qsizetype c = 1; c < cells.size(); ++c)
            html += QStringLiteral("<td align=\"right\">%1</td>").arg(esc(cells[c]));
        html += QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>");
}

/// The daily table in blocks of columns: the day and the date, then the next fields.
QString dailyHtml(const Table& daily, const RegionalFormat& fmt) {
    // Columns, headers and cell texts come from a TableModel over the table, which takes a
    // non-const Table, hence the cast.
    TableModel model(const_cast<Table&>(daily), fmt);
    const int columns = model.columnCount();
    const int rows = model.rowCount();
    std::vector<int> keys, rest;
    // Columns whose field is named DayNo or Date go to keys and repeat at the front of every
    // block; all other columns go to rest in model order.
    for (int c = 0; c < columns; ++c) {
        const QString name = QString::fromStdString(daily.field(model.fieldOfColumn(c)).name);
        (name == QLatin1String("DayNo") || name == QLatin1String("Date") ? keys : rest).push_back(c);
    }
    // Ceiling division with a minimum of one block. Twenty other columns make (20 + 8) / 9 = 3
    // blocks, and a table with only key columns still gets one block.
    const int blocks = std::max<int>(1, static_cast<int>((rest.size() + kDailyColumnsPerBlock - 1) / kDailyColumnsPerBlock));
    QString html;
    for (int b = 0; b < blocks; ++b) {
        std::vector<int> shown = keys;
        // Block b takes rest[9b] up to rest[9b + 8]; with 20 columns the third block holds the
        // last 2.
        for (size_t k = static_cast<size_t>(b) * kDailyColumnsPerBlock;
             k < rest.size() && k < static_cast<size_t>(b + 1) * kDailyColumnsPerBlock; ++k)
            shown.push_back(rest[k]);
        // Every block after the first starts on a new page.
        html += QStringLiteral("<h3%1>Daily table, part %2 of %3</h3>")
                    .arg(b > 0 ? QStringLiteral(" style=\"page-break-before: always;\"") : QString())
                    .arg(b + 1)
                    .arg(blocks);
        QStringList titles;
        for (int c : shown) titles << model.headerData(c, Qt::Horizontal).toString();
        html += tableStart() + headerRow(titles);
        for (int r = 0; r < rows; ++r) {
            html += QStringLiteral("<tr>");
            for (int c : shown)
                html += QStringLiteral("<td align=\"right\">%1</td>").arg(esc(model.data(model.index(r, c)).toString()));
            html += QStringLiteral("</tr>");
        }
        html += QStringLiteral("</table>");
    }
    return html;
}

}  // namespace

QByteArray reportPdf(const Report& report, const RegionalFormat& fmt) {
    QTextDocument doc;
    // The default font and style sheet set the sizes for the whole document; cells print at 7pt
    // under 8pt body text.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(8);
    doc.setDefaultFont(font);
    doc.setDefaultStyleSheet(QStringLiteral(
        "body { color: #101010; } h1 { font-size: 16pt; } h2 { font-size: 12pt; margin-top: 10px; } "
        "h3 { font-size: 10pt; } th { background-color: #e4e4e4; font-weight: bold; } td, th { font-size: 7pt; }"));

    QString html = QStringLiteral("<html><body>");
    html += QStringLiteral("<h1>Tolvar's Morvane Modeller: scenario report</h1>");
    // The start date is rebuilt from its year, month and day; if Date::fromYmd gives no value, a
    // default Date is shown instead.
    html += QStringLiteral("<p>Scenario: <b>%1</b><br/>Start date: %2<br/>Made: %3</p>")
                .arg(esc(report.scenarioName),
                     esc(QString::fromStdString(
                         Date::fromYmd(report.startDate.year(), report.startDate.month(), report.startDate.day())
                             .value_or(Date())
                             .toLongText(fmt))),
                     esc(report.made.toString(QStringLiteral("yyyy-MM-dd HH:mm"))));

    html += QStringLiteral("<h2>Inputs</h2>") + tableStart() +
            headerRow({QStringLiteral("Tab"), QStringLiteral("Input"), QStringLiteral("Value")});
    for (const ReportInput& in : report.inputs)
        html += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td></tr>")
                    .arg(esc(in.group), esc(in.label), esc(in.value));
    html += QStringLiteral("</table>");

    if (!report.chart.isNull()) {
        // The image is registered under the name chart.png, which the img tag below refers to.
        doc.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("chart.png")), report.chart);
        html += QStringLiteral("<h2 style=\"page-break-before: always;\">Chart: %1</h2>").arg(esc(report.chartTitle));
        // A4 across, less the margins, is about 970 pixels at 96 per inch.
        const int width = 950;
        // Keeps the aspect ratio at 950 pixels wide, and the max guards against a zero width. A
        // 2000 by 1100 chart gives 1100 * 950 / 2000 = 522 in integer division.
        const int height = report.chart.height() * width / std::max(1, report.chart.width());
        html += QStringLiteral("<p><img src=\"chart.png\" width=\"%1\" height=\"%2\"/></p>").arg(width).arg(height);
    }

    html += QStringLiteral("<h2>Summary</h2><p style=\"font-size: 9pt;\">");
    // Summary lines are joined with <br/>, with none before the first line.
    for (qsizetype i = 0; i < report.summary.size(); ++i)
        html += (i ? QStringLiteral("<br/>") : QString()) + esc(report.summary[i]);
    html += QStringLiteral("</p>");

    if (report.fit) {
        const ReportFit& f = *report.fit;
        html += QStringLiteral("<h2>Fit to the reported 7-day means</h2>") + tableStart() +
                headerRow({QStringLiteral("Statistic"), QStringLiteral("Value")});
        const auto row = [&html](const QString& label, const QString& value) {
            html += QStringLiteral("<tr><td>%1</td><td align=\"right\">%2</td></tr>").arg(esc(label), esc(value));
        };
        row(QStringLiteral("Largest variation (%)"), number(f.maxPCVariance, 2, fmt));
        row(QStringLiteral("Sum of variations (%)"), number(f.sumPCVariance, 2, fmt));
        row(QStringLiteral("Average variation (%)"), number(f.avgPCVariance, 2, fmt));
        row(QStringLiteral("Days compared"), QString::number(f.numberVariances));
        html += QStringLiteral("</table>");
    }

    if (!report.comparison.empty())
        html += QStringLiteral("<h2>Comparison with the pinned runs</h2>") + comparisonHtml(report.comparison, fmt);

    // The daily table needs both a table and an open one.
    if (report.daily && report.daily->isOpen())
        html += QStringLiteral("<div style=\"page-break-before: always;\"></div>") + dailyHtml(*report.daily, fmt);
    html += QStringLiteral("</body></html>");
    doc.setHtml(html);

    QByteArray bytes;
    // The PDF goes into bytes through a QBuffer. The writer lives in its own block, so it is
    // destroyed before bytes is returned.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setTitle(QStringLiteral("Scenario report: ") + report.scenarioName);
        writer.setCreator(QStringLiteral("Tolvar's Morvane Modeller"));
        // The document keeps a margin of its own (2 cm) and numbers the pages in it.
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(0, 0, 0, 0),
                                         QPageLayout::Millimeter));
        writer.setResolution(300);
        doc.print(&writer);
    }
    return bytes;
}

// Walks every Input in enum order, skipping the day count, then appends the day count under the
// Run group so it always ends the list. Tab and caption come from the input pages; the value is
// the scenario's text as typed.
std::vector<ReportInput> reportInputs(const Scenario& scenario) {
    const InputPages pages;
    std::vector<ReportInput> inputs;
    for (int i = 0; i < kInputCount; ++i) {
        const auto input = static_cast<Input>(i);
        if (input == Input::edtMaxDays) continue;
        inputs.push_back({pages.tabCaption(input), pages.caption(input),
                          QString::fromStdString(scenario.texts[input])});
    }
    inputs.push_back({QStringLiteral("Run"), QStringLiteral("No. days to run"),
                      QString::fromStdString(scenario.texts[Input::edtMaxDays])});
    return inputs;
}

QImage reportChart(const PredictionChart& chart) {
    // The chart passed in is const; only its print-look copy is resized and drawn.
    const std::unique_ptr<PredictionChart> paper = chart.copy(ChartLook::Print);
    const QSize size(kReportChartWidth, kReportChartHeight);
    paper->resize(size);
    QImage image(size, QImage::Format_RGB32);
    // The image is filled white first, since a new RGB32 QImage holds undefined pixels.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn at half the size and scaled up: the text keeps the size it has beside a chart on paper.
    painter.scale(2, 2);
    // The chart is laid out at 1000 by 550, and the 2x scale fills the 2000 by 1100 image.
    renderChart(*paper, painter, size / 2);
    return image;
}

void writeReport(const Report& report, const RegionalFormat& fmt, const QString& path) {
    const QByteArray pdf = reportPdf(report, fmt);
    const std::string target = QFile::encodeName(path).toStdString();
    // An empty PDF is treated as a drawing failure and is never written to the target.
    if (pdf.isEmpty()) throw Error("Unable to write to " + target + ": the report could not be drawn");
    // A nonzero code from writeOutputFile means failure, and outputFailure turns that code into
    // the message.
    if (const int error = writeOutputFile(target, std::string_view(pdf.constData(), static_cast<size_t>(pdf.size()))))
        throw Error(outputFailure(target, error));
}

}  // namespace morvane
