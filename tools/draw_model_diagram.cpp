// Draws the compartment diagram shown on the "Model Diagram" tab and writes it as a JPEG.
//
//   draw_model_diagram [output.jpg]     (default: model_diagram.jpg in the current directory)

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <cmath>
#include <vector>

namespace morvane {
namespace {

// Canvas size in pixels; every coordinate below is absolute on this canvas.
constexpr int kWidth = 1747;
constexpr int kHeight = 1490;
// JPEG quality on Qt's 0 to 100 scale, passed to QImage::save.
constexpr int kJpegQuality = 90;

const QColor kBackground(0xF7, 0xF9, 0xFC);
const QColor kInk(0x1F, 0x29, 0x37);
const QColor kArrow(0x37, 0x47, 0x4F);
const QColor kMuted(0x5B, 0x67, 0x75);

/// The colour a share of the way from `colour` to white.
QColor towardWhite(const QColor& colour, qreal share) {
    // Moves each channel linearly toward 1.0: a channel of 0.2 with share 0.84 becomes 0.2 + 0.8 ×
    // 0.84 = 0.872. The result is always opaque.
    return QColor::fromRgbF(colour.redF() + (1 - colour.redF()) * share,
                            colour.greenF() + (1 - colour.greenF()) * share,
                            colour.blueF() + (1 - colour.blueF()) * share);
}

QFont dejaVu(int pixelSize, bool bold = false, bool italic = false) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setItalic(italic);
    // Without hinting, glyph outlines are not snapped to the pixel grid, so text widths follow the
    // pixel size smoothly.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

/// A compartment: a rounded box with a coloured band, its name and a short note.
struct Compartment {
    QRectF rect;
    QColor colour;
    // One entry per centred text line; an empty note adds no line and no height.
    QStringList title;
    QString note;
};

// Paints in layers: shadow, gradient body with border, left colour band, then text, each over the
// last.
void drawCompartment(QPainter& p, const Compartment& c) {
    const qreal radius = 18;

    // A soft shadow lifts the box off the page.
    for (int i = 6; i >= 1; --i) {
        QColor shade(0, 0, 0, 7);
        p.setPen(Qt::NoPen);
        p.setBrush(shade);
        p.drawRoundedRect(c.rect.translated(0, 3).adjusted(-i, -i + 2, i, i + 2), radius + i, radius + i);
    }

    // The fill runs from 84% toward white at the top to 66% at the bottom, so the box is lighter
    // at the top.
    QLinearGradient fill(c.rect.topLeft(), c.rect.bottomLeft());
    fill.setColorAt(0, towardWhite(c.colour, 0.84));
    fill.setColorAt(1, towardWhite(c.colour, 0.66));
    p.setBrush(fill);
    p.setPen(QPen(c.colour.darker(115), 3));
    p.drawRoundedRect(c.rect, radius, radius);

    // The coloured band on the left names the compartment at a glance.
    QPainterPath band;
    band.addRoundedRect(c.rect, radius, radius);
    QPainterPath strip;
    strip.addRect(QRectF(c.rect.left(), c.rect.top(), 16, c.rect.height()));
    p.setPen(Qt::NoPen);
    p.setBrush(c.colour);
    // Intersecting the rounded box with a 16 px strip gives a band whose left corners follow the
    // box's rounding.
    p.drawPath(band.intersected(strip));

    const QFont titleFont = dejaVu(29, true);
    const QFont noteFont = dejaVu(21, false, true);
    const QFontMetricsF tm(titleFont), nm(noteFont);
    const qreal lineHeight = tm.height();
    // The height of the whole text block: one title-font line per title entry, plus the note line
    // and a 2 px gap when there is a note. Starting y at the centre minus half of it centres the
    // block vertically.
    const qreal total = lineHeight * c.title.size() + (c.note.isEmpty() ? 0 : nm.height() + 2);
    qreal y = c.rect.center().y() - total / 2;
    // The left inset of 24 keeps text clear of the 16 px band.
    const QRectF textArea = c.rect.adjusted(24, 0, -8, 0);

    p.setPen(kInk);
    p.setFont(titleFont);
    for (const QString& line : c.title) {
        p.drawText(QRectF(textArea.left(), y, textArea.width(), lineHeight), Qt::AlignCenter, line);
        y += lineHeight;
    }
    if (!c.note.isEmpty()) {
        p.setPen(c.colour.darker(170));
        p.setFont(noteFont);
        p.drawText(QRectF(textArea.left(), y + 2, textArea.width(), nm.height()), Qt::AlignCenter, c.note);
    }
}

/// An arrow along a polyline, with a filled head at the last point.
void drawArrow(QPainter& p, const std::vector<QPointF>& points, const QColor& colour = kArrow) {
    // Needs at least two points; the head's direction comes only from the last segment, so earlier
    // bends do not affect it.
    const qreal headLength = 26, headHalfWidth = 13;
    const QPointF tip = points.back();
    const QPointF from = points[points.size() - 2];
    const qreal dx = tip.x() - from.x(), dy = tip.y() - from.y();
    const qreal length = std::hypot(dx, dy);
    const QPointF unit(dx / length, dy / length);
    const QPointF normal(-unit.y(), unit.x());
    // The head's back edge sits 26 px behind the tip along the last segment.
    const QPointF base = tip - unit * headLength;

    QPolygonF line;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) line << points[i];
    // The shaft ends at the head's base, where its flat cap meets the head.
    line << base;  // the shaft stops under the head so the tip stays sharp
    QPen pen(colour, 5, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(line);

    QPolygonF head;
    // Tip, one wing, a point 2 px in front of the base toward the tip, then the other wing, so the
    // back edge of the head dips slightly inward.
    head << tip << base + normal * headHalfWidth << base - unit * -2 << base - normal * headHalfWidth;
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(head);
}

/// A flow rate written on a white tag centred on its arrow.
void drawTag(QPainter& p, QPointF centre, const QStringList& lines, const QColor& accent) {
    const QFont font = dejaVu(23);
    const QFontMetricsF fm(font);
    qreal width = 0;
    for (const QString& line : lines) width = std::max(width, fm.horizontalAdvance(line));
    const qreal lineHeight = fm.height();
    const QRectF box(centre.x() - width / 2 - 18, centre.y() - lineHeight * lines.size() / 2 - 9, width + 36,
                     lineHeight * lines.size() + 18);

    p.setPen(QPen(accent, 2.5));
    p.setBrush(Qt::white);
    p.drawRoundedRect(box, 12, 12);
    p.setPen(kInk);
    p.setFont(font);
    qreal y = box.top() + 9;
    for (const QString& line : lines) {
        p.drawText(QRectF(box.left(), y, box.width(), lineHeight), Qt::AlignCenter, line);
        y += lineHeight;
    }
}

/// A branch name ("Mild", "Severe") on a pill above its arrow.
void drawBranchName(QPainter& p, QPointF centre, const QString& name, const QColor& colour) {
    const QFont font = dejaVu(25, true);
    const QFontMetricsF fm(font);
    // A corner radius of half the height makes both ends fully round.
    const qreal w = fm.horizontalAdvance(name) + 34, h = fm.height() + 10;
    const QRectF pill(centre.x() - w / 2, centre.y() - h / 2, w, h);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(pill, h / 2, h / 2);
    p.setPen(Qt::white);
    p.setFont(font);
    p.drawText(pill, Qt::AlignCenter, name);
}

// Arrows are drawn before boxes and tags, so the later shapes cover the arrow ends.
QImage drawDiagram() {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(kBackground);
    QPainter p(&image);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);

    // Title
    p.setPen(kInk);
    p.setFont(dejaVu(36, true));
    p.drawText(QRectF(0, 18, kWidth, 48), Qt::AlignCenter,
               QStringLiteral("Enhanced SEIR Model: Daily Flows"));
    p.setPen(kMuted);
    p.setFont(dejaVu(21, false, true));
    p.drawText(QRectF(0, 64, kWidth, 30), Qt::AlignCenter,
               QStringLiteral("Each compartment's daily change is its input minus its outputs"));

    // All three upper boxes are 540 wide at cx − 270, centring them; their tops at 122, 364 and
    // 606 leave a 138 px gap between 104 px tall boxes.
    const qreal cx = kWidth / 2.0;
    const Compartment susceptible{
        QRectF(cx - 270, 122, 540, 104), QColor(0x2E, 0x6F, 0xD8), {"Susceptible"}, "S"};
    const Compartment exposed{QRectF(cx - 270, 364, 540, 104), QColor(0xE8, 0x8A, 0x1A), {"Exposed"}, "E"};
    const Compartment infectious{
        QRectF(cx - 270, 606, 540, 104), QColor(0xD6, 0x3B, 0x3B), {"Infectious"}, "I (not admitted)"};
    const Compartment outpatient{
        QRectF(110, 930, 560, 140),
        QColor(0xC9, 0xA2, 0x27),
        {"Non-Infectious Outpatient", QString::fromUtf8("but \u201CActive case\u201D")},
        "NonInfectious"};
    const Compartment hospital{
        QRectF(1077, 930, 560, 140), QColor(0x7E, 0x4F, 0xC4), {"Admitted to Hospital"}, "Inpatients"};
    const Compartment recovered{
        QRectF(140, 1290, 500, 118), QColor(0x2E, 0x9E, 0x5B), {"Recovered and Immune"}, QString()};
    const Compartment discharged{
        QRectF(830, 1290, 370, 118), QColor(0x1F, 0x9A, 0xA8), {"Discharged"}, QString()};
    const Compartment died{
        QRectF(1297, 1290, 380, 118), QColor(0x55, 0x5E, 0x6B), {"Died In Hospital"}, QString()};

    // Arrows first, so the boxes and tags sit on top of them.
    const QColor mild(0xB0, 0x86, 0x10), severe(0x8E, 0x3F, 0xB5);
    drawArrow(p, {{cx, susceptible.rect.bottom()}, {cx, exposed.rect.top()}});
    drawArrow(p, {{cx, exposed.rect.bottom()}, {cx, infectious.rect.top()}});
    // The y at which the two branches turn sideways, between the infectious box's bottom (710) and
    // the lower row's top (930).
    const qreal split = 775;
    // Centres of the lower boxes: 110 + 280 = 390 and 1077 + 280 = 1357.
    const qreal outX = outpatient.rect.center().x(), hospX = hospital.rect.center().x();
    // The mild and severe branches leave the infectious box 40 px either side of centre, so their
    // vertical parts stay apart.
    drawArrow(
        p,
        {{cx - 40, infectious.rect.bottom()}, {cx - 40, split}, {outX, split}, {outX, outpatient.rect.top()}},
        mild);
    drawArrow(
        p,
        {{cx + 40, infectious.rect.bottom()}, {cx + 40, split}, {hospX, split}, {hospX, hospital.rect.top()}},
        severe);
    drawArrow(p, {{outX, outpatient.rect.bottom()}, {outX, recovered.rect.top()}});
    // x = 1140 lies inside both the hospital box (1077 to 1637) and the discharged box (830 to
    // 1200), so the arrow runs straight down between them.
    const qreal dischargeX = 1140;
    drawArrow(p, {{dischargeX, hospital.rect.bottom()}, {dischargeX, discharged.rect.top()}});
    // The died box's centre is 1297 + 190 = 1487; +20 gives 1507, still under the hospital box.
    const qreal deathX = died.rect.center().x() + 20;
    drawArrow(p, {{deathX, hospital.rect.bottom()}, {deathX, died.rect.top()}});
    // Points left, from the discharged box to the recovered box; both share a top of 1290 and a
    // height of 118, so the arrow is level at y = 1349.
    drawArrow(p, {{discharged.rect.left(), discharged.rect.center().y()},
                  {recovered.rect.right(), recovered.rect.center().y()}});

    for (const Compartment* c :
         {&susceptible, &exposed, &infectious, &outpatient, &hospital, &recovered, &discharged, &died})
        drawCompartment(p, *c);

    const QColor tagEdge(0x9A, 0xA5, 0xB1);
    // Tags are centred on their arrows, midway between the boxes: (226 + 364) / 2 = 295 for the
    // first.
    drawTag(p, {cx, (susceptible.rect.bottom() + exposed.rect.top()) / 2},
            {QString::fromUtf8("\u03B2IS/N = R(t)IS/(N*Tinfectious duration)")}, tagEdge);
    drawTag(p, {cx, (exposed.rect.bottom() + infectious.rect.top()) / 2}, {"(1/Tincubation) * E"}, tagEdge);

    // Each branch pill sits 32 px above the midpoint of its horizontal run, e.g. (833.5 + 390) / 2
    // ≈ 611.8 for mild.
    drawBranchName(p, {(cx - 40 + outX) / 2, split - 32}, "Mild", mild);
    drawBranchName(p, {(cx + 40 + hospX) / 2, split - 32}, "Severe", severe);
    // Midway between the split (775) and the lower row (930), raised 4 px: 848.5.
    const qreal branchTagY = (split + outpatient.rect.top()) / 2 - 4;
    drawTag(p, {outX, branchTagY}, {"(1-HospRate)*I/(Tinfect)"}, mild);
    drawTag(p, {hospX, branchTagY}, {"HospRate * I / (Days to Admission)"}, severe);

    drawTag(p, {outX, (outpatient.rect.bottom() + recovered.rect.top()) / 2},
            {"NonInfectious/(Active Days-Infectious Days)"}, tagEdge);
    // Both tags fall in the gap between the hospital box's bottom (1070) and the bottom row's top
    // (1290).
    drawTag(p, {deathX - 10, 1140}, {"InpatientFatalityRate*Inpatients/", "(Days from Admission to Death)"},
            tagEdge);
    drawTag(p, {dischargeX, 1212}, {"(1-IFR)*Inpatients/LOS"}, tagEdge);

    // Notation
    p.setPen(kMuted);
    p.setFont(dejaVu(19));
    // The notation line sits 54 px above the bottom edge, with 40 px margins on each side.
    p.drawText(QRectF(40, kHeight - 54, kWidth - 80, 30), Qt::AlignCenter,
               QStringLiteral("N = initial population at risk     R(t) = effective reproduction number     "
                              "LOS = length of stay     IFR = inpatient fatality rate"));
    return image;
}

}  // namespace
}  // namespace morvane

int main(int argc, char** argv) {
    // Fonts need a platform; none is needed on screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString output = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("model_diagram.jpg");
    const QImage image = morvane::drawDiagram();
    QTextStream err(stderr);
    // A failed write is reported on standard error and ends with status 1.
    if (!image.save(output, "JPG", morvane::kJpegQuality)) {
        err << "Unable to write to " << output << "\n";
        return 1;
    }
    err << "Wrote " << output << " (" << image.width() << "x" << image.height() << ")\n";
    return 0;
}
