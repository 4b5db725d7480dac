/*
 * Shows how closely the best row of the models table follows the reported data: a label gives its
 * mean error in words, and a chart draws the reported 7-day averages as dots against that row's
 * projected line. Both table subscriptions lead to tablesChanged, which either refreshes at once
 * or, while the panel is held, only marks it stale so that ending the hold refreshes once. Each
 * refresh rebuilds everything from the tables: it reads the actuals, takes the best position, runs
 * fitBand on that one row, then replaces both series and refits the axes.
 */
#include "best_fit_panel.h"
#include "fit_landscape.h"

#include "core/convert.h"
#include "core/error.h"
#include "tuning/fit_band.h"

#include <QChart>
#include <QChartView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegend>
#include <QLineSeries>
#include <QScatterSeries>
#include <QValueAxis>

#include <algorithm>

namespace morvane {

BestFitPanel::BestFitPanel(const Table& cdsModels, const Table& cdsActuals, std::function<Scenario()> inputs,
                           const RegionalFormat& fmt, QWidget* parent)
    : QWidget(parent), m_models(cdsModels), m_actuals(cdsActuals), m_inputs(std::move(inputs)), m_format(fmt) {
    setObjectName(QStringLiteral("pnlBestFit"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_quality = new QLabel(this);
    m_quality->setObjectName(QStringLiteral("lblFitQuality"));
    m_quality->setWordWrap(true);
    m_quality->setMinimumWidth(150);
    m_quality->setMaximumWidth(220);
    m_quality->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(m_quality);

    auto* chart = new QChart;
    chart->setTheme(QChart::ChartThemeDark);  // as the prediction chart
    chart->legend()->setVisible(true);
    chart->legend()->setAlignment(Qt::AlignRight);
    chart->setMargins(QMargins(2, 2, 2, 2));
    chart->setBackgroundRoundness(0);
    m_target = new QScatterSeries(chart);
    m_target->setName(QStringLiteral("Reported 7D avg"));
    m_target->setMarkerSize(6);
    m_target->setColor(QColor(255, 140, 0));
    m_target->setBorderColor(QColor(255, 140, 0));
    m_projection = new QLineSeries(chart);
    m_projection->setName(QStringLiteral("Best fit"));
    m_projection->setColor(QColor(100, 180, 255));
    chart->addSeries(m_projection);
    chart->addSeries(m_target);
    auto* x = new QValueAxis(chart);
    auto* y = new QValueAxis(chart);
    x->setLabelFormat(QStringLiteral("%d"));
    y->setLabelFormat(QStringLiteral("%d"));
    x->setTickCount(5);
    y->setTickCount(3);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    for (QAbstractSeries* s : {static_cast<QAbstractSeries*>(m_target), static_cast<QAbstractSeries*>(m_projection)}) {
        s->attachAxis(x);
        s->attachAxis(y);
    }
    m_view = new QChartView(chart, this);
    m_view->setObjectName(QStringLiteral("chtBestFit"));
    m_view->setRenderHint(QPainter::Antialiasing);
    m_view->setMinimumSize(260, 120);
    layout->addWidget(m_view, 1);

    // Only a Reset or Layout change of the models table asks for a new best row; its other changes
    // are ignored here.
    m_subscription = cdsModels.subscribe([this](Table::Change change, int) {
        if (change == Table::Change::Reset || change == Table::Change::Layout) tablesChanged();
    });
    // Any change of the actuals except a cursor move redraws, since the reported points come
    // straight from its rows.
    m_actualsSubscription = cdsActuals.subscribe([this](Table::Change change, int) {
        if (change != Table::Change::CursorMoved) tablesChanged();
    });
    refresh();
}

QString BestFitPanel::qualityText() const { return m_quality->text(); }

// While held, refreshes are only recorded, so a search adding many batches runs the best row once
// instead of once per batch.
void BestFitPanel::tablesChanged() {
    if (m_held)
        m_stale = true;
    else
        refresh();
}

// Goes through tablesChanged, so while held the new flag shows only when the hold ends.
void BestFitPanel::setPartial(bool partial) {
    m_partial = partial;
    tablesChanged();
}

void BestFitPanel::setHeld(bool held) {
    m_held = held;
    // The stale flag is cleared before refresh, so a change during the refresh can mark the panel
    // stale again.
    if (!held && m_stale) {
        m_stale = false;
        refresh();
    }
}

void BestFitPanel::refresh() {
    QList<QPointF> target, projection;
    // Stays as written when there are no models rows or the tables lack the expected fields.
    QString quality = QStringLiteral("Best fit: run a search to see how well the model follows the reported data");
    try {
        if (m_actuals.isOpen()) {
            const int day = m_actuals.requireField("DayNo"), avg = m_actuals.requireField("NewCases7DAvg");
            for (int pos = 0; pos < m_actuals.rowCount(); ++pos) {
                const Value d = m_actuals.valueAt(pos, day), v = m_actuals.valueAt(pos, avg);
                // Rows with an empty day or average are skipped; integer and floating values both
                // become doubles.
                if (std::holds_alternative<std::monostate>(d) || std::holds_alternative<std::monostate>(v)) continue;
                auto number = [](const Value& x) {
                    if (const auto* i = std::get_if<int64_t>(&x)) return static_cast<double>(*i);
                    return std::get<double>(x);
                };
                target.append(QPointF(number(d), number(v)));
            }
        }
        const std::vector<int> best = bestPositions(m_models, 1);
        // Emptied results drop the partial flag, so rows arriving later are not shown as partial
        // unless setPartial says so again.
        if (best.empty()) m_partial = false;
        if (!best.empty()) {
            const ModelRow row = modelRowAt(m_models, best[0]);
            const double error = row.avgPCVariance7DNewCases;
            quality = QStringLiteral("Best fit: %1\nmean error %2 %")
                          .arg(QString::fromStdString(fitQualityWord(error)),
                               QString::fromStdString(objectiveText(error, m_format)));
            if (m_partial) quality += QStringLiteral("\n(partial results: the search stopped early)");
            RunOptions options;
            options.format = m_format;
            // The band is computed over a one-row span, and its high values are drawn as the best
            // fit's line.
            const FitBand run = fitBand(m_inputs(), std::span(&row, 1), PredictField::NewCases7DayAvg, options);
            for (size_t i = 0; i < run.day.size(); ++i) projection.append(QPointF(run.day[i], run.high[i]));
        }
    } catch (const Error&) {
        // Tables without the expected fields show nothing.
    }
    m_quality->setText(quality);
    m_target->replace(target);
    m_projection->replace(projection);
    // The axes take the reported days and both curves' values.
    double xHi = 1, yHi = 1;
    for (const QPointF& p : target) {
        xHi = std::max(xHi, p.x());
        yHi = std::max(yHi, p.y());
    }
    for (const QPointF& p : projection)
        if (p.x() <= xHi) yHi = std::max(yHi, p.y());
    QChart* chart = m_view->chart();
    chart->axes(Qt::Horizontal).front()->setRange(0, xHi);
    // The extra 5% keeps the highest point clear of the top edge.
    chart->axes(Qt::Vertical).front()->setRange(0, yHi * 1.05);
}

}  // namespace morvane
