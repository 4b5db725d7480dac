#pragma once

#include <QWidget>

#include <functional>

class QPushButton;
class QTableWidget;
class QTableWidgetItem;

#include "model/comparison.h"

#include <QStringList>

namespace morvane {

class Dialogs;

/// A comparison row's cells as the grid and the report show them: the name, then each figure in
/// the user's locale (dates as the summary writes them, "none" where there is none) followed, on
/// rows after the first, by its change from `first` ("29,590 (-12,872)", "17/02/22 (+28 d)").
QStringList comparisonCells(const QString& name, const Comparison& c, const Comparison& first, bool isFirst,
                            const RegionalFormat& fmt);
class Workspace;

/// The comparison under the prediction chart: a row for each pinned run and one for the current
/// run, with the figures by which runs are set side by side and each figure's change from the
/// first row. A pinned run's name is edited in place, its box shows or hides it on the chart.
class ComparisonPanel : public QWidget {
    Q_OBJECT
public:
    ComparisonPanel(Workspace& workspace, Dialogs& dialogs, QWidget* parent = nullptr);

    // --- handlers; each runs through the error box ---
    /// Unpins the pinned run of the current row.
    void btnUnpinClick();
    /// Saves the comparison, with the changes from the first row, as a CSV file.
    void btnExportComparisonClick();

    /// The height that shows the titles and `rows` rows whole.
    int heightFor(int rows) const;
    /// The comparison's column titles.
    static QStringList columnTitles();

private:
    void refresh();
    void itemChanged(QTableWidgetItem* item);
    bool guarded(const std::function<void()>& handler);

    Workspace& m_workspace;
    Dialogs& m_dialogs;
    QTableWidget* m_grid = nullptr;
    QPushButton* m_unpin = nullptr;
    QPushButton* m_export = nullptr;
    bool m_filling = false;
};

}  // namespace morvane
