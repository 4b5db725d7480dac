#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "core/regional_format.h"
#include "core/table.h"
#include "global/filter_expression.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;

namespace morvane {

class DbNavigator;
class Dialogs;
class FilterDialog;
class GlobalChart;
class ImportRunner;
class LocateDialog;
class TableModel;

/// The "Reported Global Data" tab: imports the provider's CSV file (off the window's thread),
/// stores and loads it as XML, shows the regions with their latest figures, the chosen region's
/// days and a chart of one measure, and finds regions.
class GlobalPage : public QWidget {
    Q_OBJECT
public:
    GlobalPage(Table& cdsOwidData, Table& cdsOwidRegions, Dialogs& dialogs, const RegionalFormat& fmt,
               QWidget* parent = nullptr);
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
    /// The region reference table "Copy XML" copies from.
    void setRegionReference(const Table* ClientDataSet1) { m_reference = ClientDataSet1; }

    /// The navigator's filter button: the filter dialog, applied to the region grid.
    void openFilterDialog();
    /// The navigator's record-view button.
    void openRecordView();

    // --- operations ---
    /// Applies the measure, the log scale and the current region's name and redraws the chart.
    void ShowGlobalChart();
    /// The current region row changed: the data table follows it to its latest day, the chart redraws.
    void dsOwidRegionsDataChange();
    /// True while an import runs.
    bool importRunning() const { return m_import != nullptr; }
    /// Cancels a running import and waits for it; its rows are dropped.
    void stopImport();
    /// The filter applied to the region grid (empty: every row).
    const FilterExpression& regionFilter() const { return m_filter; }

    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QPushButton* btnOWIDImport = nullptr;
    QPushButton* btnOWIDSave = nullptr;
    QPushButton* btnOWIDload = nullptr;
    QPushButton* btnOwidSearch = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* btnOWIDDownload = nullptr;
    QPushButton* btnOWIDwebsite = nullptr;
    QPushButton* Button3 = nullptr;  ///< "Copy XML", not shown
    QPushButton* Button7 = nullptr;  ///< "Save xml", not shown
    QPushButton* Button8 = nullptr;  ///< "update regions", not shown
    QProgressBar* progImport = nullptr;
    DbNavigator* wwDBNavigator1 = nullptr;
    QTableView* wwDBGridOwidRegions = nullptr;
    QTableView* wwDBGridOviwData = nullptr;
    TableModel* regionsModel = nullptr;
    TableModel* dataModel = nullptr;
    QGroupBox* rdgpOwidChartSeries = nullptr;
    QButtonGroup* chartSeriesButtons = nullptr;
    QCheckBox* chbxOwidLogScale = nullptr;
    GlobalChart* DBChartOwid = nullptr;
    LocateDialog* wwLocateDialogRegions = nullptr;
    FilterDialog* wwFilterDialogRegions = nullptr;

signals:
    /// An import has ended and its closing steps are done.
    void importFinished();

private:
    bool guarded(const std::function<void()>& handler);
    /// The save dialog for XML packets; the chosen file's local path, or none when cancelled.
    std::optional<std::string> askXmlSavePath();
    void setCommandsEnabled(bool enabled);
    /// Hides the chart and holds back its redraws (import and load).
    void suspendChart();
    void finishImport();
    void regionsChanged(int change);
    void arrangeDataColumns();
    void sizeRegionColumns();
    void applyRegionFilter();
    void selectCurrentRegionRow();
    /// Runs a change of the region table as one: the chart follows once at the end.
    void rebuildRegions();

    Table& m_data;
    Table& m_regions;
    Dialogs& m_dialogs;
    RegionalFormat m_format;
    ImportRunner* m_import = nullptr;
    const Table* m_reference = nullptr;
    FilterExpression m_filter;
    Table::Subscription m_regionSubscription;
    bool m_quiet = false;        // holds back the data-change reaction during bulk changes
    bool m_syncingView = false;  // the grid's selection follows the table
};

}  // namespace morvane
