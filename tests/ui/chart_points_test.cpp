// The points both charts draw: cells as values, date serials on a date axis across changes of the
// clocks, and the runs of a line on a log axis.
#include "ui/chart_points.h"

#include <QDate>
#include <QDateTime>
#include <QTimeZone>
#include <QtTest>

#include <cmath>

namespace morvane {

class ChartPointsTest : public QObject {
    Q_OBJECT

private:
    /// The serial of a date (days since 30/12/1899).
    static double serial(const QDate& d) { return static_cast<double>(QDate(1899, 12, 30).daysTo(d)); }

private slots:
    void aCellIsAValueWhenItIsANumber() {
        QCOMPARE(chartValue(Value{int64_t{42}}), std::optional<double>(42));
        QCOMPARE(chartValue(Value{-2.5}), std::optional<double>(-2.5));
        QVERIFY(!chartValue(Value{}).has_value());
        QVERIFY(!chartValue(Value{std::string("7")}).has_value());
    }

    void aDayStartsAtLocalMidnightAndItsFractionsShareItsLength() {
        // Days of 23 and 25 hours, a change at midnight (no 00:00 that day), and plain days.
        const struct {
            const char* zone;
            QDate day;
            double hours;  // the day's length
        } cases[] = {
            {"Australia/Melbourne", QDate(2021, 10, 3), 23},
            {"Australia/Melbourne", QDate(2022, 4, 3), 25},
            {"Europe/London", QDate(2021, 3, 28), 23},
            {"Europe/London", QDate(2021, 10, 31), 25},
            {"America/Sao_Paulo", QDate(2018, 11, 4), 23},
            {"Australia/Melbourne", QDate(2021, 8, 1), 24},
            {"UTC", QDate(2021, 10, 3), 24},
        };
        for (const auto& c : cases) {
            const QTimeZone zone(c.zone);
            QVERIFY2(zone.isValid(), c.zone);
            const double start = zoneMs(serial(c.day), zone);
            const double next = zoneMs(serial(c.day) + 1, zone);
            QCOMPARE(start, static_cast<double>(c.day.startOfDay(zone).toMSecsSinceEpoch()));
            QCOMPARE((next - start) / 3600000.0, c.hours);
            // Half a day is midway between the two midnights, where the bars' edges meet.
            for (const double fraction : {0.25, 0.5, 0.75})
                QCOMPARE(zoneMs(serial(c.day) + fraction, zone), start + fraction * (next - start));
            // A day before the epoch's serial 0 and a fraction below a whole day count the same way.
            QCOMPARE(zoneMs(serial(c.day) - 0.5, zone), (zoneMs(serial(c.day) - 1, zone) + start) / 2);
        }
        // The local placing is the system zone's.
        const double day = serial(QDate(2021, 10, 3));
        QCOMPARE(localMs(day + 0.5), zoneMs(day + 0.5, QTimeZone::systemTimeZone()));
    }

    void aLogAxisKeepsThePositivePointsAndBreaksTheLineWhereOthersWere() {
        const struct {
            QList<double> values;
            QList<double> kept;
            std::vector<qsizetype> breaks;
        } cases[] = {
            {{1, 2, 3}, {1, 2, 3}, {}},
            {{0, -1, 2, 3}, {2, 3}, {}},  // nothing kept before: no break
            {{1, 0, 2, 3, -4}, {1, 2, 3}, {1}},
            {{1, 0, 0, 2, 0, 3}, {1, 2, 3}, {1, 2}},
            {{0, 0}, {}, {}},
        };
        for (const auto& c : cases) {
            QList<QPointF> points;
            for (qsizetype i = 0; i < c.values.size(); ++i)
                points.append(QPointF(static_cast<double>(i), c.values[i]));
            const std::vector<qsizetype> breaks = keepPositive(points);
            QList<double> kept;
            for (const QPointF& p : points) kept.append(p.y());
            QCOMPARE(kept, c.kept);
            QVERIFY(breaks == c.breaks);
        }
        // Points come in day order, those of one day in the order they came.
        QList<QPointF> points{{3, 1}, {1, 2}, {3, 3}, {2, 4}};
        sortByDay(points);
        QCOMPARE(points, (QList<QPointF>{{1, 2}, {2, 4}, {3, 1}, {3, 3}}));
    }
};

}  // namespace morvane

QTEST_GUILESS_MAIN(morvane::ChartPointsTest)
#include "chart_points_test.moc"
