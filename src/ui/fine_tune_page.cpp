#include "fine_tune_page.h"

#include "core/table.h"
#include "table_model.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace morvane {

namespace {

struct RangeEdits {
    const char* start;
    const char* end;
    const char* divisor;  // nullptr: no divisor
};

// The edit names of each range, in the order of RangeParam.
constexpr RangeEdits kRangeEdits[kRangeCount] = {
    {"edtR0s", "edtR0e", "edtR0f"},                 // R0
    {"edtR1s", "edtR1e", "edtR1f"},                 // R1
    {"edtD1s", "edtD1e", nullptr},                  // Day1
    {"edtR2s", "edtR2e", "edtR2f"},                 // R2
    {"edtD2s", "edtd2e", nullptr},                  // Day2
    {"edtincubS", "edtincube", "edtincubf"},        // Incub
    {"edtInfects", "edtInfecte", "edtInfectf"},     // Infect
    {"edtAsymps", "edtAsympe", "edtAsympf"},        // UnknProp
    {"edtUnkMults", "edtUnkMulte", "edtUnkMultf"},  // UnknMult
    {"edtUnkInits", "edtUnkInite", nullptr},        // UnknInit
};

QLineEdit* rangeEdit(const char* name, const std::string& text, QWidget* parent) {
    auto* edit = new QLineEdit(QString::fromStdString(text), parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setMaximumWidth(70);
    return edit;
}

QTableView* grid(const char* name, TableModel* model, QWidget* parent) {
    auto* view = new QTableView(parent);
    view->setObjectName(QString::fromLatin1(name));
    view->setModel(model);
    model->setParent(view);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
    view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return view;
}

}  // namespace

FineTunePage::FineTunePage(Table& cdsActuals, Table& cdsModels, const RegionalFormat& fmt, QWidget* parent)
    : QWidget(parent), m_actuals(cdsActuals), m_models(cdsModels) {
    setObjectName(QStringLiteral("tbshtBestFit"));
    auto* layout = new QVBoxLayout(this);

    // Top panel: clearing, the navigator and the instructions.
    auto* top = new QHBoxLayout;
    btnEmptyData = new QPushButton(QStringLiteral("Clear Data"), this);
    btnEmptyData->setObjectName(QStringLiteral("btnEmptyData"));
    top->addWidget(btnEmptyData);
    top->addWidget(DBNavigator1 = buildNavigator());
    auto* instructions = new QLabel(
        QStringLiteral("Manually enter actual data points in top table then set ranges for each value to iterate "
                       "through then press Run Iterations - lower table will display best fit criteria at the top "
                       "of the table as determined by the variance columns"),
        this);
    instructions->setWordWrap(true);
    top->addWidget(instructions, 1);
    layout->addLayout(top);

    actualsModel = new TableModel(cdsActuals, fmt);
    actualsModel->setEditable(true);
    wwDBGrid1 = grid("wwDBGrid1", actualsModel, this);
    wwDBGrid1->setMaximumHeight(170);
    connect(actualsModel, &TableModel::editFailed, this, &FineTunePage::editFailed);
    connect(wwDBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid() && m_actuals.isOpen()) m_actuals.moveTo(current.row());
            });
    layout->addWidget(wwDBGrid1);

    layout->addWidget(buildRanges());

    modelsModel = new TableModel(cdsModels, fmt);
    wwDBGrid2 = grid("wwDBGrid2", modelsModel, this);
    wwDBGrid2->horizontalHeader()->setSectionsClickable(true);
    connect(wwDBGrid2->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        const int field = modelsModel->fieldOfColumn(column);
        if (field >= 0) emit modelsTitleClicked(QString::fromStdString(m_models.field(field).name));
    });
    connect(wwDBGrid2->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid() && m_models.isOpen() && current.row() < m_models.rowCount())
                    m_models.moveTo(current.row());
            });
    layout->addWidget(wwDBGrid2, 1);
}

QWidget* FineTunePage::buildNavigator() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("DBNavigator1"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    const std::pair<QString, QString> buttons[] = {
        {"first", "|<"}, {"prior", "<"},  {"next", ">"},   {"last", ">|"},    {"insert", "+"},
        {"delete", "-"}, {"edit", "Edit"}, {"post", "Post"}, {"cancel", "Cancel"}, {"refresh", "Refresh"}};
    for (const auto& [action, caption] : buttons) {
        auto* b = new QPushButton(caption, bar);
        b->setObjectName(QStringLiteral("nav_") + action);
        b->setToolTip(action.at(0).toUpper() + action.mid(1));
        connect(b, &QPushButton::clicked, this, [this, action = action] { navigate(action); });
        row->addWidget(b);
    }
    return bar;
}

void FineTunePage::navigate(const QString& action) {
    if (!m_actuals.isOpen()) return;
    if (action == "first") {
        m_actuals.first();
    } else if (action == "prior") {
        m_actuals.prior();
    } else if (action == "next") {
        m_actuals.next();
    } else if (action == "last") {
        m_actuals.last();
    } else if (action == "insert") {
        // A blank row: it sorts to the top until its day is typed in.
        m_actuals.insert();
        m_actuals.post();
    } else if (action == "delete") {
        if (m_actuals.rowCount() > 0) m_actuals.deleteRow();
    } else if (action == "edit") {
        wwDBGrid1->edit(wwDBGrid1->currentIndex());
        return;
    } else if (action == "post" || action == "cancel") {
        // Edits are stored as each cell is left; closing the editor keeps or drops the open one.
        QWidget* editor = wwDBGrid1->indexWidget(wwDBGrid1->currentIndex());
        if (action == "post") wwDBGrid1->setCurrentIndex(wwDBGrid1->currentIndex());
        if (editor) editor->clearFocus();
        return;
    } else if (action == "refresh") {
        actualsModel->reloadLayout();
    }
    selectActualsRow(m_actuals.position());
}

void FineTunePage::selectActualsRow(int position) {
    if (position < 0) return;
    const QModelIndex index = actualsModel->index(position, 0);
    wwDBGrid1->setCurrentIndex(index);
    wwDBGrid1->scrollTo(index);
}

void FineTunePage::showModelsCursor() {
    const int position = m_models.isOpen() ? m_models.position() : -1;
    if (position < 0) return;
    const QModelIndex index = modelsModel->index(position, 0);
    wwDBGrid2->setCurrentIndex(index);
    wwDBGrid2->scrollTo(index);
}

QWidget* FineTunePage::buildRanges() {
    auto* panel = new QWidget(this);
    auto* g = new QGridLayout(panel);
    const SearchRanges defaults = SearchRanges::defaults();
    auto* note = new QLabel(QStringLiteral("Ranges must be integers, use divisor to reduce to decimals"), panel);
    g->addWidget(note, 0, 0, 1, 4);
    g->addWidget(new QLabel(QStringLiteral("Search range"), panel), 1, 1, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Divisor"), panel), 1, 3);
    g->addWidget(new QLabel(QStringLiteral("Search range"), panel), 1, 5, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Divisor"), panel), 1, 7);
    g->addWidget(new QLabel(QStringLiteral("Search range"), panel), 7, 1, 1, 2);
    int i = 0;
    // The panel's rows, top to bottom, in two columns of five.
    for (const SearchedInput& s : kSearchedInputs) {
        const int row = 2 + i % 5, col = (i / 5) * 4;
        const RangeText& d = defaults[s.param];
        const RangeEdits& names = kRangeEdits[static_cast<int>(s.param)];
        auto& edits = m_edits[static_cast<int>(s.param)];
        g->addWidget(new QLabel(QString::fromLatin1(s.caption.data(), static_cast<qsizetype>(s.caption.size())),
                                panel),
                     row, col);
        g->addWidget(edits[0] = rangeEdit(names.start, d.start, panel), row, col + 1);
        g->addWidget(edits[1] = rangeEdit(names.end, d.end, panel), row, col + 2);
        if (s.hasDivisor) g->addWidget(edits[2] = rangeEdit(names.divisor, d.divisor, panel), row, col + 3);
        ++i;
    }
    // A row nothing reads, kept hidden.
    auto* r3Label = new QLabel(QStringLiteral("R3 range:"), panel);
    auto* r3s = rangeEdit("edtR3s", "2", panel);
    auto* r3e = rangeEdit("edtR3e", "3", panel);
    g->addWidget(r3Label, 8, 0);
    g->addWidget(r3s, 8, 1);
    g->addWidget(r3e, 8, 2);
    for (QWidget* w : {static_cast<QWidget*>(r3Label), static_cast<QWidget*>(r3s), static_cast<QWidget*>(r3e)})
        w->hide();

    auto* controls = new QVBoxLayout;
    btnRunIterations = new QPushButton(QStringLiteral("Run Iterations"), panel);
    btnRunIterations->setObjectName(QStringLiteral("btnRunIterations"));
    Label6 = new QLabel(QStringLiteral("Time taken"), panel);
    Label6->setObjectName(QStringLiteral("Label6"));
    btnExportsModels = new QPushButton(QStringLiteral("Export to Excel"), panel);
    btnExportsModels->setObjectName(QStringLiteral("btnExportsModels"));
    btnRunModelScenario = new QPushButton(QStringLiteral("Run Model Scenario"), panel);
    btnRunModelScenario->setObjectName(QStringLiteral("btnRunModelScenario"));
    btnExportsModels->setEnabled(false);
    btnRunModelScenario->setEnabled(false);
    progBar = new QProgressBar(panel);
    progBar->setObjectName(QStringLiteral("progBar"));
    btnCancelIterations = new QPushButton(QStringLiteral("Cancel"), panel);
    btnCancelIterations->setObjectName(QStringLiteral("btnCancelIterations"));
    progBar->hide();
    btnCancelIterations->hide();
    for (QWidget* w : {static_cast<QWidget*>(btnRunIterations), static_cast<QWidget*>(Label6),
                       static_cast<QWidget*>(progBar), static_cast<QWidget*>(btnCancelIterations),
                       static_cast<QWidget*>(btnExportsModels), static_cast<QWidget*>(btnRunModelScenario)})
        controls->addWidget(w);
    controls->addStretch(1);
    g->addLayout(controls, 0, 9, 9, 1);
    g->setColumnStretch(8, 1);
    return panel;
}

SearchRanges FineTunePage::ranges() const {
    SearchRanges r;
    for (int i = 0; i < kRangeCount; ++i) {
        for (int part = 0; part < 3; ++part) {
            QLineEdit* edit = m_edits[i][part];
            std::string text = edit ? edit->text().toStdString() : std::string();
            RangeText& t = r.ranges[i];
            (part == 0 ? t.start : part == 1 ? t.end : t.divisor) = std::move(text);
        }
    }
    return r;
}

}  // namespace morvane
