#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "core/table.h"
#include "global/filter_expression.h"
#include "global/fit_target.h"

class QButtonGroup;
class QCheckBox;
class QDateEdit;
class QGroupBox;
class QProgressBar;
class QPushButton;
class QTableView;

namespace morvane {

class DbNavigator;
class Dialogs;
class FilterDialog;
class GlobalChart;
class GlobalData;
class LocateDialog;
class TableModel;
class Workspace;

/// The "Reported Global Data" tab: imports the provider's CSV file, stores and loads it as XML,
/// shows the regions with their latest figures, the chosen region's days and a chart of one
/// measure, and finds regions. The data and its import belong to the workspace's global data; the
/// page asks for the files, locks its commands while an import runs (whoever started it) and shows
/// what the data came to.
class GlobalPage : public QWidget {
    Q_OBJECT
public:
    GlobalPage(Workspace& workspace, Dialogs& dialogs, QWidget* parent = nullptr);
    /// Stops a running import.
    ~GlobalPage() override;

    // --- handlers; each runs through the error box ---
    /// "Import OWID global data file (csv)": starts the import; `importFinished` follows.
    void btnOWIDImportClick();
    void btnOWIDSaveClick();
    void btnOWIDloadClick();
    void btnOwidSearchClick();
    /// "Search Next": repeats the last search, or opens the locate dialog when there was none.
    void Button4Click();
    void btnOWIDDownloadClick();
    void btnOWIDwebsiteClick();
    void rdgpOwidChartSeriesClick();
    /// A title of the region grid was clicked: sorts by the field, ascending then descending.
    void wwDBGridOwidRegionsTitleButtonClick(const QString& fieldName);
    /// "update regions" (hidden): rebuilds the region table from the data table.
    void Button8Click();
    /// "Copy XML" (hidden): rebuilds the region table from the region reference table, then "Done".
    void Button3Click();
    /// "Save xml" (hidden): writes the region table as an XML data packet.
    void Button7Click();
    /// "Use as fit target": the chosen region's smoothed new cases between the two dates become
    /// the reported 7-day means a fit is measured against (`fitTargetChosen` carries them).
    void btnUseAsFitTargetClick();

    /// The navigator's filter button: the filter dialog, applied to the region table itself (the
    /// grid, the navigator, the searches and the record view see only the rows that pass).
    void openFilterDialog();
    /// The navigator's record-view button.
    void openRecordView();

    // --- operations ---
    /// Applies the measure, the log scale and the current region's name and redraws the chart.
    void ShowGlobalChart();
    /// The current region row changed: the data table follows it to its latest day, the chart redraws.
    void dsOwidRegionsDataChange();
    /// True while an import of the global data runs.
    bool importRunning() const;
    /// Cancels a running import and waits for it; its rows are dropped and the commands come back.
    void stopImport();
    /// The filter applied to the region table (empty: every row).
    const FilterExpression& regionFilter() const { return m_filter; }
    /// The chart as drawn, to be read.
    const GlobalChart& chart() const { return *m_chart; }
    /// The name of the chosen region; empty when there is none.
    std::string currentRegion() const;

signals:
    /// An import has ended and its closing steps are done (the error box, if any, included).
    void importFinished();
    /// The user made the chosen region's reported figures the target of the fit. The page only
    /// says so; the window hands the target to whoever puts it to use.
    void fitTargetChosen(const FitTarget& target);

private:
    bool guarded(const std::function<void()>& handler);
    /// The save dialog for XML packets; the chosen file's local path, or none when cancelled.
    std::optional<std::string> askXmlSavePath();
    void setCommandsEnabled(bool enabled);
    /// Hides the chart and holds back its redraws (import and load).
    void suspendChart();
    /// While an import runs: the wait cursor, the commands locked, the chart held back, the progress.
    void lockForImport();
    void unlockAfterImport();
    /// The closing steps of an import, whatever it came to; the error box comes after them.
    void finishImport(const QString& failure);
    void regionsChanged(int change);
    void arrangeDataColumns();
    void sizeRegionColumns();
    void selectCurrentRegionRow();
    /// The fit target's date pickers span the chosen region's dates with a smoothed figure.
    void refreshFitDates();

    GlobalData& m_global;
    Table& m_data;     // the global data's cdsOwidData
    Table& m_regions;  // and its cdsOwidRegions
    Dialogs& m_dialogs;
    FilterExpression m_filter;
    Table::Subscription m_regionSubscription;
    bool m_quiet = false;        // the region table is being rebuilt: its moves are not the user's
    bool m_syncingView = false;  // the grid's selection follows the table

    QPushButton* m_importButton = nullptr;
    QPushButton* m_saveButton = nullptr;
    QPushButton* m_loadButton = nullptr;
    QPushButton* m_searchButton = nullptr;
    QPushButton* m_searchNextButton = nullptr;
    QPushButton* m_useAsTarget = nullptr;
    QDateEdit* m_fitFrom = nullptr;
    QDateEdit* m_fitTo = nullptr;
    QProgressBar* m_progress = nullptr;
    DbNavigator* m_navigator = nullptr;
    QTableView* m_regionGrid = nullptr;
    QTableView* m_dataGrid = nullptr;
    TableModel* m_regionModel = nullptr;
    TableModel* m_dataModel = nullptr;
    QGroupBox* m_measureGroup = nullptr;
    QButtonGroup* m_measures = nullptr;
    QCheckBox* m_logScale = nullptr;
    GlobalChart* m_chart = nullptr;
    LocateDialog* m_locate = nullptr;
    FilterDialog* m_filterDialog = nullptr;
};

}  // namespace morvane
