#pragma once

#include <QWidget>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace morvane {

class InputPages;
class PredictionChart;

/// The "Predictive chart" tab: the top panel (input tabs, run controls, summary and chart
/// options) above the prediction chart. The window wires the controls to its handlers.
class PredictPage : public QWidget {
    Q_OBJECT
public:
    explicit PredictPage(QWidget* parent = nullptr);

    /// The checked item of the chart parameter group.
    int chartParameter() const;
    void setChartParameter(int item);

    QWidget* Panel1 = nullptr;
    InputPages* PageControl2 = nullptr;
    QComboBox* cmbScenario = nullptr;
    QPushButton* btnLoad = nullptr;
    QPushButton* btnSave = nullptr;
    QLineEdit* edtMaxDays = nullptr;
    QPushButton* btnPredict = nullptr;
    QPushButton* btnExport = nullptr;
    QPushButton* BtnPrint = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QCheckBox* chbxShowDate = nullptr;
    QCheckBox* chbxShowActuals = nullptr;
    QCheckBox* chbxLogScale = nullptr;
    QCheckBox* chbxGeomMean = nullptr;
    QGroupBox* rdgpChartParam = nullptr;
    QButtonGroup* chartParamButtons = nullptr;
    PredictionChart* DBChart1 = nullptr;
};

}  // namespace morvane
