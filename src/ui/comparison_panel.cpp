/*
 * Shows pinned runs and the current run of a Workspace side by side in a QTableWidget, with Unpin
 * and CSV export buttons. refresh rebuilds every row from the workspace's pins and last comparison
 * whenever runChanged or pinsChanged fires, formatting each row against the first through
 * comparisonCells. An edit to a pinned run's name or check box goes back to the workspace through
 * a queued call, and the workspace's signal then refills the grid. Button handlers run through
 * runGuarded, so an Error they throw reaches the user instead of escaping.
 */
#include "comparison_panel.h"

#include "core/error.h"
#include "core/file_io.h"
#include "dialogs.h"
#include "error_box.h"
#include "prediction_chart.h"
#include "workspace.h"

#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

namespace morvane {

namespace {

constexpr int kNameColumn = 0;

// A 12 by 12 transparent icon with a 4-pixel stripe across its middle in the run's colour, shown
// beside a pinned run's name.
QIcon swatch(const QColor& colour) {
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.fillRect(QRect(0, 4, 12, 4), colour);
    return QIcon(pixmap);
}

}  // namespace

QStringList comparisonCells(const QString& name, const Comparison& c, const Comparison& first, bool isFirst,
                            const RegionalFormat& fmt) {
    const QLocale locale;
    // Each figure's change from the first row; the first row's cells leave it out.
    const ComparisonChanges d = changesFrom(first, c);
    const auto withChange = [isFirst](const QString& value, const QString& change) {
        // The first row, or a figure with an empty change text, shows the value alone.
        return isFirst || change.isEmpty() ? value : QStringLiteral("%1 (%2)").arg(value, change);
    };
    const auto signedNumber = [&locale](qint64 v) {
        // Only positive numbers get a plus; negatives carry their own minus and zero has no sign.
        return (v > 0 ? QStringLiteral("+") : QString()) + locale.toString(v);
    };
    const auto days = [](const std::optional<int32_t>& n) {
        // An absent day difference gives an empty text, so the date stands alone; 28 gives "+28
        // d".
        return n ? QStringLiteral("%1%2 d").arg(*n > 0 ? QStringLiteral("+") : QString()).arg(*n) : QString();
    };
    const auto date = [&fmt](const Date& when) {
        return when.isUnset() ? QStringLiteral("none") : QString::fromStdString(when.toShortText(fmt));
    };
    return {name,
            withChange(locale.toString(c.peakNewCases.value), signedNumber(d.peakNewCases)),
            withChange(date(c.peakNewCases.date), days(d.peakNewCasesDays)),
            withChange(locale.toString(c.peakInpatients.value), signedNumber(d.peakInpatients)),
            withChange(date(c.peakInpatients.date), days(d.peakInpatientsDays)),
            withChange(locale.toString(c.totalDeaths), signedNumber(d.totalDeaths)),
            withChange(locale.toString(c.percentInfected, 'f', 1),
                       (d.percentInfected > 0 ? QStringLiteral("+") : QString()) +
                           locale.toString(d.percentInfected, 'f', 1)),
            withChange(locale.toString(c.daysOverBeds), signedNumber(d.daysOverBeds)),
            withChange(locale.toString(c.daysOverTracing), signedNumber(d.daysOverTracing)),
            withChange(date(c.eliminationDate.value_or(Date())), days(d.eliminationDays))};
}

ComparisonPanel::ComparisonPanel(Workspace& workspace, Dialogs& dialogs, QWidget* parent)
    : QWidget(parent), m_workspace(workspace), m_dialogs(dialogs) {
    setObjectName(QStringLiteral("pnlComparison"));
    // The grid, with its buttons in a column beside it: the rows get the height.
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 0);
    auto* bar = new QVBoxLayout;
    m_unpin = new QPushButton(QStringLiteral("Unpin"), this);
    m_unpin->setObjectName(QStringLiteral("btnUnpin"));
    m_unpin->setToolTip(QStringLiteral("Unpin the run of the selected row"));
    m_export = new QPushButton(QStringLiteral("Save as CSV..."), this);
    m_export->setObjectName(QStringLiteral("btnExportComparison"));
    bar->addWidget(m_unpin);
    bar->addWidget(m_export);
    bar->addStretch(1);

    // One column per title, so columnTitles fixes both the headers and the length of each row's
    // cell list.
    m_grid = new QTableWidget(0, static_cast<int>(columnTitles().size()), this);
    m_grid->setObjectName(QStringLiteral("grdComparison"));
    m_grid->setHorizontalHeaderLabels(columnTitles());
    m_grid->verticalHeader()->setVisible(false);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // Only items flagged editable can be edited, and refresh gives that flag to pinned runs' names
    // alone.
    m_grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::SelectedClicked);
    m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    // Room for the titles and one row at the least: the chart above keeps the height.
    m_grid->setMinimumHeight(m_grid->horizontalHeader()->sizeHint().height() +
                             m_grid->verticalHeader()->defaultSectionSize() + 2 * m_grid->frameWidth());
    m_grid->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    layout->addWidget(m_grid, 1);
    layout->addLayout(bar);

    connect(m_unpin, &QPushButton::clicked, this, &ComparisonPanel::btnUnpinClick);
    connect(m_export, &QPushButton::clicked, this, &ComparisonPanel::btnExportComparisonClick);
    connect(m_grid, &QTableWidget::itemChanged, this, &ComparisonPanel::itemChanged);
    connect(m_grid, &QTableWidget::currentCellChanged, this,
            [this](int row) { m_unpin->setEnabled(row >= 0 && row < static_cast<int>(m_workspace.pins().size())); });
    connect(&m_workspace, &Workspace::runChanged, this, &ComparisonPanel::refresh);
    connect(&m_workspace, &Workspace::pinsChanged, this, &ComparisonPanel::refresh);
    // Fills the grid once at construction, before any workspace signal.
    refresh();
}

QStringList ComparisonPanel::columnTitles() {
    return {QStringLiteral("Run"),           QStringLiteral("Peak new cases"),    QStringLiteral("on"),
            QStringLiteral("Peak inpatients"), QStringLiteral("on"),              QStringLiteral("Total deaths"),
            QStringLiteral("% infected"),    QStringLiteral("Days over beds"),    QStringLiteral("Days over tracing"),
            QStringLiteral("Eliminated")};
}

int ComparisonPanel::heightFor(int rows) const {
    // Measured from the first row when there is one, else from the default row height.
    const int rowHeight = m_grid->rowCount() > 0 ? m_grid->rowHeight(0) : m_grid->verticalHeader()->defaultSectionSize();
    const int scrollBar = m_grid->horizontalScrollBar()->isVisible() ? m_grid->horizontalScrollBar()->height() : 0;
    // Header 24, three rows of 22, no scroll bar, frame 1 and no margins: 24 + 66 + 0 + 2 + 0 + 4
    // = 96.
    return m_grid->horizontalHeader()->height() + rows * rowHeight + scrollBar + 2 * m_grid->frameWidth() +
           contentsMargins().top() + contentsMargins().bottom() + 4;
}

bool ComparisonPanel::guarded(const std::function<void()>& handler) {
    return runGuarded(m_dialogs, window(), handler);
}

void ComparisonPanel::refresh() {
    // While filling, itemChanged ignores the signals that setItem and setCheckState raise.
    m_filling = true;
    const int keep = m_grid->currentRow();
    const auto& pins = m_workspace.pins();
    const auto& current = m_workspace.lastComparison();
    const RegionalFormat& fmt = m_workspace.format();
    // One row per pin plus the current run's; extra rows left from a longer list are dropped.
    m_grid->setRowCount(static_cast<int>(pins.size()) + 1);

    // Changes are measured from the first pin, or from the current run when nothing is pinned.
    // With neither, first is null and every row shows dashes.
    const Comparison* first = pins.empty() ? (current ? &*current : nullptr) : &pins.front().comparison;
    const auto fillRow = [&](int row, const QString& name, const Comparison* c) {
        QStringList cells;
        if (c && first) {
            // Pointer identity marks the first row: with no pins, the current run's own row is the
            // first and shows no changes.
            cells = comparisonCells(name, *c, *first, c == first, fmt);
        } else {
            cells = QStringList(static_cast<int>(columnTitles().size()), QStringLiteral("-"));
            cells[0] = name;
        }
        for (int col = 0; col < cells.size(); ++col) {
            // Every cell gets a new item, read-only until the pin loop makes names editable.
            auto* item = new QTableWidgetItem(cells[col]);
            if (col != kNameColumn) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            m_grid->setItem(row, col, item);
        }
    };
    for (size_t i = 0; i < pins.size(); ++i) {
        const PinnedRun& pin = pins[i];
        fillRow(static_cast<int>(i), pin.name, &pin.comparison);
        QTableWidgetItem* name = m_grid->item(static_cast<int>(i), kNameColumn);
        // Only pinned names are editable and checkable, and the check box mirrors whether the run
        // is shown.
        name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsUserCheckable);
        name->setCheckState(pin.shown ? Qt::Checked : Qt::Unchecked);
        name->setIcon(swatch(pinColour(pin.colour, ChartLook::Screen)));
        name->setToolTip(QStringLiteral("Double-click to rename; the box shows the run on the chart"));
    }
    fillRow(static_cast<int>(pins.size()), QStringLiteral("Current run"), current ? &*current : nullptr);
    QFont bold = m_grid->font();
    bold.setBold(true);
    m_grid->item(static_cast<int>(pins.size()), kNameColumn)->setFont(bold);
    // The earlier current row is put back when that row still exists.
    if (keep >= 0 && keep < m_grid->rowCount()) m_grid->setCurrentCell(keep, 0);
    m_unpin->setEnabled(m_grid->currentRow() >= 0 && m_grid->currentRow() < static_cast<int>(pins.size()));
    m_filling = false;
}

void ComparisonPanel::itemChanged(QTableWidgetItem* item) {
    // Only the name column of a pinned row is handled; the current run's row and the refill itself
    // are ignored.
    if (m_filling || item->column() != kNameColumn) return;
    const int row = item->row();
    if (row >= static_cast<int>(m_workspace.pins().size())) return;
    // Text and check state are copied now, because the refill gives every cell a new item and
    // setItem deletes the old one, this item included.
    const QString name = item->text().trimmed();
    const bool shown = item->checkState() == Qt::Checked;
    // Each change reaches the workspace, which has the grid refilled.
    QMetaObject::invokeMethod(
        this,
        [this, row, name, shown] {
            // The pins may have changed by the time this queued call runs, so the row is checked
            // again.
            if (row >= static_cast<int>(m_workspace.pins().size())) return;
            m_workspace.setPinShown(row, shown);
            // Shown state and name are both sent on every change. A name that trims to empty is
            // not applied, and the refill puts the old name back.
            if (!name.isEmpty()) m_workspace.renamePin(row, name);
            else refresh();
        },
        Qt::QueuedConnection);
}

void ComparisonPanel::btnUnpinClick() {
    guarded([this] {
        const int row = m_grid->currentRow();
        if (row < 0 || row >= static_cast<int>(m_workspace.pins().size()))
            throw Error("Select the row of a pinned run to unpin it");
        m_workspace.unpin(row);
    });
}

void ComparisonPanel::btnExportComparisonClick() {
    guarded([this] {
        std::vector<NamedComparison> rows;
        for (const PinnedRun& pin : m_workspace.pins()) rows.push_back({pin.name.toStdString(), pin.comparison});
        if (const auto& current = m_workspace.lastComparison()) rows.push_back({"Current run", *current});
        // Checked before the file dialog, so an empty comparison never asks for a path.
        if (rows.empty()) throw Error("There is nothing to compare: run the scenario first");
        FileDialogOptions options;
        options.title = QStringLiteral("Save comparison");
        options.initialName = QStringLiteral("MorvaneComparison.csv");
        options.filter = QStringLiteral("CSV file|*.csv|All files|*.*");
        options.defaultSuffix = QStringLiteral("csv");
        const auto path = m_dialogs.saveFile(window(), options);
        // A cancelled file dialog writes nothing.
        if (!path) return;
        // The path is passed to writeOutputFile in the file system's encoding.
        const std::string target = QFile::encodeName(*path).toStdString();
        if (const int error = writeOutputFile(target, comparisonCsv(rows, true)))
            throw Error(outputFailure(target, error));
    });
}

}  // namespace morvane
