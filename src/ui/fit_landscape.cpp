/*
 * Draws a heatmap of search results. For the two inputs chosen in the axis lists, computeLandscape
 * turns the results table into a grid of cells, each holding the best objective of that pair and
 * the row position that gave it, and the inner Map widget paints the grid through a colour ramp on
 * a log scale between the grid's low and high. A table change calls refresh, which only records
 * the axes and marks Map dirty; the grid is recomputed lazily the next time landscape() is asked
 * for by painting, hovering or clicking. While held, table changes only set a stale flag, and one
 * refresh runs when the hold ends. Hover text and clicks find their cell through the same plot
 * rectangle the painting uses.
 */
#include "fit_landscape.h"

#include "core/convert.h"
#include "core/error.h"
#include "tuning/grid_search.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>

namespace morvane {

namespace {

// From the best fit (bright) to the worst (dark).
constexpr std::array<QRgb, 5> kRamp = {0xfffde725, 0xff5ec962, 0xff21918c, 0xff3b528b, 0xff440154};

QRgb rampAt(double t) {
    // NaN and infinity count as 1, the worst end, and any value outside 0..1 is clamped.
    t = std::clamp(std::isfinite(t) ? t : 1.0, 0.0, 1.0) * (kRamp.size() - 1);
    const size_t i = std::min(static_cast<size_t>(t), kRamp.size() - 2);
    const double f = t - static_cast<double>(i);
    auto mix = [f](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * f)); };
    const QRgb a = kRamp[i], b = kRamp[i + 1];
    return qRgb(mix(qRed(a), qRed(b)), mix(qGreen(a), qGreen(b)), mix(qBlue(a), qBlue(b)));
}

/// Where an objective lies from 0 (low) to 1 (high) on a logarithmic scale; values at or below 0
/// count as the lowest positive one.
double logPosition(double v, double low, double high) {
    // When low is not positive, the floor falls back to a millionth of high, or to 1e-9 when both
    // are non-positive. For example, with low 0.5 and high 50, a value of 5 gives (log 5 − log
    // 0.5) / (log 50 − log 0.5) = log 10 / log 100 = 0.5.
    const double floor = low > 0 ? low : (high > 0 ? high * 1e-6 : 1e-9);
    const double top = std::max(high, floor);
    // When every objective is the same (top equals floor) or the bounds are NaN, every value sits
    // at 0, and the division by zero is avoided.
    if (!(top > floor)) return 0;
    return (std::log(std::max(v, floor)) - std::log(floor)) / (std::log(top) - std::log(floor));
}

QString valueText(double v, bool whole, const RegionalFormat& fmt) {
    // Whole values are cut to an integer by the cast, not rounded.
    if (whole) return QString::number(static_cast<qlonglong>(v));
    return QString::fromStdString(floatToStr(v, fmt));
}

// An input counts as whole when the model field behind it is a 32-bit integer.
bool wholeValues(RangeParam p) {
    return modelField(resultField(p)).type == FieldType::Int32;
}

QString nameOf(RangeParam p) {
    const std::string_view n = rangeName(p);
    // The length is passed explicitly because a string_view need not end in a null character.
    return QString::fromLatin1(n.data(), static_cast<qsizetype>(n.size()));
}

}  // namespace

std::string objectiveText(double objective, const RegionalFormat& fmt) {
    // Finite objectives from 100 up to below 1e15 in size are rounded to a whole number, so
    // 1234.56 is formatted as 1235. Smaller values, larger values, NaN and infinity get three
    // significant digits.
    if (std::isfinite(objective) && std::fabs(objective) >= 100 && std::fabs(objective) < 1e15)
        return floatToStr(std::round(objective), fmt);
    return floatToStrDigits(objective, 3, fmt);
}

QColor landscapeColour(double objective, double low, double high) {
    // Uses the same mapping as the painted cells, so a colour shown elsewhere matches the heatmap.
    return QColor::fromRgb(rampAt(logPosition(objective, low, high)));
}

void paintLandscapeCells(const Landscape& l, QPainter& painter, const QRect& area) {
    // An empty grid or an empty area paints nothing, and this also avoids making a zero-sized
    // image.
    if (l.columns() == 0 || l.rows() == 0 || area.isEmpty()) return;
    // One pixel per cell, scaled up without smoothing: as fast for a million cells as for four.
    QImage image(l.columns(), l.rows(), QImage::Format_ARGB32);
    for (int yi = 0; yi < l.rows(); ++yi) {
        // Image scan lines run from the top down while yi counts upward, so row yi goes to scan
        // line rows−1−yi and the first y value lands at the bottom.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(l.rows() - 1 - yi));
        for (int xi = 0; xi < l.columns(); ++xi) {
            const size_t c = l.index(xi, yi);
            // A negative position marks a pair with no row. It is left fully transparent, so the
            // background shows through.
            line[xi] = l.position[c] < 0 ? qRgba(0, 0, 0, 0) : rampAt(logPosition(l.best[c], l.low, l.high));
        }
    }
    // save and restore keep the render-hint change from leaking into the caller's painter.
    painter.save();
    // Without smoothing, each pixel scales to a sharp-edged block instead of a blur between
    // neighbouring cells.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(area, image);
    painter.restore();
}

/// The heatmap itself: the cells, the first and last value of each axis and the legend.
class FitLandscape::Map : public QWidget {
public:
    explicit Map(FitLandscape& owner) : QWidget(&owner), m_owner(owner) {
        setObjectName(QStringLiteral("pbxLandscape"));
        setMouseTracking(true);
        setMinimumSize(180, 110);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

    // The dirty flag is cleared before computing, so a failing table does not make every later
    // paint retry. On an Error, the landscape is rebuilt from empty inputs for the same axes, so
    // painting still has a landscape to show.
    const Landscape& landscape() {
        if (m_dirty) {
            m_dirty = false;
            try {
                m_landscape = computeLandscape(m_owner.m_models, m_x, m_y);
            } catch (const Error&) {
                m_landscape = computeLandscape({}, {}, {}, m_x, m_y);  // a table without the result fields
            }
        }
        return m_landscape;
    }
    // Only records the axes and schedules a repaint; the grid is computed on first use.
    void invalidate(RangeParam x, RangeParam y) {
        m_x = x;
        m_y = y;
        m_dirty = true;
        update();
    }
    // The left margin leaves room for y labels as wide as "0.0000" plus 6 pixels. The bottom
    // margin reserves two text lines, one for the x labels and one for the legend, plus 8 pixels.
    QRect plot() const {
        const int text = fontMetrics().height();
        return rect().adjusted(fontMetrics().horizontalAdvance(QStringLiteral("0.0000")) + 6, 2, -4,
                               -(2 * text + 8));
    }
    QRect cellRect(int xi, int yi) {
        const Landscape& l = landscape();
        if (xi < 0 || yi < 0 || xi >= l.columns() || yi >= l.rows()) return {};
        const QRect p = plot();
        // Integer division places the cell edges so that neighbouring cells meet without gaps.
        // With a width of 100 and 3 columns, column 1 spans from left 33 up to, but not including,
        // 66.
        const int left = p.left() + xi * p.width() / l.columns();
        const int right = p.left() + (xi + 1) * p.width() / l.columns();
        // Rows are counted upward from the plot's bottom, matching the flipped image rows.
        const int bottom = p.top() + p.height() - yi * p.height() / l.rows();
        const int top = p.top() + p.height() - (yi + 1) * p.height() / l.rows();
        return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
    }
    /// The cell under a point: (xi, yi), or (-1, -1).
    std::pair<int, int> cellAt(QPoint at) {
        const Landscape& l = landscape();
        const QRect p = plot();
        if (l.columns() == 0 || l.rows() == 0 || !p.contains(at)) return {-1, -1};
        const int xi = (at.x() - p.left()) * l.columns() / p.width();
        // The y coordinate is flipped, so the lowest pixel row of the plot falls in row 0. The
        // clamps below absorb rounding at the far edges.
        const int yi = (p.top() + p.height() - 1 - at.y()) * l.rows() / p.height();
        return {std::clamp(xi, 0, l.columns() - 1), std::clamp(yi, 0, l.rows() - 1)};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Landscape& l = landscape();
        QPainter painter(this);
        const QRect p = plot();
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawRect(p.adjusted(0, 0, -1, -1));
        painter.setPen(palette().color(QPalette::WindowText));
        const int text = fontMetrics().height();
        // With no results, only the frame and a hint are drawn.
        if (l.empty()) {
            painter.drawText(p, Qt::AlignCenter | Qt::TextWordWrap,
                             QStringLiteral("The best fit of every pair of values shows here after a search"));
            return;
        }
        paintLandscapeCells(l, painter, p);
        // The axes' first and last values.
        const bool wholeX = wholeValues(l.x), wholeY = wholeValues(l.y);
        const RegionalFormat& fmt = m_owner.m_format;
        const QRect xLabels(p.left(), p.bottom() + 2, p.width(), text);
        painter.drawText(xLabels, Qt::AlignLeft, valueText(l.xValues.front(), wholeX, fmt));
        painter.drawText(xLabels, Qt::AlignHCenter, nameOf(l.x));
        // The last value is left out for a single column, where it would repeat the first.
        if (l.columns() > 1) painter.drawText(xLabels, Qt::AlignRight, valueText(l.xValues.back(), wholeX, fmt));
        const QRect yLabels(0, p.top(), p.left() - 4, p.height());
        painter.drawText(yLabels, Qt::AlignRight | Qt::AlignBottom, valueText(l.yValues.front(), wholeY, fmt));
        painter.drawText(yLabels, Qt::AlignRight | Qt::AlignVCenter, nameOf(l.y));
        // Likewise, the top y value is drawn only when there is more than one row.
        if (l.rows() > 1) painter.drawText(yLabels, Qt::AlignRight | Qt::AlignTop, valueText(l.yValues.back(), wholeY, fmt));
        // The legend: the scale from the best objective to the worst.
        const QRect legend(p.left(), p.bottom() + text + 6, p.width(), text);
        const QString low = QStringLiteral("best %1").arg(QString::fromStdString(objectiveText(l.low, fmt)));
        const QString high = QString::fromStdString(objectiveText(l.high, fmt)) + QStringLiteral(" (log)");
        painter.drawText(legend, Qt::AlignLeft | Qt::AlignVCenter, low);
        painter.drawText(legend, Qt::AlignRight | Qt::AlignVCenter, high);
        // The gradient fills only the gap between the two legend texts, and it is skipped when the
        // widget is too narrow to leave one.
        const int from = legend.left() + fontMetrics().horizontalAdvance(low) + 6;
        const int to = legend.right() - fontMetrics().horizontalAdvance(high) - 6;
        if (to > from) {
            QLinearGradient ramp(from, 0, to, 0);
            // The ramp's entries are spread evenly, at i/4 along the gradient.
            for (size_t i = 0; i < kRamp.size(); ++i)
                ramp.setColorAt(static_cast<double>(i) / (kRamp.size() - 1), QColor::fromRgb(kRamp[i]));
            painter.fillRect(QRect(from, legend.top() + 2, to - from, legend.height() - 4), ramp);
        }
    }
    bool event(QEvent* e) override {
        if (e->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(e);
            // An empty tip, outside the cells or on a cell with no row, hides any tooltip already
            // shown. Passing the cell's rectangle makes the tooltip go away once the pointer
            // leaves that cell. The event is consumed either way.
            const auto [xi, yi] = cellAt(help->pos());
            const QString tip = m_owner.cellText(xi, yi);
            if (tip.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(help->globalPos(), tip, this, cellRect(xi, yi));
            return true;
        }
        return QWidget::event(e);
    }
    void mousePressEvent(QMouseEvent* e) override {
        // Only a left click on a cell that holds a row emits rowChosen. Clicks outside the plot,
        // and cells with position −1, do nothing.
        if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
        const auto [xi, yi] = cellAt(e->position().toPoint());
        if (xi < 0) return;
        const Landscape& l = landscape();
        const int position = l.position[l.index(xi, yi)];
        if (position >= 0) emit m_owner.rowChosen(position);
    }

private:
    FitLandscape& m_owner;
    Landscape m_landscape;
    // These match the initial choices of the two axis lists in FitLandscape's constructor.
    RangeParam m_x = RangeParam::R0, m_y = RangeParam::R2;
    // The map starts dirty, so the first paint computes the grid.
    bool m_dirty = true;
};

FitLandscape::FitLandscape(const Table& cdsModels, const RegionalFormat& fmt, QWidget* parent)
    : QWidget(parent), m_models(cdsModels), m_format(fmt) {
    setObjectName(QStringLiteral("pnlLandscape"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* axes = new QHBoxLayout;
    // Each list holds every searched input, with its RangeParam stored as item data. The chosen
    // entry is selected before the list is connected, so filling it never calls refresh while
    // m_map is still null.
    auto list = [this](const char* name, RangeParam chosen) {
        auto* box = new QComboBox(this);
        box->setObjectName(QString::fromLatin1(name));
        for (const SearchedInput& s : kSearchedInputs) {
            box->addItem(nameOf(s.param), static_cast<int>(s.param));
            if (s.param == chosen) box->setCurrentIndex(box->count() - 1);
        }
        connect(box, &QComboBox::currentIndexChanged, this, &FitLandscape::refresh);
        return box;
    };
    axes->addWidget(new QLabel(QStringLiteral("Fit landscape  X:"), this));
    axes->addWidget(m_x = list("cmbLandscapeX", RangeParam::R0));
    axes->addWidget(new QLabel(QStringLiteral("Y:"), this));
    axes->addWidget(m_y = list("cmbLandscapeY", RangeParam::R2));
    axes->addStretch(1);
    m_partialLabel = new QLabel(QStringLiteral("Partial: the search stopped early"), this);
    m_partialLabel->setObjectName(QStringLiteral("lblLandscapePartial"));
    m_partialLabel->setStyleSheet(QStringLiteral("color: #c05000; font-weight: bold"));
    m_partialLabel->hide();
    axes->addWidget(m_partialLabel);
    layout->addLayout(axes);
    m_map = new Map(*this);
    layout->addWidget(m_map, 1);
    // Any change to the results (new rows, another order, emptied) is drawn when next painted.
    m_subscription = cdsModels.subscribe([this](Table::Change change, int) {
        // Cursor moves leave the grid unchanged.
        if (change == Table::Change::CursorMoved) return;
        if (m_held)
            m_stale = true;
        else
            refresh();
    });
    // The first refresh gives the map the axes chosen in the lists.
    refresh();
}

void FitLandscape::setHeld(bool held) {
    m_held = held;
    // Releasing a hold refreshes only if some change arrived during it, and then only once.
    if (!held && m_stale) {
        m_stale = false;
        refresh();
    }
}

FitLandscape::~FitLandscape() = default;

void FitLandscape::setPartial(bool partial) {
    m_partial = partial;
    m_partialLabel->setVisible(partial);
}

void FitLandscape::refresh() {
    // Emptied results are never partial.
    if (!m_models.isOpen() || m_models.rowCount() == 0) setPartial(false);
    m_map->invalidate(static_cast<RangeParam>(m_x->currentData().toInt()),
                      static_cast<RangeParam>(m_y->currentData().toInt()));
}

// This may trigger the lazy recompute, because m_map is a pointer to a non-const Map.
const Landscape& FitLandscape::landscape() const { return m_map->landscape(); }

QRect FitLandscape::cellRect(int xi, int yi) const { return m_map->cellRect(xi, yi); }

QString FitLandscape::cellText(int xi, int yi) const {
    const Landscape& l = landscape();
    // has() rejects cells inside the grid that hold no row, so those give no tip.
    if (xi < 0 || yi < 0 || xi >= l.columns() || yi >= l.rows() || !l.has(xi, yi)) return {};
    return QStringLiteral("%1 = %2\n%3 = %4\nAvgPCVariance7DNewCases = %5")
        .arg(nameOf(l.x), valueText(l.xValues[static_cast<size_t>(xi)], wholeValues(l.x), m_format), nameOf(l.y),
             valueText(l.yValues[static_cast<size_t>(yi)], wholeValues(l.y), m_format),
             QString::fromStdString(floatToStr(l.best[l.index(xi, yi)], m_format)));
}

}  // namespace morvane
