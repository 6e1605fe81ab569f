#pragma once
// ReplayBuyBox: the history's two helpers under the open-order list of the third tab.
// - 回测 (按钮_回测): runs the monitor's current bands over the stored open-order snapshots and
//   polls of the entry chosen in the open-order set and shows how often, when and how low the
//   alarm would have fired (标签_回测结果). The store is read on a worker.
// - 买入数量 (编辑框_买入数量): what buying at least that many units of the open currency
//   orders on screen costs now (标签_买入花费), recomputed whenever the list is refilled.

#include "catalogue/cataloguechoice.h"
#include "jobs/job.h"
#include "trade/pricemonitor.h"

#include <QWidget>
#include <functional>

class OpenOrderPanel;
class QLabel;
class QLineEdit;
class QPushButton;

class ReplayBuyBox : public QWidget {
    Q_OBJECT
public:
    ReplayBuyBox(OpenOrderPanel* orders, std::function<ts::CatalogueChoice()> choice,
                 QWidget* parent = nullptr);
    ~ReplayBuyBox() override;

    void setHistoryPath(const QString& path) { m_path = path; }
    QPushButton* replayButton() const { return m_replay; }
    QLabel* replayLabel() const { return m_replayText; }
    QLineEdit* buyEdit() const { return m_buy; }
    QLabel* buyLabel() const { return m_buyText; }
    bool replayRunning() const { return m_replayJob.isRunning(); }

public Q_SLOTS:
    void runReplay();
    void updateCost();

Q_SIGNALS:
    void replayFinished();

private:
    ts::MonitorBandTexts bands() const;

    OpenOrderPanel* m_orders;
    std::function<ts::CatalogueChoice()> m_choice;
    QString m_path;
    QPushButton* m_replay = nullptr;
    QLabel* m_replayText = nullptr;
    QLineEdit* m_buy = nullptr;
    QLabel* m_buyText = nullptr;
    ts::JobRunner m_jobs{this};
    ts::LatestJob m_replayJob{m_jobs};
};
