#pragma once

#include <QWidget>
#include <functional>

class QTableView;

namespace morvane {

class Dialogs;
class TableModel;
class Workspace;

/// The "Data output" tab: an export button above the grid of the prediction table.
class DataOutputPage : public QWidget {
    Q_OBJECT
public:
    DataOutputPage(Workspace& workspace, Dialogs& dialogs, QWidget* parent = nullptr);

    // --- handlers; each runs through the error box ---
    void btnExportDataClick();
    /// "Save as...": the prediction table into a workbook or CSV file the user names.
    void btnSaveDataAsClick();
    /// A column title was clicked: the prediction table is ordered by that field.
    void gridPredictDataTitleButtonClick(const QString& fieldName);

protected:
    void showEvent(QShowEvent* e) override;

private:
    bool guarded(const std::function<void()>& handler);
    void sizeColumns();

    Workspace& m_workspace;
    Dialogs& m_dialogs;
    QTableView* m_grid = nullptr;
    TableModel* m_model = nullptr;
    int m_sizedColumns = -1;
    bool m_sizePending = false;  ///< the rows changed while the page was hidden
};

}  // namespace morvane
