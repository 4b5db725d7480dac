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

#include "chart_axes.h"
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
/// Room above the highest point, as a share of the value span: the top point's label stays whole.
constexpr double kHeadroom = 0.08;
constexpr double kValueFontSize = 7;  // points: the value labels and the legend's list of values
constexpr double kEventFontSize = 8;  // points: the event labels and the capacity key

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

std::optional<double> number(const Value& v) {
    if (const auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
    if (const auto* r = std::get_if<double>(&v)) return *r;
    return std::nullopt;
}

/// A date serial as the date axis places it: the axis labels in local time, so a day starts at
/// local midnight (the same as (serial - 25569) * 86400000 where local time is UTC).
double localMs(double serial) {
    const double whole = std::floor(serial);
    const QDate day = QDate(1899, 12, 30).addDays(static_cast<qint64>(whole));
    return static_cast<double>(day.startOfDay().toMSecsSinceEpoch()) + (serial - whole) * kMsPerDay;
}

/// A label value: whole numbers (and anything from a million up) without decimals or exponent.
QString valueText(double v, const QLocale& locale) {
    if (std::abs(v) >= 1e6 || v == std::trunc(v))
        return locale.toString(static_cast<qint64>(std::llround(v)));
    return locale.toString(v, 'g', 6);
}

/// A step of 1, 2 or 5 times a power of ten, at least 1.
double niceStep(double rough) {
    if (rough <= 1) return 1;
    const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
    const double f = rough / magnitude;
    return (f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10) * magnitude;
}

/// Draws over an area of the chart (the plot area, the legend's list of values); the chart's own
/// point labels print large values in exponent form.
class OverlayItem : public QGraphicsItem {
public:
    using Painter = std::function<void(QPainter*)>;
    OverlayItem(QGraphicsItem* parent, Painter paint) : QGraphicsItem(parent), m_paint(std::move(paint)) {
        setAcceptedMouseButtons(Qt::NoButton);
        setZValue(100);
    }
    QRectF boundingRect() const override { return m_area; }
    void setArea(const QRectF& area) {
        if (area != m_area) {
            prepareGeometryChange();
            m_area = area;
        }
        update();
    }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        painter->save();
        painter->setClipRect(m_area);
        m_paint(painter);
        painter->restore();
    }

private:
    Painter m_paint;
    QRectF m_area;
};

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
        // A line broken on a log axis: each run after the first is a line of its own.
        std::vector<QLineSeries*> pieces;
        int piecesInUse = 0;     // pieces holding a run now
        int piecesInChart = 0;   // pieces[0 .. piecesInChart) are in the chart
        QScatterSeries* dots = nullptr;  // the points of runs of one
        bool dotsInChart = false;
        quint64 builtStamp = 0;  // the stamp the points were read at (0: never)
        quint64 pushedStamp = 0;
        double pushedFloor = 0;  // bars: the bottom of the bodies
    };

    struct PinLine {
        ChartPin pin;
        QLineSeries* series = nullptr;
        bool inChart = false;
        QList<QPointF> points;  // as drawn
        bool pushed = false;    // the series holds the points
        // What the points were read for: a pinned run's rows never change, so only a new figure or
        // axis makes them again.
        int builtFor = kNoSeries - 1;
        bool builtDates = false, builtLog = false;
        bool anyX = false;
        double xLo = 0, xHi = 0;  // the days with a value, drawn or not
    };

    QChart* chart = nullptr;
    ChartLook look = ChartLook::Screen;
    std::array<Slot, kSeriesCount> entries;
    std::vector<PinLine> pins;
    int projection = kNoSeries;  // the series the pinned runs show the figure of
    ChartSettings settings;
    bool legendWanted = false;   // the item's own legend
    bool unitLine = false;
    bool rangesApplied = false;
    std::array<double, 10> appliedRanges{};
    std::optional<RunEvents> events;
    OverlayItem* eventSpans = nullptr;    // behind the series
    OverlayItem* eventMarkers = nullptr;  // in front of them
    std::vector<int> visible;  // series ids in the order they were added to the chart
    QValueAxis* dayAxis = nullptr;
    QDateTimeAxis* dateAxis = nullptr;
    QValueAxis* linearAxis = nullptr;
    QLogValueAxis* logAxis = nullptr;
    QAbstractAxis* xAxis = nullptr;  // the axes in the chart
    QAbstractAxis* yAxis = nullptr;
    OverlayItem* overlay = nullptr;
    OverlayItem* bandItem = nullptr;  // the fit band, behind the series
    std::vector<double> bandDay, bandLow, bandHigh;
    OverlayItem* valueList = nullptr;  // the legend's list of a lone series' values
    int listed = kNoSeries;            // the series whose values the legend lists
    QStringList listedValues;          // the values that fit, in day order
    QStringList listedDays;            // their days or dates
    double listWidth = 0;
    QMargins baseMargins;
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
    void paintValueList(QPainter* painter) const;
    void setAxisMode(bool wantDates, bool wantLog);
    void applyRanges(bool anyX, double xMin, double xMax, bool anyY, double yMin, double yMax,
                     double minPositive, bool bars);
    void paintLabels(QPainter* painter) const;
    void paintBand(QPainter* painter) const;
    void paintEventSpans(QPainter* painter) const;
    void paintEventMarkers(QPainter* painter) const;
    void buildPins(bool& anyX, double& xMin, double& xMax, bool& anyY, double& yMin, double& yMax,
                   double& minPositive);
    void detachPins();
    void updateLegend();
    /// The place of a day number on the X axis (a date serial's ms on a date axis); none when the
    /// table gives no first day to count dates from.
    std::optional<double> xOfDay(double day) const;
    /// The series the overlays map their points through: the first one drawn.
    const QAbstractSeries* anchor() const;
    bool eventsShown() const { return settings.showEvents && events.has_value(); }
    Slot* find(const QString& name);
};

PredictionChart::Impl::Impl(QChart* c, ChartLook l) : chart(c), look(l) {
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
    bandItem = new OverlayItem(chart, [this](QPainter* p) { paintBand(p); });
    bandItem->setZValue(3.5);  // above the grid, below the series
    valueList = new OverlayItem(chart, [this](QPainter* p) { paintValueList(p); });
    eventSpans = new OverlayItem(chart, [this](QPainter* p) { paintEventSpans(p); });
    eventSpans->setZValue(3.4);  // above the grid, below the band and the series
    eventMarkers = new OverlayItem(chart, [this](QPainter* p) { paintEventMarkers(p); });
    eventMarkers->setZValue(99);
    baseMargins = chart->margins();
    plotAreaWatch = QObject::connect(chart, &QChart::plotAreaChanged, chart, [this](const QRectF& area) {
        overlay->setArea(area);
        bandItem->setArea(area);
        eventSpans->setArea(area);
        eventMarkers->setArea(area);
        layoutValueList();
    });
}

PredictionChart::Impl::~Impl() {
    QObject::disconnect(plotAreaWatch);
    // Series out of the chart are ours; the chart deletes the rest and the axes.
    for (Slot& s : entries) {
        for (size_t i = static_cast<size_t>(s.piecesInChart); i < s.pieces.size(); ++i) delete s.pieces[i];
        if (!s.dotsInChart) delete s.dots;
        if (!s.inChart) delete s.series;
    }
    for (PinLine& p : pins)
        if (!p.inChart) delete p.series;
    delete overlay;
    delete eventSpans;
    delete eventMarkers;
    delete bandItem;
    delete valueList;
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
                const auto y = number(table->valueAt(pos, yField));
                if (!y) continue;
                const auto x = number(table->valueAt(pos, xField));
                if (!x) continue;
                s.points.append(QPointF(dates ? localMs(*x) : *x, *y));
            }
        }
    }
    // The table may be in the order of any column; the points go in day order.
    const auto byDay = [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); };
    if (!std::is_sorted(s.points.cbegin(), s.points.cend(), byDay))
        std::stable_sort(s.points.begin(), s.points.end(), byDay);
    if (!s.points.isEmpty()) {
        s.anyX = true;
        s.xLo = s.points.constFirst().x();
        s.xHi = s.points.constLast().x();
    }
    if (log) {
        // A log axis has no place for values at or below zero: they are left out, and a line
        // breaks where they were.
        qsizetype kept = 0;
        bool leftOut = false;
        for (qsizetype i = 0; i < s.points.size(); ++i) {
            const QPointF p = s.points.at(i);
            if (p.y() <= 0) {
                leftOut = true;
                continue;
            }
            if (leftOut && kept > 0 && s.def->kind == Kind::Line) s.breaks.push_back(kept);
            leftOut = false;
            s.points[kept++] = p;
        }
        s.points.resize(kept);
    }
    if (s.def->valueLabels) {
        s.labels.reserve(s.points.size());
        for (const QPointF& p : s.points) s.labels.append(valueText(p.y(), labelLocale));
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
    } else if (s.def->kind == Kind::Line) {
        // One line per run of points; the points of runs of one, which no line shows, as dots.
        // A series taken out of the chart lately may still have its old drawing waiting to be
        // deleted, which any change of look (pen, points shown) would bring back: only the
        // points of these series change after they are made.
        auto* line = static_cast<QLineSeries*>(s.series);
        const size_t runs = s.breaks.size() + 1;
        QList<QPointF> lone;
        auto fill = [&](QLineSeries* target, size_t run) {
            const qsizetype from = run == 0 ? 0 : s.breaks[run - 1];
            const qsizetype to = run + 1 < runs ? s.breaks[run] : s.points.size();
            target->replace(runs == 1 ? s.points : s.points.mid(from, to - from));
            if (to - from == 1) lone.append(s.points.at(from));
        };
        fill(line, 0);
        while (s.pieces.size() < runs - 1) {
            auto* piece = new QLineSeries;
            piece->setPen(line->pen());
            piece->setName(line->name());
            piece->setObjectName(line->objectName());
            s.pieces.push_back(piece);
        }
        for (size_t run = 1; run < runs; ++run) fill(s.pieces[run - 1], run);
        for (size_t i = runs - 1; i < static_cast<size_t>(s.piecesInUse); ++i) s.pieces[i]->clear();
        s.piecesInUse = static_cast<int>(runs - 1);
        if (!lone.isEmpty() && !s.dots) {
            s.dots = new QScatterSeries;
            s.dots->setMarkerShape(QScatterSeries::MarkerShapeCircle);
            s.dots->setMarkerSize(line->pen().widthF() * 2.5);
            s.dots->setColor(line->pen().color());
            s.dots->setBorderColor(line->pen().color());
            s.dots->setName(line->name());
            s.dots->setObjectName(line->objectName());
        }
        if (s.dots) s.dots->replace(lone);
        placePieces(s);
    } else {
        static_cast<QXYSeries*>(s.series)->replace(s.points);
    }
    s.pushedStamp = s.builtStamp;
}

void PredictionChart::Impl::placePieces(Slot& s) {
    auto add = [this](QAbstractSeries* series) {
        chart->addSeries(series);
        series->attachAxis(xAxis);
        series->attachAxis(yAxis);
        for (QLegendMarker* marker : chart->legend()->markers(series)) marker->setVisible(false);
    };
    const int wanted = s.inChart ? s.piecesInUse : 0;
    while (s.piecesInChart < wanted) add(s.pieces[static_cast<size_t>(s.piecesInChart++)]);
    while (s.piecesInChart > wanted) chart->removeSeries(s.pieces[static_cast<size_t>(--s.piecesInChart)]);
    const bool dots = s.inChart && s.dots && s.dots->count() > 0;
    if (dots && !s.dotsInChart) add(s.dots);
    if (!dots && s.dotsInChart) chart->removeSeries(s.dots);
    s.dotsInChart = dots;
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
    if (bandItem) bandItem->update();
    for (int id : visible)
        if (entries[id].builtStamp != stamp) build(entries[id]);

    bool anyX = false, anyY = false, bars = false;
    double xMin = std::numeric_limits<double>::max(), xMax = std::numeric_limits<double>::lowest();
    double yMin = xMin, yMax = xMax, minPositive = xMin;
    for (int id : visible) {
        const Slot& s = entries[id];
        bars = bars || s.def->kind == Kind::Bar;
        // The days span every value, also those a log axis leaves out.
        if (s.anyX) {
            anyX = true;
            xMin = std::min(xMin, s.xLo);
            xMax = std::max(xMax, s.xHi);
        }
        for (const QPointF& p : s.points) {
            anyY = true;
            yMin = std::min(yMin, p.y());
            yMax = std::max(yMax, p.y());
            if (p.y() > 0) minPositive = std::min(minPositive, p.y());
        }
    }
    buildPins(anyX, xMin, xMax, anyY, yMin, yMax, minPositive);
    // The fit band stays whole on the plot, and so does the line at 1.
    if (anyY)
        for (double h : bandHigh) yMax = std::max(yMax, h);
    if (anyY && unitLine) {
        yMin = std::min(yMin, 1.0);
        yMax = std::max(yMax, 1.0);
        minPositive = std::min(minPositive, 1.0);
    }
    const bool anyPositive = minPositive < std::numeric_limits<double>::max();
    if (log) floor = anyPositive ? std::pow(10.0, std::floor(std::log10(minPositive))) : 1.0;

    for (int id : visible) {
        Slot& s = entries[id];
        ensure(s);
        attach(s);
    }
    for (PinLine& p : pins) {
        if (!p.pushed) {
            p.series->replace(p.points);
            p.pushed = true;
        }
        if (!p.inChart) {
            chart->addSeries(p.series);
            p.series->attachAxis(xAxis);
            p.series->attachAxis(yAxis);
            p.inChart = true;
        }
    }
    applyRanges(anyX, xMin, xMax, anyY, yMin, yMax, minPositive, bars);
    overlay->setArea(chart->plotArea());
    updateLegend();
    layoutValueList();
    eventSpans->update();
    eventMarkers->update();
}

void PredictionChart::Impl::buildPins(bool& anyX, double& xMin, double& xMax, bool& anyY, double& yMin,
                                      double& yMax, double& minPositive) {
    const std::optional<PredictField> wanted =
        projection == kNoSeries ? std::nullopt : predictFieldOf(kSeries[projection].field);
    // A plain value beside the flag: GCC 12 takes the optional's value as possibly unset below.
    const PredictField field = wanted.value_or(PredictField::DayNo);
    for (PinLine& p : pins) {
        if (p.builtFor != projection || p.builtDates != dates || p.builtLog != log) {
            p.builtFor = projection;
            p.builtDates = dates;
            p.builtLog = log;
            p.pushed = false;
            p.points.clear();
            p.anyX = false;
            if (wanted)
                for (const DayRow& row : p.pin.rows) {
                    if (!row.has(field)) continue;
                    const double x = dates ? localMs(row.get(PredictField::Date)) : row.get(PredictField::DayNo);
                    const double y = row.get(field);
                    // The days span every value, also those a log axis leaves out.
                    p.xLo = p.anyX ? std::min(p.xLo, x) : x;
                    p.xHi = p.anyX ? std::max(p.xHi, x) : x;
                    p.anyX = true;
                    if (log && y <= 0) continue;
                    p.points.append(QPointF(x, y));
                }
        }
        if (p.anyX) {
            anyX = true;
            xMin = std::min(xMin, p.xLo);
            xMax = std::max(xMax, p.xHi);
        }
        for (const QPointF& pt : p.points) {
            anyY = true;
            yMin = std::min(yMin, pt.y());
            yMax = std::max(yMax, pt.y());
            if (pt.y() > 0) minPositive = std::min(minPositive, pt.y());
        }
    }
}

void PredictionChart::Impl::detachPins() {
    for (PinLine& p : pins)
        if (p.inChart) {
            chart->removeSeries(p.series);
            p.inChart = false;
        }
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
    const auto day0 = number(table->valueAt(0, dayField));
    const auto date0 = number(table->valueAt(0, dateField));
    if (!day0 || !date0) return std::nullopt;
    return localMs(*date0 - *day0 + day);
}

const QAbstractSeries* PredictionChart::Impl::anchor() const {
    for (int id : visible)
        if (entries[static_cast<size_t>(id)].inChart) return entries[static_cast<size_t>(id)].series;
    return nullptr;
}

void PredictionChart::Impl::paintEventSpans(QPainter* painter) const {
    const QAbstractSeries* series = anchor();
    if (!series) return;
    const QRectF area = chart->plotArea();
    const double yRef = log ? floor : 0.0;
    if (unitLine) {
        const QPointF at = chart->mapToPosition(QPointF(0, 1), const_cast<QAbstractSeries*>(series));
        QPen pen(look == ChartLook::Screen ? QColor(220, 220, 220) : QColor(40, 40, 40));
        pen.setStyle(Qt::DashLine);
        pen.setWidthF(1.2);
        painter->setPen(pen);
        painter->drawLine(QPointF(area.left(), at.y()), QPointF(area.right(), at.y()));
    }
    if (!eventsShown()) return;
    const auto fill = [&](const std::vector<DaySpan>& spans, QColor colour) {
        for (const DaySpan& span : spans) {
            const auto x1 = xOfDay(span.first - 0.5), x2 = xOfDay(span.last + 0.5);
            if (!x1 || !x2) return;
            const double left = chart->mapToPosition(QPointF(*x1, yRef), const_cast<QAbstractSeries*>(series)).x();
            const double right = chart->mapToPosition(QPointF(*x2, yRef), const_cast<QAbstractSeries*>(series)).x();
            painter->fillRect(QRectF(QPointF(left, area.top()), QPointF(right, area.bottom())), colour);
        }
    };
    fill(events->overTracing, QColor(255, 165, 0, look == ChartLook::Screen ? 45 : 60));
    fill(events->overBeds, QColor(230, 40, 40, look == ChartLook::Screen ? 60 : 60));
}

void PredictionChart::Impl::paintEventMarkers(QPainter* painter) const {
    const QAbstractSeries* series = anchor();
    if (!series || !eventsShown()) return;
    QFont font = chart->font();
    font.setPointSizeF(kEventFontSize);
    painter->setFont(font);
    const QFontMetricsF metrics(font);
    const QRectF area = chart->plotArea();
    const double yRef = log ? floor : 0.0;
    const QColor ink = look == ChartLook::Screen ? QColor(235, 235, 235) : QColor(20, 20, 20);
    const QColor triggerInk = look == ChartLook::Screen ? QColor(255, 200, 80) : QColor(150, 80, 0);

    // The key to the shaded spans, at the plot's top left.
    double keyBottom = area.top() + 2;
    const auto key = [&](const std::vector<DaySpan>& spans, QColor colour, const QString& text) {
        if (spans.empty()) return;
        const double box = metrics.ascent() * 0.8;
        colour.setAlpha(160);
        painter->fillRect(QRectF(area.left() + 4, keyBottom + (metrics.height() - box) / 2, box, box), colour);
        painter->setPen(ink);
        painter->drawText(QPointF(area.left() + 8 + box, keyBottom + metrics.ascent()), text);
        keyBottom += metrics.lineSpacing();
    };
    key(events->overTracing, QColor(255, 165, 0), QStringLiteral("Cases over the tracing capacity"));
    key(events->overBeds, QColor(230, 40, 40), QStringLiteral("Inpatients over the bed capacity"));

    // A marker's line runs the plot's height; the lines go first, so that no line crosses a label.
    struct Placed {
        double x;
        const RunMarker* marker;
    };
    std::vector<Placed> placed;
    for (const RunMarker& m : events->markers) {
        const auto x = xOfDay(m.day);
        if (!x) return;
        const double px = chart->mapToPosition(QPointF(*x, yRef), const_cast<QAbstractSeries*>(series)).x();
        if (px < area.left() - 0.5 || px > area.right() + 0.5) continue;
        const bool trigger = m.kind == RunMarker::Kind::Trigger;
        QPen pen(trigger ? triggerInk : ink);
        pen.setStyle(trigger ? Qt::DotLine : Qt::DashLine);
        pen.setWidthF(1.2);
        painter->setPen(pen);
        painter->drawLine(QPointF(px, area.top()), QPointF(px, area.bottom()));
        placed.push_back({px, &m});
    }
    // Each label goes in the first row where it meets no other.
    std::vector<double> rowEnds;
    for (const Placed& p : placed) {
        const bool trigger = p.marker->kind == RunMarker::Kind::Trigger;
        const QString text = QString::fromStdString(p.marker->label);
        const double width = metrics.horizontalAdvance(text) + 6;
        // Labels near the right edge go to the left of their line.
        const double left = p.x + width + 3 > area.right() ? p.x - width - 3 : p.x + 3;
        size_t row = 0;
        while (row < rowEnds.size() && rowEnds[row] > left) ++row;
        if (row == rowEnds.size()) rowEnds.push_back(0);
        rowEnds[row] = left + width;
        const QRectF box(left, keyBottom + 2 + static_cast<double>(row) * metrics.lineSpacing(), width,
                         metrics.height());
        const QColor back = look == ChartLook::Screen ? QColor(30, 30, 30, 200) : QColor(255, 255, 255, 230);
        painter->fillRect(box, back);
        painter->setPen(trigger ? triggerInk : ink);
        painter->drawText(box, Qt::AlignCenter, text);
    }
}

void PredictionChart::Impl::applyRanges(bool anyX, double xMin, double xMax, bool anyY, double yMin,
                                        double yMax, double minPositive, bool bars) {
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
    if (log) {
        double lo = floor, hi = lo * 10;
        if (minPositive < std::numeric_limits<double>::max()) {
            const double top = std::log10(yMax), decades = std::max(1.0, top - std::log10(lo));
            hi = std::max(hi, std::pow(10.0, std::ceil(top + kHeadroom * decades)));
        }
        logAxis->setLabelFormat(lo >= 1 ? QStringLiteral("%.0f") : QStringLiteral("%g"));
        logAxis->setRange(lo, hi);
    } else {
        const double span = std::max(0.0, yMax) - std::min(0.0, yMin);
        fitLinearAxis(linearAxis, anyY, yMin, anyY && yMax > 0 ? yMax + kHeadroom * span : yMax);
    }
}

void PredictionChart::Impl::setAxisMode(bool wantDates, bool wantLog) {
    if (wantDates == dates && wantLog == log) return;
    // Take the series out while the axes change, so that no stale point meets the new axis.
    for (Slot& s : entries) detach(s);
    detachPins();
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

void PredictionChart::Impl::paintBand(QPainter* painter) const {
    if (bandDay.empty() || visible.empty() || !table || !table->isOpen() || table->rowCount() == 0) return;
    const Slot& first = entries[static_cast<size_t>(visible.front())];
    if (!first.inChart) return;
    // A day's place on the X axis: its number, or its date (one row a day from the first row's).
    if (!xOfDay(0)) return;
    auto place = [&](double day, double y) {
        return chart->mapToPosition(QPointF(*xOfDay(day), log ? std::max(y, floor) : y), first.series);
    };
    QPolygonF shape;
    for (size_t i = 0; i < bandDay.size(); ++i) shape.append(place(bandDay[i], bandHigh[i]));
    for (size_t i = bandDay.size(); i-- > 0;) shape.append(place(bandDay[i], bandLow[i]));
    QColor fill = colourOf(*first.def, look);
    fill.setAlpha(70);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawPolygon(shape);
}

void PredictionChart::Impl::layoutValueList() {
    listedValues.clear();
    listedDays.clear();
    double width = 0;
    const Slot* s = listed == kNoSeries ? nullptr : &entries[static_cast<size_t>(listed)];
    const QRectF area = chart->plotArea();
    QFont font = chart->font();
    font.setPointSizeF(kValueFontSize);
    const QFontMetricsF metrics(font);
    if (s && s->inChart) {
        // As many values as the plot's height has lines for, from the first day on.
        const qsizetype fit =
            static_cast<qsizetype>(std::max(0.0, std::floor(area.height() / metrics.lineSpacing())));
        const qsizetype count = std::min(fit, s->points.size());
        double dayWidth = 0, valueWidth = 0;
        const QString dateFormat = dateAxis->format();
        for (qsizetype i = 0; i < count; ++i) {
            const QPointF& p = s->points.at(i);
            listedValues.append(valueText(p.y(), labelLocale));
            listedDays.append(
                dates ? QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(p.x())).toString(dateFormat)
                      : valueText(p.x(), labelLocale));
            dayWidth = std::max(dayWidth, metrics.horizontalAdvance(listedDays.constLast()));
            valueWidth = std::max(valueWidth, metrics.horizontalAdvance(listedValues.constLast()));
        }
        if (count > 0) width = std::ceil(metrics.height() + dayWidth + valueWidth + 24);
    }
    if (width != listWidth) {
        // The list takes its room from the plot's right; the plot grows back when it goes.
        listWidth = width;
        QMargins margins = baseMargins;
        margins.setRight(baseMargins.right() + static_cast<int>(width));
        chart->setMargins(margins);
    }
    const QRectF plot = chart->plotArea();
    valueList->setVisible(!listedValues.isEmpty());
    valueList->setArea(listedValues.isEmpty()
                           ? QRectF()
                           : QRectF(plot.right() + 8, plot.top(), listWidth - 8, plot.height()));
}

void PredictionChart::Impl::paintValueList(QPainter* painter) const {
    if (listed == kNoSeries || listedValues.isEmpty()) return;
    QFont font = chart->font();
    font.setPointSizeF(kValueFontSize);
    painter->setFont(font);
    const QFontMetricsF metrics(font);
    const QRectF area = valueList->boundingRect();
    const QColor colour = colourOf(kSeries[static_cast<size_t>(listed)], look);
    const double box = std::floor(metrics.ascent() * 0.8);
    for (qsizetype i = 0; i < listedValues.size(); ++i) {
        const QRectF line(area.left(), area.top() + static_cast<double>(i) * metrics.lineSpacing(),
                          area.width(), metrics.lineSpacing());
        painter->fillRect(QRectF(line.left(), line.center().y() - box / 2, box, box), colour);
        painter->setPen(chart->legend()->labelColor());
        painter->drawText(line.adjusted(box + 4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          listedDays.at(i));
        painter->drawText(line.adjusted(0, 0, -4, 0), Qt::AlignRight | Qt::AlignVCenter, listedValues.at(i));
    }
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
    d->unitLine = def.unitLine;
    d->legendWanted = legend;

    chart()->legend()->setVisible(false);
    for (int id : d->visible)
        if (std::find(wanted.begin(), wanted.end(), id) == wanted.end()) d->detach(d->entries[id]);
    d->setAxisMode(settings.showDate, settings.logScale);
    // The pinned runs follow the current run's series in the legend (taken out and put back only
    // when those series change: putting a series back lays it out anew).
    if (wanted != d->visible) d->detachPins();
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
    d->detachPins();
    for (Impl::PinLine& p : d->pins) delete p.series;
    d->pins.clear();
    for (ChartPin& pin : pins) {
        Impl::PinLine line;
        line.series = new QLineSeries;
        QPen pen(pinColour(pin.colour, d->look));
        pen.setWidthF(2);
        // Long dashes tell a pinned run from the current one, and cost less to draw than short ones.
        pen.setDashPattern({8, 3});
        line.series->setPen(pen);
        line.series->setName(pin.name);
        line.series->setObjectName(QStringLiteral("Pinned%1").arg(pin.colour));
        line.pin = std::move(pin);
        d->pins.push_back(std::move(line));
    }
    // The lone series' list of values gives way to the pinned runs, and comes back without them.
    if (!d->visible.empty()) {
        ShowPredictChart(d->settings);
        return;
    }
    d->refresh();
}

void PredictionChart::setEvents(std::optional<RunEvents> events) {
    d->events = std::move(events);
    d->eventSpans->update();
    d->eventMarkers->update();
}

std::unique_ptr<PredictionChart> PredictionChart::copy(ChartLook look) const {
    auto other = std::make_unique<PredictionChart>(nullptr, look);
    other->setTable(d->table);
    other->setBand(d->bandDay, d->bandLow, d->bandHigh);
    std::vector<ChartPin> pins;
    for (const Impl::PinLine& p : d->pins) pins.push_back(p.pin);
    other->setPins(std::move(pins));
    other->setEvents(d->events);
    if (!d->visible.empty()) other->ShowPredictChart(d->settings);
    return other;
}

ChartLook PredictionChart::look() const { return d->look; }

QStringList PredictionChart::pinnedSeries() const {
    QStringList names;
    for (const Impl::PinLine& p : d->pins)
        if (p.inChart) names.append(p.series->name());
    return names;
}

QList<QPointF> PredictionChart::pinnedPoints(int index) const {
    if (index < 0 || index >= static_cast<int>(d->pins.size())) return {};
    return d->pins[static_cast<size_t>(index)].series->points();
}

PredictionChart::DrawnEvents PredictionChart::drawnEvents() const {
    DrawnEvents drawn;
    if (!d->eventsShown() || !d->anchor()) return drawn;
    for (const RunMarker& m : d->events->markers)
        if (const auto x = d->xOfDay(m.day)) drawn.markers.append({*x, QString::fromStdString(m.label)});
    const auto spans = [this](const std::vector<DaySpan>& from, QList<std::pair<double, double>>& to) {
        for (const DaySpan& span : from) {
            const auto x1 = d->xOfDay(span.first - 0.5), x2 = d->xOfDay(span.last + 0.5);
            if (x1 && x2) to.append({*x1, *x2});
        }
    };
    spans(d->events->overTracing, drawn.overTracing);
    spans(d->events->overBeds, drawn.overBeds);
    return drawn;
}

bool PredictionChart::unitLineShown() const { return d->unitLine && d->anchor() != nullptr; }

void PredictionChart::setBand(std::vector<double> day, std::vector<double> low, std::vector<double> high) {
    // No band before and none now: nothing to draw again (every series would be laid out anew).
    if (day.empty() && d->bandDay.empty()) return;
    d->bandDay = std::move(day);
    d->bandLow = std::move(low);
    d->bandHigh = std::move(high);
    d->refresh();
    d->bandItem->update();
}

int PredictionChart::bandDays() const { return static_cast<int>(d->bandDay.size()); }

std::pair<double, double> PredictionChart::bandAt(int i) const {
    return {d->bandLow[static_cast<size_t>(i)], d->bandHigh[static_cast<size_t>(i)]};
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
    qsizetype count = static_cast<QXYSeries*>(s->series)->count();
    for (int i = 0; i < s->piecesInUse; ++i) count += s->pieces[static_cast<size_t>(i)]->count();
    return static_cast<int>(count);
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
    QList<QList<QPointF>> runs{static_cast<QXYSeries*>(s->series)->points()};
    for (int i = 0; i < s->piecesInUse; ++i) runs.append(s->pieces[static_cast<size_t>(i)]->points());
    return runs;
}

QStringList PredictionChart::legendValues() const {
    return d->listedValues;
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
