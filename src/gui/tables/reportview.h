#pragma once
// The tree view every result list is shown in: rows selected whole, no editing, clickable
// column titles (the sort), the given column widths, a width of 0 hiding its column.

#include "tables/reportmodel.h"

#include <QString>
#include <QVector>

class QAbstractItemModel;
class QTreeView;
class QWidget;

QTreeView* NewReportView(QWidget* parent, const QString& objectName, QAbstractItemModel* model,
                         const QVector<int>& widths);

// The same with the widths of the model's column list.
QTreeView* NewReportView(QWidget* parent, const QString& objectName, QAbstractItemModel* model,
                         const QVector<ts::ReportColumn>& columns);
