#pragma once
// Cell marks: single cells of a result list drawn in colours of their own (the price monitor
// marks the price of the order that set off its alarm). Marks are kept by (row, column), not by
// content: a refill or a re-sort leaves each mark on whatever cell is at its position.
//
// CellMarks is the table of marks with its rules, colours as COLORREF values; the view layer
// turns them into colours (gui/trade/cellmarkmodel.h).

#include <QVector>

namespace ts {

// Colours are given as COLORREF values, 0x00BBGGRR.
// The alarm's mark: red text on yellow.
inline constexpr quint32 kAlarmTextColour = 255;
inline constexpr quint32 kAlarmBackgroundColour = 65535;

struct CellMark {
    int row = 0;
    int column = 0;
    quint32 text = 0;
    quint32 background = 0;
    bool operator==(const CellMark&) const = default;
};

class CellMarks {
public:
    // Adds, changes or removes the mark of one cell. listText and listBackground are the
    // list's own colours: a mark in exactly those colours is no mark (an existing one goes).
    // Without useBackground the mark takes the list's background.
    void set(int row, int column, quint32 text, quint32 background, bool useBackground,
             quint32 listText, quint32 listBackground);
    void clear() { m_marks.clear(); }
    bool isEmpty() const { return m_marks.isEmpty(); }
    const CellMark* find(int row, int column) const;
    const QVector<CellMark>& marks() const { return m_marks; }

private:
    QVector<CellMark> m_marks; // in the order they were made
};

} // namespace ts
