/*
 * Marks single cells of one list at a time. SetCellColour remembers the window and list in
 * file-level QPointers, copies the list's palette colours into its CellMarkModel and sets the
 * mark. ClearCellColours clears the marks of the remembered list. A list whose model is not a
 * CellMarkModel is still remembered but never marked.
 */
#include "gui/trade/cellcolours.h"

#include "gui/trade/cellmarkmodel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPointer>
#include <QThread>

namespace ts::gui {

namespace {
// QPointers turn null when their widget is destroyed, so a later call never touches a deleted
// list.
QPointer<QWidget> g_window;           // the window that shows the marked list
QPointer<QAbstractItemView> g_target; // the list whose cells are marked

CellMarkModel* marksOf(QAbstractItemView* list) {
    return list ? qobject_cast<CellMarkModel*>(list->model()) : nullptr;
}
} // namespace

void SetCellColour(QWidget* window, QAbstractItemView* list, int row, int column,
                   quint32 textColour, quint32 backgroundColour, bool useBackground) {
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    // Remembered before the model check, so the target changes even when this list cannot be
    // marked.
    g_window = window;
    g_target = list;
    CellMarkModel* marks = marksOf(list);
    if (!marks)
        return;
    // Read on every call, so unmarked cells follow the list's current base colour.
    const QPalette palette = list->palette();
    marks->setListColours(palette.color(QPalette::Text), palette.color(QPalette::Base));
    marks->setCellColour(row, column, textColour, backgroundColour, useBackground);
    list->viewport()->update();
}

void ClearCellColours() {
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    // A destroyed list reads as null through its QPointer and is skipped.
    if (CellMarkModel* marks = marksOf(g_target)) {
        marks->clearCellColours();
        g_target->viewport()->update();
    }
}

} // namespace ts::gui
