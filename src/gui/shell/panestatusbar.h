#pragma once
// PaneStatusBar: a status bar with three text panes (0: summary line, 1: state text, 2: time
// of the last finished query). At the window's default width they measure 650, 150 and the
// rest; a wider or narrower window widens or narrows pane 0 only.

#include <QStatusBar>
#include <array>

class QLabel;

class PaneStatusBar : public QStatusBar {
    Q_OBJECT
public:
    static constexpr int kPaneCount = 3;
    // defaultWidth: the bar's width at the window's default size.
    explicit PaneStatusBar(int defaultWidth, QWidget* parent = nullptr);

    // Panes are counted from 0; any other index is ignored (paneText gives the empty text).
    void setPaneText(int pane, const QString& text);
    QString paneText(int pane) const;
    QLabel* pane(int pane) const { return m_panes.at(pane); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int m_defaultWidth;
    std::array<QLabel*, kPaneCount> m_panes{};
};
