/*
 * Keeps at most one mark per (row, column) in a plain vector, which set and find search linearly.
 */
#include "trade/cellmarks.h"

namespace ts {

void CellMarks::set(int row, int column, quint32 text, quint32 background, bool useBackground,
                    quint32 listText, quint32 listBackground) {
    const CellMark mark{row, column, text, useBackground ? background : listBackground};
    const bool plain = mark.text == listText && mark.background == listBackground;
    for (int i = 0; i < m_marks.size(); ++i) {
        if (m_marks[i].row != row || m_marks[i].column != column)
            continue;
        // An existing mark is removed only when the given text and background both equal the
        // list's colours; otherwise it is overwritten.
        if (text == listText && background == listBackground) {
            m_marks.removeAt(i); // the list's own colours take the mark away
            break;
        }
        m_marks[i] = mark;
        return;
    }
    if (!plain)
        m_marks.append(mark);
}

// The pointer points into m_marks, so a later set or clear can leave it dangling.
const CellMark* CellMarks::find(int row, int column) const {
    for (const CellMark& m : m_marks)
        if (m.row == row && m.column == column)
            return &m;
    return nullptr;
}

} // namespace ts
