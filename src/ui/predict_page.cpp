#include "predict_page.h"

#include "input_pages.h"
#include "prediction_chart.h"
#include "scenarios/presets.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace morvane {

namespace {

QPushButton* button(const QString& caption, const QString& name, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

QCheckBox* checkBox(const QString& caption, const QString& name, bool checked, QWidget* parent) {
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(name);
    c->setChecked(checked);
    return c;
}

}  // namespace

PredictPage::PredictPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tbshtPredict"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* top = new QHBoxLayout(Panel1);
    top->setContentsMargins(0, 0, 0, 0);

    PageControl2 = new InputPages(Panel1);
    PageControl2->setCurrentWidget(PageControl2->TabSheet2);
    top->addWidget(PageControl2, 3);

    // The column of run controls.
    auto* column = new QVBoxLayout;
    cmbScenario = new QComboBox(Panel1);
    cmbScenario->setObjectName(QStringLiteral("cmbScenario"));
    cmbScenario->setToolTip(QStringLiteral("Embedded scenarios"));
    for (auto name : kPresetNames) cmbScenario->addItem(QString::fromUtf8(name.data(), name.size()));
    column->addWidget(cmbScenario);
    column->addWidget(btnLoad = button(QStringLiteral("Load Scenario"), QStringLiteral("btnLoad"), Panel1));
    column->addWidget(btnSave = button(QStringLiteral("Save Scenario"), QStringLiteral("btnSave"), Panel1));
    auto* days = new QHBoxLayout;
    days->addWidget(new QLabel(QStringLiteral("No. days to run"), Panel1));
    edtMaxDays = new QLineEdit(QStringLiteral("200"), Panel1);
    edtMaxDays->setObjectName(QStringLiteral("edtMaxDays"));
    edtMaxDays->setMaximumWidth(60);
    days->addWidget(edtMaxDays);
    column->addLayout(days);
    column->addWidget(btnPredict = button(QStringLiteral("Run Scenario"), QStringLiteral("btnPredict"), Panel1));
    column->addWidget(btnExport = button(QStringLiteral("Export to Excel"), QStringLiteral("btnExport"), Panel1));
    column->addWidget(BtnPrint = button(QStringLiteral("Print Screen"), QStringLiteral("BtnPrint"), Panel1));
    column->addStretch(1);
    top->addLayout(column);

    // The output panel: summary memo and chart options.
    auto* output = new QVBoxLayout;
    output->addWidget(new QLabel(QStringLiteral("Output data:"), Panel1));
    Memo1 = new QPlainTextEdit(Panel1);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    output->addWidget(Memo1, 1);
    auto* boxes = new QHBoxLayout;
    boxes->addWidget(chbxShowDate = checkBox(QStringLiteral("Show date"), QStringLiteral("chbxShowDate"), true, Panel1));
    boxes->addWidget(chbxShowActuals =
                         checkBox(QStringLiteral("Show actuals"), QStringLiteral("chbxShowActuals"), true, Panel1));
    chbxShowActuals->setToolTip(QStringLiteral("display actual data points on chart"));
    boxes->addWidget(chbxLogScale = checkBox(QStringLiteral("Log scale"), QStringLiteral("chbxLogScale"), false, Panel1));
    boxes->addWidget(chbxGeomMean = checkBox(QStringLiteral("Geometric 7Day means"), QStringLiteral("chbxGeomMean"),
                                             false, Panel1));
    boxes->addStretch(1);
    output->addLayout(boxes);
    rdgpChartParam = new QGroupBox(QStringLiteral("Chart parameter"), Panel1);
    rdgpChartParam->setObjectName(QStringLiteral("rdgpChartParam"));
    auto* radios = new QGridLayout(rdgpChartParam);
    chartParamButtons = new QButtonGroup(this);
    const QStringList items = chartParameterItems();
    for (int i = 0; i < items.size(); ++i) {
        auto* radio = new QRadioButton(items[i], rdgpChartParam);
        chartParamButtons->addButton(radio, i);
        radios->addWidget(radio, i / 4, i % 4);
    }
    chartParamButtons->button(0)->setChecked(true);
    output->addWidget(rdgpChartParam);
    top->addLayout(output, 2);

    layout->addWidget(Panel1);
    DBChart1 = new PredictionChart(this);
    DBChart1->setObjectName(QStringLiteral("DBChart1"));
    DBChart1->setMinimumHeight(260);
    layout->addWidget(DBChart1, 1);
}

QLineEdit* PredictPage::inputField(Input input) const {
    return input == Input::edtMaxDays ? edtMaxDays : PageControl2->field(input);
}

int PredictPage::chartParameter() const { return chartParamButtons->checkedId(); }

void PredictPage::setChartParameter(int item) {
    if (auto* b = chartParamButtons->button(item)) b->setChecked(true);
}

}  // namespace morvane
