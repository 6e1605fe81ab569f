/*
 * Builds the tree view for result lists from a list of column widths; the second overload takes
 * those widths from ReportColumn entries and hands them to the first.
 */
#include "gui/tables/reportview.h"

#include <QHeaderView>
#include <QTreeView>

QTreeView* NewReportView(QWidget* parent, const QString& objectName, QAbstractItemModel* model,
                         const QVector<int>& widths) {
    auto* view = new QTreeView(parent);
    view->setObjectName(objectName);
    view->setModel(model);
    view->setRootIsDecorated(false);
    view->setUniformRowHeights(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->header()->setSectionsClickable(true);
    // Without stretching, the last column keeps its given width.
    view->header()->setStretchLastSection(false);
    // Columns beyond the widths list keep the header's default size and stay visible; widths {40,
    // 0, 80} hide only the second column.
    for (int c = 0; c < widths.size(); ++c) {
        view->header()->resizeSection(c, widths[c]);
        view->setColumnHidden(c, widths[c] == 0);
    }
    return view;
}

QTreeView* NewReportView(QWidget* parent, const QString& objectName, QAbstractItemModel* model,
                         const QVector<ts::ReportColumn>& columns) {
    QVector<int> widths;
    for (const ts::ReportColumn& column : columns)
        widths << column.width;
    return NewReportView(parent, objectName, model, widths);
}
