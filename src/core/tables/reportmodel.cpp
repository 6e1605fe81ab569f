/*
 * A table model that holds rows of cell texts for views, one QStringList per row. Every path that
 * adds or replaces rows pads each row to the column count. Cell colours live apart, keyed by a
 * packed row and column, and column tooltips are kept by column index, so neither changes when
 * texts change. Each change emits the matching Qt model signal: a reset for column changes and
 * clear, insert and remove signals for single rows, and dataChanged for texts and colours.
 */
#include "tables/reportmodel.h"

#include <QSize>

namespace ts {

namespace {
// The row goes in the high 32 bits and the column in the low 32: row 3, column 5 gives
// 0x0000000300000005. Negative values wrap through quint32, so they still get distinct keys.
quint64 cellKey(int row, int column) {
    return (quint64(quint32(row)) << 32) | quint32(column);
}
} // namespace

ReportModel::ReportModel(QObject* parent) : QAbstractTableModel(parent) {}

ReportModel::ReportModel(const QVector<ReportColumn>& columns, QObject* parent)
    : QAbstractTableModel(parent), m_columns(columns) {}

// Existing rows are padded or cut to the new count inside the reset. Tooltips are cleared because
// they are tied to column positions, while cell colours stay.
void ReportModel::setColumns(const QVector<ReportColumn>& columns) {
    beginResetModel();
    m_columns = columns;
    m_columnTips.clear();
    for (QStringList& row : m_rows)
        row = padded(row);
    endResetModel();
}

QStringList ReportModel::columnTitles() const {
    QStringList titles;
    for (const ReportColumn& c : m_columns)
        titles << c.title;
    return titles;
}

int ReportModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ReportModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant ReportModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    // The edit and tooltip roles return the same text as the display role.
    if (role == Qt::DisplayRole || role == Qt::EditRole || role == Qt::ToolTipRole)
        return text(index.row(), index.column());
    if (role == CellColourRole) {
        const std::optional<quint32> mark = cellColour(index.row(), index.column());
        return mark ? QVariant(*mark) : QVariant();
    }
    return {};
}

void ReportModel::setColumnToolTip(int column, const QString& text) {
    if (text.isEmpty())
        m_columnTips.remove(column);
    else
        m_columnTips.insert(column, text);
    Q_EMIT headerDataChanged(Qt::Horizontal, column, column);
}

QVariant ReportModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && section >= 0 && section < m_columns.size()) {
        if (role == Qt::DisplayRole)
            return m_columns[section].title;
        // The width comes from the column definition; the height is always 20.
        if (role == Qt::SizeHintRole)
            return QSize(m_columns[section].width, 20);
        if (role == Qt::ToolTipRole && m_columnTips.contains(section))
            return m_columnTips.value(section);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

QString ReportModel::text(int row, int column) const {
    // Bounds are checked against the row's own length, so a short row reads as empty instead of
    // failing.
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= m_rows[row].size())
        return {};
    return m_rows[row][column];
}

void ReportModel::setText(int row, int column, const QString& text) {
    // An out-of-range cell is ignored. The column check relies on every row being padded to the
    // column count.
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= m_columns.size())
        return;
    m_rows[row][column] = text;
    const QModelIndex i = index(row, column);
    Q_EMIT dataChanged(i, i);
}

QStringList ReportModel::rowTexts(int row) const {
    return (row >= 0 && row < m_rows.size()) ? m_rows[row] : QStringList();
}

// Cells beyond the column count are dropped and missing ones are added empty: with three columns,
// {"a"} becomes {"a", "", ""}.
QStringList ReportModel::padded(QStringList cells) const {
    const int n = int(m_columns.size());
    while (cells.size() < n)
        cells << QString();
    while (cells.size() > n)
        cells.removeLast();
    return cells;
}

int ReportModel::appendRow(const QStringList& cells) {
    const int row = int(m_rows.size());
    beginInsertRows({}, row, row);
    m_rows.append(padded(cells));
    endInsertRows();
    return row;
}

void ReportModel::insertRowAt(int row, const QStringList& cells) {
    // An out-of-range position is clamped: -5 inserts at the top, and a position past the end
    // appends. Cell colours are keyed by position, so they do not move with inserted or removed
    // rows.
    row = qBound(0, row, int(m_rows.size()));
    beginInsertRows({}, row, row);
    m_rows.insert(row, padded(cells));
    endInsertRows();
}

void ReportModel::removeRowAt(int row) {
    if (row < 0 || row >= m_rows.size())
        return;
    beginRemoveRows({}, row, row);
    m_rows.removeAt(row);
    endRemoveRows();
}

// Columns and column tooltips are kept; only the rows and the colours go.
void ReportModel::clear() {
    beginResetModel();
    m_rows.clear();
    m_marks.clear();
    endResetModel();
}

void ReportModel::replaceAllTexts(QVector<QStringList> rows) {
    // Refused unless the row count matches, because only dataChanged is sent and no rows are
    // inserted or removed.
    if (rows.size() != m_rows.size())
        return;
    for (QStringList& row : rows)
        row = padded(std::move(row));
    m_rows = std::move(rows);
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(int(m_rows.size()) - 1, int(m_columns.size()) - 1));
}

void ReportModel::setCellColour(int row, int column, quint32 colorRef) {
    // The colour is stored even for a cell outside the table, but the view is told only about a
    // cell inside it.
    m_marks.insert(cellKey(row, column), colorRef);
    if (row >= 0 && row < m_rows.size() && column >= 0 && column < m_columns.size()) {
        const QModelIndex i = index(row, column);
        Q_EMIT dataChanged(i, i, {CellColourRole});
    }
}

void ReportModel::clearCellColours() {
    m_marks.clear();
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(int(m_rows.size()) - 1, int(m_columns.size()) - 1),
                           {CellColourRole});
}

std::optional<quint32> ReportModel::cellColour(int row, int column) const {
    const auto it = m_marks.constFind(cellKey(row, column));
    if (it == m_marks.constEnd())
        return std::nullopt;
    return *it;
}

} // namespace ts
