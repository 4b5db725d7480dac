/*
 * Keeps one column pinned while the others scroll sideways. A child QTableView lies over the left
 * edge of the viewport and shares the model and the selection model. It shows only the column the
 * header shows first, and it copies that column's width, the row heights, the vertical scroll
 * position and several view settings. followColumns picks the column and copies the settings, and
 * placeFrozenView sizes and positions the overlay. Both run from updateGeometries and resizes.
 * moveCursor and scrollTo adjust the horizontal scroll so the overlay never covers the current
 * cell.
 */
#include "frozen_column_view.h"

#include <QHeaderView>
#include <QScrollBar>

namespace morvane {

FrozenColumnView::FrozenColumnView(QWidget* parent) : QTableView(parent) {
    m_frozen = new QTableView(this);
    m_frozen->setObjectName(QStringLiteral("frozenColumn"));
    m_frozen->setFocusPolicy(Qt::NoFocus);
    m_frozen->setFrameShape(QFrame::NoFrame);
    m_frozen->verticalHeader()->hide();
    m_frozen->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_frozen->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_frozen->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_frozen->setVerticalScrollMode(ScrollPerPixel);
    setVerticalScrollMode(ScrollPerPixel);
    setHorizontalScrollMode(ScrollPerPixel);
    // The viewport is kept below the overlay, so the overlay paints on top of the pinned column.
    // The overlay stays hidden until a column is found.
    viewport()->stackUnder(m_frozen);
    m_frozen->hide();

    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        // Only the pinned column's width matters to the overlay.
        if (logical != m_column) return;
        m_frozen->setColumnWidth(logical, size);
        placeFrozenView();
    });
    connect(horizontalHeader(), &QHeaderView::sectionMoved, this, [this] { followColumns(); });
    connect(verticalHeader(), &QHeaderView::sectionResized, this,
            [this](int logical, int, int size) { m_frozen->setRowHeight(logical, size); });
    // The two scroll bars follow each other both ways. setValue with an unchanged value emits no
    // valueChanged, so the pair does not loop.
    connect(m_frozen->verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(),
            &QAbstractSlider::setValue);
    connect(verticalScrollBar(), &QAbstractSlider::valueChanged, m_frozen->verticalScrollBar(),
            &QAbstractSlider::setValue);
    // A click on the frozen title is a click on the view's title.
    connect(m_frozen->horizontalHeader(), &QHeaderView::sectionClicked, horizontalHeader(),
            &QHeaderView::sectionClicked);
}

void FrozenColumnView::setModel(QAbstractItemModel* model) {
    QTableView::setModel(model);
    // Setting the model makes the overlay create its own selection model. It is replaced by the
    // main view's, and the one just created is deleted so it does not linger.
    QItemSelectionModel* own = m_frozen->selectionModel();
    m_frozen->setModel(model);
    QItemSelectionModel* created = m_frozen->selectionModel();
    m_frozen->setSelectionModel(selectionModel());
    if (created != own) delete created;
    // Resetting the column forces followColumns to redo the hiding for the new model's columns.
    m_column = -1;
    followColumns();
}

void FrozenColumnView::followColumns() {
    const QHeaderView* header = horizontalHeader();
    int column = -1;
    // The header is walked in visual order, and the logical index of the first section that is not
    // hidden is taken, so moved and hidden columns are followed.
    for (int visual = 0; visual < header->count() && column < 0; ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!header->isSectionHidden(logical)) column = logical;
    }
    // The settings a page may change after construction.
    m_frozen->setEditTriggers(editTriggers());
    m_frozen->setSelectionBehavior(selectionBehavior());
    m_frozen->setSelectionMode(selectionMode());
    m_frozen->horizontalHeader()->setSectionsClickable(header->sectionsClickable());
    m_frozen->horizontalHeader()->setDefaultAlignment(header->defaultAlignment());
    m_frozen->verticalHeader()->setDefaultSectionSize(verticalHeader()->defaultSectionSize());
    // Columns are re-hidden only when the choice changes or the chosen column has become hidden in
    // the overlay. Every column but the chosen one is hidden.
    if (column != m_column || (column >= 0 && m_frozen->isColumnHidden(column))) {
        m_column = column;
        const int columns = model() ? model()->columnCount() : 0;
        for (int c = 0; c < columns; ++c) m_frozen->setColumnHidden(c, c != column);
    }
    if (column >= 0) m_frozen->setColumnWidth(column, columnWidth(column));
    m_frozen->setVisible(column >= 0);
    placeFrozenView();
}

void FrozenColumnView::placeFrozenView() {
    if (m_column < 0) return;
    // The overlay's header matches the main header's height, and it is hidden when the main header
    // is.
    const int header = horizontalHeader()->isHidden() ? 0 : horizontalHeader()->height();
    m_frozen->horizontalHeader()->setFixedHeight(header);
    if (header == 0)
        m_frozen->horizontalHeader()->hide();
    else
        m_frozen->horizontalHeader()->show();
    const int left = frameWidth() + (verticalHeader()->isHidden() ? 0 : verticalHeader()->width());
    // The overlay sits just right of the vertical header, is as wide as the pinned column, and is
    // as tall as the viewport plus the header.
    m_frozen->setGeometry(left, frameWidth(), columnWidth(m_column), viewport()->height() + header);
    // The scroll position is re-synchronised after the geometry changes.
    m_frozen->verticalScrollBar()->setValue(verticalScrollBar()->value());
}

void FrozenColumnView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    placeFrozenView();
}

void FrozenColumnView::updateGeometries() {
    QTableView::updateGeometries();
    // This is skipped while m_frozen is still null, before the constructor has made it.
    if (m_frozen) followColumns();
}

QModelIndex FrozenColumnView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) {
    const QModelIndex current = QTableView::moveCursor(cursorAction, modifiers);
    // A cell moved to from the right must not end up under the frozen column.
    if (cursorAction == MoveLeft && current.isValid() && current.column() != m_column && m_column >= 0) {
        // This measures how much of the cell lies behind the overlay, in viewport coordinates.
        // With an overlay 80 pixels wide and the cell's left edge at 30, the view scrolls 50
        // pixels left.
        const int hiddenBy = m_frozen->width() - visualRect(current).left();
        if (hiddenBy > 0) horizontalScrollBar()->setValue(horizontalScrollBar()->value() - hiddenBy);
    }
    return current;
}

void FrozenColumnView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    // For a cell of the pinned column, the sideways scroll is restored afterwards, so only the
    // vertical scrolling takes effect.
    if (index.isValid() && index.column() == m_column) {
        const int sideways = horizontalScrollBar()->value();
        QTableView::scrollTo(index, hint);
        horizontalScrollBar()->setValue(sideways);
        return;
    }
    QTableView::scrollTo(index, hint);
    // A cell scrolled to must not lie under the frozen column.
    if (index.isValid() && m_column >= 0 && m_frozen->isVisible()) {
        const int hiddenBy = m_frozen->width() - visualRect(index).left();
        if (hiddenBy > 0) horizontalScrollBar()->setValue(horizontalScrollBar()->value() - hiddenBy);
    }
}

}  // namespace morvane
