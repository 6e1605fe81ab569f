#pragma once
// CellMarkModel lays the cell marks (trade/cellmarks.h) over a ReportModel and answers the text
// and background colour roles: a marked cell in its mark's colours, every other cell black on
// the list's background while any mark exists, and nothing (the view's own colours) once the
// marks are gone. Marks are set and read on the GUI thread only.

#include "trade/cellmarks.h"

#include <QColor>
#include <QIdentityProxyModel>

namespace ts {

// COLORREF values (0x00BBGGRR) and colours.
QColor ColourFromColorRef(quint32 colorRef);
quint32 ColorRefFromColour(const QColor& colour);

class CellMarkModel : public QIdentityProxyModel {
    Q_OBJECT
public:
    explicit CellMarkModel(QObject* parent = nullptr);

    // The list's own colours (its palette's text and base colours).
    void setListColours(const QColor& text, const QColor& background);
    QColor listText() const { return m_listText; }
    QColor listBackground() const { return m_listBackground; }

    void setCellColour(int row, int column, quint32 text, quint32 background, bool useBackground);
    void clearCellColours();
    const CellMarks& marks() const { return m_marks; }

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    void repaintAll();
    CellMarks m_marks;
    QColor m_listText = Qt::black;
    QColor m_listBackground = Qt::white;
};

} // namespace ts
