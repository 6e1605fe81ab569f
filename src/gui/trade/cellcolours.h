#pragma once
// SetCellColour and ClearCellColours: colour marks on single cells of a result list whose view
// shows a CellMarkModel (gui/trade/cellmarkmodel.h). One target list at a time, as the price
// monitor needs it. GUI thread only: a job reports its alarm and the window marks the cell.

#include <QtGlobal>

class QAbstractItemView;
class QWidget;

namespace ts::gui {

// Adds, changes or removes the mark of (row, column) in list, which window shows. Colours are
// COLORREF values (0x00BBGGRR): 255 red, 65535 yellow. Marking a cell in the list's own text
// and background colours removes its mark.
void SetCellColour(QWidget* window, QAbstractItemView* list, int row, int column,
                   quint32 textColour, quint32 backgroundColour, bool useBackground);

// Removes every mark of the last marked list; the list draws as usual again.
void ClearCellColours();

} // namespace ts::gui
