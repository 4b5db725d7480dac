#include "prediction_chart.h"

#include <QCandlestickSeries>
#include <QCandlestickSet>
#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFontMetricsF>
#include <QGraphicsItem>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLocale>
#include <QLogValueAxis>
#include <QMargins>
#include <QPainter>
#include <QScatterSeries>
#include <QValueAxis>
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "band_overlay.h"
#include "broken_line.h"
#include "chart_axes.h"
#include "chart_overlay.h"
#include "chart_points.h"
#include "event_overlay.h"
#include "pin_lines.h"
#include "value_list_overlay.h"
#include "core/table.h"
#include "model/predict_table.h"

namespace morvane {

namespace {

enum class Kind { Line, Bar, Point };

struct SeriesDef {
    const char* name;
    Kind kind;
    const char* field;   // the Y field of cdsPredictData
    const char* legend;  // the legend text
    QRgb colour;
    bool valueLabels;
};

enum SeriesId : int {
    kInfectious,
    kActiveCases,
    kInpatients,
    kDeaths,
    kNewCases7D,
    kActiveActual,
    kInpatientsActual,
    kDeathsActual7D,
    kNewCases7DActual,
    kSeries1,
    kSeries2,
    kSeries3,
    kSeries4,
    kSeries5,
    kSeries6,
    kSeries16,
    kRt,
    kEstimatedR,
    kSeriesCount
};
constexpr int kNoSeries = -1;

// clang-format off
constexpr std::array<SeriesDef, kSeriesCount> kSeries = {{
    {"Infectious", Kind::Line, "Infectious", "Projected confirmed cases", qRgb(255, 170, 60), false},
    {"ActiveCases", Kind::Bar, "ActiveCases", "Projected active cases", qRgb(86, 156, 214), false},
    {"Inpatients", Kind::Bar, "Inpatient", "Projected cases in hospital", qRgb(78, 201, 176), false},
    {"Deaths", Kind::Bar, "Deaths7DAvg", "Projected 7 day avg deaths", qRgb(170, 130, 210), false},
    {"NewCases7D", Kind::Line, "NewCases7DayAvg", "Projected new cases 7D avg", qRgb(100, 180, 255), false},
    {"ActiveActual", Kind::Point, "ActualActiveCases", "Reported active cases", qRgb(255, 215, 0), true},
    {"InpatientsActual", Kind::Point, "ActualInpatients", "Reported cases in hospital", qRgb(255, 120, 180), true},
    {"DeathsActual7D", Kind::Point, "ActualNewDeaths7D", "Reported 7 day avg deaths", qRgb(236, 63, 19), true},
    {"NewCases7DActual", Kind::Point, "ActualNewCases7D", "Reported cases 7D avg", qRgb(255, 140, 0), true},
    {"Series1", Kind::Bar, "Died", "Projected deaths", qRgb(200, 90, 90), false},
    {"Series2", Kind::Bar, "CumulativeCases", "Projected cumulative cases", qRgb(86, 156, 214), false},
    {"Series3", Kind::Point, "ActualCumulativeCases", "Reported cumulative cases", qRgb(255, 215, 0), true},
    {"Series4", Kind::Line, "Asymptomatics", "Projected unknown infectious cases", qRgb(30, 144, 255), false},
    {"Series5", Kind::Line, "Admissions", "Projected Daily Confirmed Positive Admissions", qRgb(255, 0, 128), false},
    {"Series6", Kind::Line, "SHEDHRCovid7D", "Actual SH ED High Risk Covid 7 day avg", qRgb(255, 255, 128), true},
    {"Series16", Kind::Point, "ActualCumulativeDeaths", "Actual reported deaths", qRgb(230, 230, 230), true},
    {"Rt", Kind::Line, "Rt", "R of the day", qRgb(100, 180, 255), false},
    {"EstimatedR", Kind::Line, "EstimatedRValue", "R estimated from the doubling time", qRgb(255, 170, 60), false},
}};
// clang-format on

/// One item of the chart parameter group: titles and the series it shows.
struct ItemDef {
    const char* title;
    const char* leftTitle;
    int projection;
    int second;  // shown only while the reported figures are asked for
    bool secondAlways = false;  // the second is a projection too: shown whatever the reported figures
    bool unitLine = false;      // a line at 1
};

// clang-format off
constexpr std::array<ItemDef, 9> kItems = {{
    {"7 day moving average new cases", "daily new cases", kNewCases7D, kNewCases7DActual},
    {"Daily admissions", "daily admissions of infectious cases", kSeries5, kSeries6},
    {"Infectious Cases - confirmed positives and unknowns based upon \"proportion of unknowns\" being ",
     "Infectious cases", kInfectious, kSeries4},
    {"Number of active cases", "active cases", kActiveCases, kActiveActual},
    {"Inpatients", "Inpatients", kInpatients, kInpatientsActual},
    {"7 day average daily deaths", "daily deaths", kDeaths, kDeathsActual7D},
    {"Total cumulative deaths", "total deaths", kSeries1, kSeries16},
    {"Total cumulative cases", "total cases", kSeries2, kSeries3},
    {"Reproduction number over time", "R", kRt, kEstimatedR, true, true},
}};
// clang-format on

constexpr int kAdmissionsItem = 1;
constexpr int kInfectiousItem = 2;
constexpr int kSecondWavePreset = 1;  // the only preset with emergency-department figures

constexpr double kMsPerDay = 86400000.0;
constexpr double kValueFontSize = 7;  // points: the value labels

double luminance(const QColor& c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

/// A colour as drawn in a look: on paper, darkened until it stands out on white (3 to 1).
QColor inked(QColor colour, ChartLook look) {
    if (look == ChartLook::Screen) return colour;
    for (int i = 0; i < 40 && 1.05 / (luminance(colour) + 0.05) < 3.0; ++i) colour = colour.darker(112);
    return colour;
}

QColor colourOf(const SeriesDef& def, ChartLook look) {
    return inked(QColor(def.colour), look);
}

/// The field of the prediction table a series shows.
std::optional<PredictField> predictFieldOf(const char* name) {
    for (int f = 0; f < kPredictFieldCount; ++f)
        if (predictFieldName(static_cast<PredictField>(f)) == name) return static_cast<PredictField>(f);
    return std::nullopt;
}

const QString kInitialTitle = QStringLiteral("Scenario Model Number of Active Infectious Cases");
const QString kInitialLeftTitle = QStringLiteral("Number Active Cases");
const QString kBottomTitle = QStringLiteral("Day");

/// A step of 1, 2 or 5 times a power of ten, at least 1.
double niceStep(double rough) {
    if (rough <= 1) return 1;
    const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
    const double f = rough / magnitude;
    return (f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10) * magnitude;
}

}  // namespace

QColor pinColour(int colour, ChartLook look) {
    // Eight colours apart from each other and from the current run's series.
    static constexpr QRgb kPins[8] = {qRgb(255, 99, 99),  qRgb(120, 220, 120), qRgb(255, 220, 90),
                                      qRgb(210, 140, 255), qRgb(90, 220, 230), qRgb(255, 160, 210),
                                      qRgb(200, 200, 120), qRgb(170, 190, 255)};
    return inked(QColor(kPins[static_cast<size_t>(std::clamp(colour, 0, 7))]), look);
}

QStringList chartParameterItems() {
    return {QStringLiteral("7 day avg new"),    QStringLiteral("Admissions"),
            QStringLiteral("Infectious cases"), QStringLiteral("Active cases"),
            QStringLiteral("Inpatients"),       QStringLiteral("7 day avg deaths"),
            QStringLiteral("Total deaths"),     QStringLiteral("Cumulative Cases"),
            QStringLiteral("R over time")};
}

struct PredictionChart::Impl {
    struct Slot {
        const SeriesDef* def = nullptr;
        QAbstractSeries* series = nullptr;
        bool inChart = false;
        QList<QPointF> points;  // as drawn, in day order: X in days or ms, Y the field
        QStringList labels;
        std::vector<qsizetype> breaks;  // lines on a log axis: where a run of positive points starts
        double xLo = 0, xHi = 0;        // the days with a value, drawn or not
        bool anyX = false;
        std::unique_ptr<BrokenLine> line;  // a line's runs (none for bars and points)
        quint64 builtStamp = 0;  // the stamp the points were read at (0: never)
        quint64 pushedStamp = 0;
        double pushedFloor = 0;  // bars: the bottom of the bodies
    };

    QChart* chart = nullptr;
    ChartLook look = ChartLook::Screen;
    std::array<Slot, kSeriesCount> entries;
    PinLines pins;
    int projection = kNoSeries;  // the series the pinned runs show the figure of
    ChartSettings settings;
    bool legendWanted = false;  // the item's own legend
    bool rangesApplied = false;
    std::array<double, 10> appliedRanges{};
    std::vector<int> visible;  // series ids in the order they were added to the chart
    QValueAxis* dayAxis = nullptr;
    QDateTimeAxis* dateAxis = nullptr;
    QValueAxis* linearAxis = nullptr;
    QLogValueAxis* logAxis = nullptr;
    QAbstractAxis* xAxis = nullptr;  // the axes in the chart
    QAbstractAxis* yAxis = nullptr;
    OverlayItem* overlay = nullptr;  // the value labels
    std::unique_ptr<BandOverlay> band;
    std::unique_ptr<ValueListOverlay> valueList;
    int listed = kNoSeries;  // the series whose values the legend lists
    std::unique_ptr<EventOverlay> events;
    QMetaObject::Connection plotAreaWatch;
    const Table* table = nullptr;
    Table::Subscription subscription;
    bool dates = false;
    bool log = false;
    double floor = 0;     // log axis: its minimum, where the bars start
    quint64 stamp = 1;    // changes with the table's data and with the axis mode
    QLocale labelLocale;  // the user's locale without group separators

    Impl(QChart* c, ChartLook l);
    ~Impl();
    void createSeries();
    void build(Slot& s);
    void push(Slot& s);
    void ensure(Slot& s);
    void attach(Slot& s);
    void detach(Slot& s);
    void placePieces(Slot& s);
    void refresh();
    void layoutValueList();
    void setAxisMode(bool wantDates, bool wantLog);
    void applyRanges(const PlotExtent& extent, bool bars);
    void paintLabels(QPainter* painter) const;
    void updateLegend();
    /// The place of a day number on the X axis (a date serial's ms on a date axis); none when the
    /// table gives no first day to count dates from.
    std::optional<double> xOfDay(double day) const;
    /// The series the overlays map their points through: the first one drawn.
    const QAbstractSeries* anchor() const;
    /// Where an overlay draws through `series`, in `ink`.
    OverlayFrame frameOn(const QAbstractSeries* series, const QColor& ink) const;
    /// Where the events are drawn: over the first series drawn.
    std::optional<OverlayFrame> eventFrame() const;
    /// Where the band is drawn: over the first series shown, in its colour.
    std::optional<OverlayFrame> bandFrame() const;
    Slot* find(const QString& name);
};

PredictionChart::Impl::Impl(QChart* c, ChartLook l) : chart(c), look(l), pins(l) {
    labelLocale.setNumberOptions(labelLocale.numberOptions() | QLocale::OmitGroupSeparator);

    dayAxis = new QValueAxis;
    dayAxis->setLabelFormat(QStringLiteral("%.0f"));
    dayAxis->setTickType(QValueAxis::TicksDynamic);
    dayAxis->setTickAnchor(0);
    dayAxis->setRange(0, 100);
    dayAxis->setTickInterval(10);
    dateAxis = new QDateTimeAxis;
    dateAxis->setFormat(QLocale().dateFormat(QLocale::ShortFormat));
    dateAxis->setTickCount(7);
    for (QAbstractAxis* axis : {static_cast<QAbstractAxis*>(dayAxis), static_cast<QAbstractAxis*>(dateAxis)})
        axis->setTitleText(kBottomTitle);

    linearAxis = new QValueAxis;
    linearAxis->setRange(0, 1);
    logAxis = new QLogValueAxis;
    logAxis->setBase(10);
    logAxis->setRange(1, 10);
    for (QAbstractAxis* axis :
         {static_cast<QAbstractAxis*>(linearAxis), static_cast<QAbstractAxis*>(logAxis)})
        axis->setTitleText(kInitialLeftTitle);

    xAxis = dayAxis;
    yAxis = linearAxis;
    chart->addAxis(dayAxis, Qt::AlignBottom);
    chart->addAxis(dateAxis, Qt::AlignBottom);
    chart->addAxis(linearAxis, Qt::AlignLeft);
    chart->addAxis(logAxis, Qt::AlignLeft);
    dateAxis->setVisible(false);
    logAxis->setVisible(false);
    createSeries();

    overlay = new OverlayItem(chart, [this](QPainter* p) { paintLabels(p); });
    band = std::make_unique<BandOverlay>(chart, [this] { return bandFrame(); });
    valueList = std::make_unique<ValueListOverlay>(chart);
    events = std::make_unique<EventOverlay>(chart, look, [this] { return eventFrame(); });
    plotAreaWatch = QObject::connect(chart, &QChart::plotAreaChanged, chart, [this](const QRectF& area) {
        overlay->setArea(area);
        band->setArea(area);
        events->setArea(area);
        layoutValueList();
    });
}

PredictionChart::Impl::~Impl() {
    QObject::disconnect(plotAreaWatch);
    // Series out of the chart are ours; the chart deletes the rest and the axes.
    for (Slot& s : entries)
        if (!s.inChart) delete s.series;
    delete overlay;
}

void PredictionChart::Impl::createSeries() {
    for (int id = 0; id < kSeriesCount; ++id) {
        const SeriesDef& def = kSeries[id];
        const QColor colour = colourOf(def, look);
        QAbstractSeries* series = nullptr;
        switch (def.kind) {
            case Kind::Line: {
                auto* line = new QLineSeries;
                QPen pen(colour);
                pen.setWidthF(2);
                line->setPen(pen);
                series = line;
                entries[id].line = std::make_unique<BrokenLine>(line);
                break;
            }
            case Kind::Point: {
                auto* scatter = new QScatterSeries;
                scatter->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
                scatter->setMarkerSize(6);
                scatter->setColor(colour);
                scatter->setBorderColor(colour.darker(150));
                series = scatter;
                break;
            }
            case Kind::Bar: {
                auto* bars = new QCandlestickSeries;
                bars->setBodyWidth(0.8);
                bars->setCapsVisible(false);
                bars->setBodyOutlineVisible(false);
                bars->setMinimumColumnWidth(1);
                bars->setBrush(colour);
                bars->setPen(QPen(colour));
                bars->setIncreasingColor(colour);
                bars->setDecreasingColor(colour);
                series = bars;
                break;
            }
        }
        series->setName(QString::fromUtf8(def.legend));
        series->setObjectName(QString::fromUtf8(def.name));
        entries[id].def = &def;
        entries[id].series = series;
    }
}

void PredictionChart::Impl::build(Slot& s) {
    s.points.clear();
    s.labels.clear();
    s.breaks.clear();
    s.anyX = false;
    if (table && table->isOpen()) {
        const int xField = table->fieldIndex(dates ? "Date" : "DayNo");
        const int yField = table->fieldIndex(s.def->field);
        const int rows = table->rowCount();
        if (xField >= 0 && yField >= 0 && rows > 0) {
            s.points.reserve(rows);
            for (int pos = 0; pos < rows; ++pos) {
                const auto y = chartValue(table->valueAt(pos, yField));
                if (!y) continue;
                const auto x = chartValue(table->valueAt(pos, xField));
                if (!x) continue;
                s.points.append(QPointF(dates ? localMs(*x) : *x, *y));
            }
        }
    }
    // The table may be in the order of any column; the points go in day order.
    sortByDay(s.points);
    if (!s.points.isEmpty()) {
        s.anyX = true;
        s.xLo = s.points.constFirst().x();
        s.xHi = s.points.constLast().x();
    }
    if (log) {
        // A log axis has no place for values at or below zero: they are left out, and a line
        // breaks where they were.
        std::vector<qsizetype> breaks = keepPositive(s.points);
        if (s.line) s.breaks = std::move(breaks);
    }
    if (s.def->valueLabels) {
        s.labels.reserve(s.points.size());
        for (const QPointF& p : s.points) s.labels.append(chartLabel(p.y(), labelLocale));
    }
    s.builtStamp = stamp;
}

void PredictionChart::Impl::push(Slot& s) {
    if (s.def->kind == Kind::Bar) {
        auto* bars = static_cast<QCandlestickSeries*>(s.series);
        const double bottom = log ? floor : 0.0;
        bars->clear();
        QList<QCandlestickSet*> sets;
        sets.reserve(s.points.size());
        for (const QPointF& p : s.points)
            sets.append(new QCandlestickSet(bottom, p.y(), bottom, p.y(), p.x()));
        if (!sets.isEmpty()) bars->append(sets);
        s.pushedFloor = bottom;
    } else if (s.line) {
        s.line->setRuns(s.points, s.breaks);
        placePieces(s);
    } else {
        static_cast<QXYSeries*>(s.series)->replace(s.points);
    }
    s.pushedStamp = s.builtStamp;
}

void PredictionChart::Impl::placePieces(Slot& s) {
    if (s.line) s.line->place(chart, s.inChart, xAxis, yAxis);
}

void PredictionChart::Impl::attach(Slot& s) {
    if (s.inChart) return;
    chart->addSeries(s.series);
    s.series->attachAxis(xAxis);
    s.series->attachAxis(yAxis);
    s.inChart = true;
    if (s.def == &kSeries[kSeries2])
        for (QLegendMarker* marker : chart->legend()->markers(s.series)) marker->setVisible(false);
    placePieces(s);
}

void PredictionChart::Impl::detach(Slot& s) {
    if (!s.inChart) return;
    s.inChart = false;
    placePieces(s);
    chart->removeSeries(s.series);
}

void PredictionChart::Impl::ensure(Slot& s) {
    if (s.builtStamp != stamp) build(s);
    const bool floorMoved = s.def->kind == Kind::Bar && s.pushedFloor != (log ? floor : 0.0);
    if (s.pushedStamp != s.builtStamp || floorMoved) push(s);
}

void PredictionChart::Impl::refresh() {
    band->update();
    for (int id : visible)
        if (entries[id].builtStamp != stamp) build(entries[id]);

    PlotExtent extent;
    bool bars = false;
    for (int id : visible) {
        const Slot& s = entries[id];
        bars = bars || s.def->kind == Kind::Bar;
        // The days span every value, also those a log axis leaves out.
        if (s.anyX) extent.addDays(s.xLo, s.xHi);
        for (const QPointF& p : s.points) extent.addValue(p.y());
    }
    pins.build(projection == kNoSeries ? std::nullopt : predictFieldOf(kSeries[projection].field), dates, log,
               extent);
    // The fit band stays whole on the plot, and so does the line at 1.
    if (extent.anyY)
        for (double h : band->high()) extent.yMax = std::max(extent.yMax, h);
    if (extent.anyY && events->unitLine()) {
        extent.yMin = std::min(extent.yMin, 1.0);
        extent.yMax = std::max(extent.yMax, 1.0);
        extent.minPositive = std::min(extent.minPositive, 1.0);
    }
    const bool anyPositive = extent.minPositive < std::numeric_limits<double>::max();
    if (log) floor = logAxisFloor(anyPositive, extent.minPositive);

    for (int id : visible) {
        Slot& s = entries[id];
        ensure(s);
        attach(s);
    }
    pins.attach(chart, xAxis, yAxis);
    applyRanges(extent, bars);
    overlay->setArea(chart->plotArea());
    updateLegend();
    layoutValueList();
    events->update();
}

void PredictionChart::Impl::updateLegend() {
    // Pinned runs are told apart by their names: the legend shows whenever one is drawn.
    chart->legend()->setVisible(legendWanted || !pins.empty());
}

std::optional<double> PredictionChart::Impl::xOfDay(double day) const {
    if (!dates) return day;
    if (!table || !table->isOpen() || table->rowCount() == 0) return std::nullopt;
    const int dayField = table->fieldIndex("DayNo"), dateField = table->fieldIndex("Date");
    if (dayField < 0 || dateField < 0) return std::nullopt;
    const auto day0 = chartValue(table->valueAt(0, dayField));
    const auto date0 = chartValue(table->valueAt(0, dateField));
    if (!day0 || !date0) return std::nullopt;
    return localMs(*date0 - *day0 + day);
}

const QAbstractSeries* PredictionChart::Impl::anchor() const {
    for (int id : visible)
        if (entries[static_cast<size_t>(id)].inChart) return entries[static_cast<size_t>(id)].series;
    return nullptr;
}

OverlayFrame PredictionChart::Impl::frameOn(const QAbstractSeries* series, const QColor& ink) const {
    return OverlayFrame{.chart = chart,
                        .series = series,
                        .ink = ink,
                        .log = log,
                        .yRef = log ? floor : 0.0,
                        .xOfDay = [this](double day) { return xOfDay(day); }};
}

std::optional<OverlayFrame> PredictionChart::Impl::eventFrame() const {
    const QAbstractSeries* series = anchor();
    if (!series) return std::nullopt;
    return frameOn(series, QColor());
}

std::optional<OverlayFrame> PredictionChart::Impl::bandFrame() const {
    if (visible.empty() || !table || !table->isOpen() || table->rowCount() == 0) return std::nullopt;
    const Slot& first = entries[static_cast<size_t>(visible.front())];
    if (!first.inChart) return std::nullopt;
    return frameOn(first.series, colourOf(*first.def, look));
}

void PredictionChart::Impl::applyRanges(const PlotExtent& extent, bool bars) {
    const auto [anyX, anyY, xMin, xMax, yMin, yMax, minPositive] = extent;
    // The same values on the same axes give the same ranges: setting them again would lay out
    // every series anew.
    const std::array<double, 10> key{double(anyX), xMin, xMax, double(anyY), yMin, yMax, minPositive, double(bars),
                                     double(dates), double(log)};
    if (rangesApplied && key == appliedRanges) return;
    rangesApplied = true;
    appliedRanges = key;
    if (anyX) {
        if (dates) {
            // Half a day either side keeps the first and last bars whole.
            const double pad = bars ? kMsPerDay / 2 : 0.0;
            const double lo = xMin - pad, hi = std::max(xMax + pad, lo + kMsPerDay);
            dateAxis->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(lo))),
                               QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::ceil(hi))));
        } else {
            const double pad = bars ? 0.5 : 0.0;
            const double lo = xMin - pad, hi = std::max(xMax + pad, lo + 1);
            dayAxis->setRange(lo, hi);
            dayAxis->setTickInterval(niceStep((hi - lo) / 10));
        }
    }
    // Headroom above the highest point keeps it and its label whole.
    if (log)
        fitLogAxis(logAxis, floor, minPositive < std::numeric_limits<double>::max(), yMax);
    else
        fitPlotAxis(linearAxis, anyY, yMin, yMax);
}

void PredictionChart::Impl::setAxisMode(bool wantDates, bool wantLog) {
    if (wantDates == dates && wantLog == log) return;
    // Take the series out while the axes change, so that no stale point meets the new axis.
    for (Slot& s : entries) detach(s);
    pins.detach(chart);
    // Qt Charts slows down with every axis taken out of a chart and put back, so all four stay in
    // and only the two in use are shown.
    xAxis = wantDates ? static_cast<QAbstractAxis*>(dateAxis) : dayAxis;
    yAxis = wantLog ? static_cast<QAbstractAxis*>(logAxis) : linearAxis;
    dayAxis->setVisible(!wantDates);
    dateAxis->setVisible(wantDates);
    linearAxis->setVisible(!wantLog);
    logAxis->setVisible(wantLog);
    dates = wantDates;
    log = wantLog;
    ++stamp;
}

void PredictionChart::Impl::paintLabels(QPainter* painter) const {
    QFont font = chart->font();
    font.setPointSizeF(kValueFontSize);
    painter->setFont(font);
    const QRectF area = chart->plotArea();
    for (int id : visible) {
        const Slot& s = entries[id];
        if (!s.def->valueLabels || !s.inChart) continue;
        painter->setPen(colourOf(*s.def, look));
        for (qsizetype i = 0; i < s.points.size() && i < s.labels.size(); ++i) {
            const QPointF at = chart->mapToPosition(s.points[i], s.series);
            if (!area.contains(at)) continue;
            painter->drawText(at + QPointF(4, -4), s.labels[i]);
        }
    }
}

void PredictionChart::Impl::layoutValueList() {
    const Slot* s = listed == kNoSeries ? nullptr : &entries[static_cast<size_t>(listed)];
    const bool shown = s && s->inChart;
    valueList->layout(shown ? &s->points : nullptr, shown ? colourOf(*s->def, look) : QColor(), dates,
                      dateAxis->format(), labelLocale);
}

PredictionChart::Impl::Slot* PredictionChart::Impl::find(const QString& name) {
    for (Slot& s : entries)
        if (name == QLatin1String(s.def->name)) return &s;
    return nullptr;
}

PredictionChart::PredictionChart(QWidget* parent, ChartLook look) : QChartView(parent) {
    QChart* c = chart();
    c->setTheme(look == ChartLook::Screen ? QChart::ChartThemeDark : QChart::ChartThemeLight);
    c->setAnimationOptions(QChart::NoAnimation);
    c->setTitle(kInitialTitle);
    c->legend()->setAlignment(Qt::AlignBottom);
    c->legend()->setVisible(false);
    d = std::make_unique<Impl>(c, look);
    setRenderHint(QPainter::Antialiasing);
    // Every refill replaces hundreds of bar items; keeping a spatial index of them costs more
    // than it saves on a chart this size.
    scene()->setItemIndexMethod(QGraphicsScene::NoIndex);
}

PredictionChart::~PredictionChart() {
    d->subscription.reset();
}

void PredictionChart::setTable(const Table* cdsPredictData) {
    d->subscription.reset();
    d->table = cdsPredictData;
    if (d->table)
        d->subscription = d->table->subscribe([this](Table::Change change, int) {
            if (change == Table::Change::CursorMoved) return;
            ++d->stamp;
            d->refresh();
        });
    ++d->stamp;
    d->refresh();
}

void PredictionChart::ShowPredictChart(const ChartSettings& settings) {
    const int item =
        settings.item >= 0 && settings.item < static_cast<int>(kItems.size()) ? settings.item : 0;
    const ItemDef& def = kItems[item];
    int second = def.second;
    bool legend = true;
    if (item == kAdmissionsItem && settings.presetIndex != kSecondWavePreset) {
        second = kNoSeries;
        legend = false;
    }
    std::vector<int> wanted{def.projection};
    if ((settings.showActuals || def.secondAlways) && second != kNoSeries) wanted.push_back(second);
    // A series alone in the legend has its values listed there (the projected cumulative cases
    // never appear in the legend); pinned runs beside it take that room.
    d->listed = legend && wanted.size() == 1 && wanted.front() != kSeries2 && d->pins.empty() ? wanted.front()
                                                                                              : kNoSeries;
    d->settings = settings;
    d->projection = def.projection;
    d->events->setUnitLine(def.unitLine);
    d->events->setWanted(settings.showEvents);
    d->legendWanted = legend;

    chart()->legend()->setVisible(false);
    for (int id : d->visible)
        if (std::find(wanted.begin(), wanted.end(), id) == wanted.end()) d->detach(d->entries[id]);
    d->setAxisMode(settings.showDate, settings.logScale);
    // The pinned runs follow the current run's series in the legend (taken out and put back only
    // when those series change: putting a series back lays it out anew).
    if (wanted != d->visible) d->pins.detach(chart());
    d->visible = wanted;

    QString title = QString::fromUtf8(def.title);
    if (item == kInfectiousItem) title += settings.asymptomaticText;
    chart()->setTitle(title);
    d->linearAxis->setTitleText(QString::fromUtf8(def.leftTitle));
    d->logAxis->setTitleText(QString::fromUtf8(def.leftTitle));

    d->refresh();
    d->updateLegend();
}

void PredictionChart::setPins(std::vector<ChartPin> pins) {
    d->pins.set(chart(), std::move(pins));
    // The lone series' list of values gives way to the pinned runs, and comes back without them.
    if (!d->visible.empty()) {
        ShowPredictChart(d->settings);
        return;
    }
    d->refresh();
}

void PredictionChart::setEvents(std::optional<RunEvents> events) {
    d->events->setEvents(std::move(events));
}

std::unique_ptr<PredictionChart> PredictionChart::copy(ChartLook look) const {
    auto other = std::make_unique<PredictionChart>(nullptr, look);
    other->setTable(d->table);
    other->setBand(d->band->day(), d->band->low(), d->band->high());
    other->setPins(d->pins.pins());
    other->setEvents(d->events->events());
    if (!d->visible.empty()) other->ShowPredictChart(d->settings);
    return other;
}

ChartLook PredictionChart::look() const { return d->look; }

QStringList PredictionChart::pinnedSeries() const {
    return d->pins.names();
}

QList<QPointF> PredictionChart::pinnedPoints(int index) const {
    return d->pins.points(index);
}

PredictionChart::DrawnEvents PredictionChart::drawnEvents() const {
    const std::optional<OverlayFrame> frame = d->eventFrame();
    return frame ? d->events->drawn(*frame) : DrawnEvents{};
}

bool PredictionChart::unitLineShown() const {
    return d->events->unitLine() && d->anchor() != nullptr;
}

void PredictionChart::setBand(std::vector<double> day, std::vector<double> low, std::vector<double> high) {
    // No band before and none now: nothing to draw again (every series would be laid out anew).
    if (day.empty() && d->band->empty()) return;
    d->band->set(std::move(day), std::move(low), std::move(high));
    d->refresh();
}

int PredictionChart::bandDays() const {
    return d->band->days();
}

std::pair<double, double> PredictionChart::bandAt(int i) const {
    return d->band->at(i);
}

QStringList PredictionChart::visibleSeries() const {
    std::vector<int> ids = d->visible;
    std::sort(ids.begin(), ids.end());
    QStringList names;
    for (int id : ids) names.append(QString::fromUtf8(kSeries[id].name));
    return names;
}

int PredictionChart::pointCount(const QString& seriesName) const {
    Impl::Slot* s = d->find(seriesName);
    if (!s) return -1;
    d->ensure(*s);
    if (s->def->kind == Kind::Bar)
        return static_cast<int>(static_cast<QCandlestickSeries*>(s->series)->count());
    if (s->line) return static_cast<int>(s->line->pointCount());
    return static_cast<int>(static_cast<QXYSeries*>(s->series)->count());
}

QList<QList<QPointF>> PredictionChart::lineRuns(const QString& seriesName) const {
    Impl::Slot* s = d->find(seriesName);
    if (!s) return {};
    d->ensure(*s);
    if (s->def->kind == Kind::Bar) {
        QList<QPointF> points;
        for (const QCandlestickSet* set : static_cast<QCandlestickSeries*>(s->series)->sets())
            points.append(QPointF(set->timestamp(), set->close()));
        return {points};
    }
    if (s->line) return s->line->runs();
    return {static_cast<QXYSeries*>(s->series)->points()};
}

QStringList PredictionChart::legendValues() const {
    return d->valueList->values();
}

QStringList PredictionChart::pointLabels(const QString& seriesName) const {
    Impl::Slot* s = d->find(seriesName);
    if (!s) return {};
    d->ensure(*s);
    return s->labels;
}

QString PredictionChart::chartTitle() const {
    return chart()->title();
}

QString PredictionChart::leftAxisTitle() const {
    return d->yAxis->titleText();
}

QString PredictionChart::bottomAxisTitle() const {
    return d->xAxis->titleText();
}

bool PredictionChart::legendVisible() const {
    return chart()->legend()->isVisible();
}

bool PredictionChart::logScale() const {
    return d->yAxis == d->logAxis;
}

bool PredictionChart::datesOnAxis() const {
    return d->xAxis == d->dateAxis;
}

}  // namespace morvane
