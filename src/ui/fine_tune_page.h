#pragma once

#include "core/regional_format.h"
#include "tuning/grid_search.h"

#include <QWidget>

#include <array>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;

namespace morvane {

class Table;
class TableModel;

/// The "Fine tune model" tab: the reported 7-day means with their navigator, the ten search
/// ranges, the search controls and the results grid. The window runs the search.
class FineTunePage : public QWidget {
    Q_OBJECT
public:
    FineTunePage(Table& cdsActuals, Table& cdsModels, const RegionalFormat& fmt, QWidget* parent = nullptr);

    /// The range texts as typed.
    SearchRanges ranges() const;
    /// The start, end and divisor edits of a range (divisor nullptr where there is none).
    QLineEdit* startEdit(RangeParam p) const { return m_edits[static_cast<int>(p)][0]; }
    QLineEdit* endEdit(RangeParam p) const { return m_edits[static_cast<int>(p)][1]; }
    QLineEdit* divisorEdit(RangeParam p) const { return m_edits[static_cast<int>(p)][2]; }

    /// Makes the table cursor of cdsActuals follow the selected grid row and back.
    void selectActualsRow(int position);
    /// Shows the results table's current row in its grid.
    void showModelsCursor();

    QPushButton* btnEmptyData = nullptr;
    QWidget* DBNavigator1 = nullptr;
    QTableView* wwDBGrid1 = nullptr;
    TableModel* actualsModel = nullptr;
    QPushButton* btnRunIterations = nullptr;
    QLabel* Label6 = nullptr;
    QPushButton* btnExportsModels = nullptr;
    QPushButton* btnRunModelScenario = nullptr;
    QProgressBar* progBar = nullptr;
    QPushButton* btnCancelIterations = nullptr;
    QTableView* wwDBGrid2 = nullptr;
    TableModel* modelsModel = nullptr;

signals:
    /// A title of the results grid was clicked: the field shown in that column.
    void modelsTitleClicked(const QString& fieldName);
    /// Editing the reported data failed: the message to show.
    void editFailed(const QString& message);

private:
    QWidget* buildNavigator();
    QWidget* buildRanges();
    void navigate(const QString& action);

    Table& m_actuals;
    Table& m_models;
    std::array<std::array<QLineEdit*, 3>, kRangeCount> m_edits{};
};

}  // namespace morvane
