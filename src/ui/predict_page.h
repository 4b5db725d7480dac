#pragma once

#include <QWidget>

#include "model/scenario.h"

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

    /// The edit box of an input: edtMaxDays beside the run button, every other on the input tabs.
    QLineEdit* inputField(Input input) const;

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
