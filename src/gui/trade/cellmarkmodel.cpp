/*
 * Converts between COLORREF values and QColor, and lays the cell marks over the source model.
 * Every change to the marks, and a change of list colours while marks exist, emits one dataChanged
 * over the whole table for the two colour roles. Views therefore repaint even though the source
 * model does not change.
 */
#include "gui/trade/cellmarkmodel.h"

#include <QThread>

namespace ts {

QColor ColourFromColorRef(quint32 colorRef) {
    // Low byte red, then green, then blue, with the top byte ignored: 255 gives (255, 0, 0) and
    // 65535 gives (255, 255, 0).
    return QColor(int(colorRef & 0xff), int((colorRef >> 8) & 0xff), int((colorRef >> 16) & 0xff));
}

quint32 ColorRefFromColour(const QColor& colour) {
    // The inverse of ColourFromColorRef; alpha is dropped.
    return quint32(colour.red()) | (quint32(colour.green()) << 8) | (quint32(colour.blue()) << 16);
}

CellMarkModel::CellMarkModel(QObject* parent) : QIdentityProxyModel(parent) {}

void CellMarkModel::setListColours(const QColor& text, const QColor& background) {
    m_listText = text;
    m_listBackground = background;
    // With no marks, data() defers to the source, so new list colours only need a repaint once
    // marks exist.
    if (!m_marks.isEmpty())
        repaintAll();
}

void CellMarkModel::setCellColour(int row, int column, quint32 text, quint32 background,
                                  bool useBackground) {
    Q_ASSERT(QThread::currentThread() == thread());
    // CellMarks receives the list's own text and background as COLORREF values alongside the new
    // mark.
    m_marks.set(row, column, text, background, useBackground, ColorRefFromColour(m_listText),
                ColorRefFromColour(m_listBackground));
    repaintAll(); // every cell changes: unmarked ones turn black on the list's background
}

void CellMarkModel::clearCellColours() {
    Q_ASSERT(QThread::currentThread() == thread());
    if (m_marks.isEmpty())
        return;
    m_marks.clear();
    repaintAll();
}

QVariant CellMarkModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::ForegroundRole && role != Qt::BackgroundRole)
        return QIdentityProxyModel::data(index, role);
    // Invalid indexes, and any list with no marks, get the source's own colours.
    if (m_marks.isEmpty() || !index.isValid())
        return QIdentityProxyModel::data(index, role);
    if (const CellMark* m = m_marks.find(index.row(), index.column()))
        return ColourFromColorRef(role == Qt::ForegroundRole ? m->text : m->background);
    // While any mark exists, unmarked cells are black text on the list's background; m_listText is
    // not used here.
    return role == Qt::ForegroundRole ? QColor(Qt::black) : m_listBackground;
}

void CellMarkModel::repaintAll() {
    const int rows = rowCount(), columns = columnCount();
    // An empty model emits nothing, since index(0, 0) would be invalid.
    if (rows > 0 && columns > 0)
        Q_EMIT dataChanged(index(0, 0), index(rows - 1, columns - 1),
                           {Qt::ForegroundRole, Qt::BackgroundRole});
}

} // namespace ts
