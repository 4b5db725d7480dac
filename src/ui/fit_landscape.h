#pragma once

#include "core/regional_format.h"
#include "core/table.h"
#include "tuning/landscape.h"

#include <QColor>
#include <string>
#include <QWidget>

class QComboBox;
class QLabel;
class QPainter;

namespace morvane {

/// An objective as the landscape and the best fit tell it: three significant digits, whole from 100 on.
std::string objectiveText(double objective, const RegionalFormat& fmt);

/// The colour of an objective on the landscape's logarithmic scale from `low` (best) to `high`.
QColor landscapeColour(double objective, double low, double high);

/// Draws the landscape's cells into `area` (one rectangle per pair; pairs with no row stay
/// unpainted), as the heatmap and its benchmark draw them.
void paintLandscapeCells(const Landscape& landscape, QPainter& painter, const QRect& area);

/// The fit landscape beside the search results: two lists choose the searched inputs on the axes
/// (cmbLandscapeX, cmbLandscapeY), and a heatmap (pbxLandscape) shows each pair of their values
/// coloured by its best AvgPCVariance7DNewCases on a logarithmic scale, with a legend. Hovering a
/// cell tells its values and objective; clicking it chooses the row that holds its best.
class FitLandscape : public QWidget {
    Q_OBJECT
public:
    FitLandscape(const Table& cdsModels, const RegionalFormat& fmt, QWidget* parent = nullptr);
    ~FitLandscape() override;

    /// Recomputes the landscape from the results and redraws it.
    void refresh();
    /// While held (a search is adding rows in batches), changes of the results wait: the landscape
    /// is computed once, when the hold ends.
    void setHeld(bool held);
    /// Says, or no longer says, that the landscape is of partial results (lblLandscapePartial).
    void setPartial(bool partial);
    bool partial() const { return m_partial; }
    /// The landscape as drawn.
    const Landscape& landscape() const;
    /// A cell's rectangle in the heatmap's coordinates (empty when there is no such cell).
    QRect cellRect(int xi, int yi) const;
    /// What hovering over a cell tells ("" outside the cells that hold a row).
    QString cellText(int xi, int yi) const;

signals:
    /// A cell was clicked: `position` is the row of cdsModels with the cell's best objective.
    void rowChosen(int position);

private:
    class Map;
    const Table& m_models;
    RegionalFormat m_format;
    Table::Subscription m_subscription;
    QComboBox* m_x = nullptr;
    QComboBox* m_y = nullptr;
    Map* m_map = nullptr;
    QLabel* m_partialLabel = nullptr;
    bool m_partial = false;
    bool m_held = false;
    bool m_stale = false;
};

}  // namespace morvane
