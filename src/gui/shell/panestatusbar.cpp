#include "gui/shell/panestatusbar.h"

#include <QLabel>
#include <algorithm>

namespace {
constexpr int kSummaryWidth = 650; // pane 0 at the default width
constexpr int kStateWidth = 150;   // pane 1
} // namespace

PaneStatusBar::PaneStatusBar(int defaultWidth, QWidget* parent)
    : QStatusBar(parent), m_defaultWidth(defaultWidth) {
    for (int i = 0; i < kPaneCount; ++i) {
        auto* label = new QLabel(this);
        label->setObjectName(QStringLiteral("pane%1").arg(i));
        // Long texts are cut at the pane's edge instead of widening the window.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        label->setMinimumWidth(0);
        m_panes[i] = label;
    }
    m_panes[0]->setFixedWidth(kSummaryWidth);
    m_panes[1]->setFixedWidth(kStateWidth);
    // An Ignored policy would let the bar's layout squeeze the fixed panes to nothing.
    m_panes[0]->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_panes[1]->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    addWidget(m_panes[0]);
    addWidget(m_panes[1]);
    addWidget(m_panes[2], 1); // the rest
}

void PaneStatusBar::resizeEvent(QResizeEvent* event) {
    // Pane 2 keeps what it has at the default width; pane 0 takes every change.
    m_panes[0]->setFixedWidth(std::max(0, kSummaryWidth + width() - m_defaultWidth));
    QStatusBar::resizeEvent(event);
}

void PaneStatusBar::setPaneText(int pane, const QString& text) {
    if (pane < 0 || pane >= kPaneCount)
        return;
    m_panes[pane]->setText(text);
    m_panes[pane]->setToolTip(text);
}

QString PaneStatusBar::paneText(int pane) const {
    if (pane < 0 || pane >= kPaneCount)
        return QString();
    return m_panes[pane]->text();
}
