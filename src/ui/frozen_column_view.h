#pragma once

#include <QTableView>

namespace morvane {

/// A table view whose first visible column stays in place while the others scroll sideways: a
/// second view over the same model and selection lies on top of that column and scrolls up and
/// down with the view. The first visible column is the one the header shows first, so moved and
/// hidden columns are followed. A click on the frozen column's title is the view's own
/// sectionClicked.
class FrozenColumnView : public QTableView {
    Q_OBJECT
public:
    explicit FrozenColumnView(QWidget* parent = nullptr);

    /// Also gives the frozen column the model and the view's selection.
    void setModel(QAbstractItemModel* model) override;
    /// Keeps the frozen column out of sideways scrolling: a cell of it only scrolls up or down.
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

    /// The model column that stays in place; -1 when no column is shown.
    int frozenColumn() const { return m_column; }
    /// The view lying on the frozen column.
    QTableView* frozenView() const { return m_frozen; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void updateGeometries() override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;

private:
    /// Shows in the frozen view the column the header shows first, with its width and settings.
    void followColumns();
    void placeFrozenView();

    QTableView* m_frozen = nullptr;
    int m_column = -1;
};

}  // namespace morvane
