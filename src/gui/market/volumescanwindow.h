#pragma once
// VolumeScanWindow ("Tallyscope-5173游戏总交易量查询"): every game the 5173 platform trades, and a
// scan that reads each game's deal list and writes its total and number of deals into its row.
// The game list loads when the window opens; the scan is one job that pauses between requests
// (the button's caption is the switch) and stops before its next request. Closing the window in
// any state cancels both jobs; nothing is written into it afterwards.
//
// ScanEnded is process-wide and outlives the window: sorting is refused until a scan has run to
// its end or been stopped in some window of this run of the program.

#include "gui/widgets/messageprompt.h"
#include "gui/widgets/pausablerun.h"
#include "jobs/job.h"
#include "tables/reportmodel.h"
#include "web/sites.h"

#include <QElapsedTimer>
#include <QWidget>
#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QTreeView;

class VolumeScanWindow : public QWidget {
    Q_OBJECT
public:
    explicit VolumeScanWindow(const ts::Sites& sites, QWidget* parent = nullptr);
    ~VolumeScanWindow() override;

    static bool scanEnded();
    static void setScanEnded(bool ended); // for tests: a fresh run of the program

    // The polite waits; the defaults are 1000 ms between pages and 2000 ms between games.
    void setDelays(int pageDelayMs, int gameDelayMs);
    void setPrompt(ts::gui::PromptFn prompt) { m_prompt = std::move(prompt); }

    ts::ReportModel* list() const { return m_list; }
    bool isScanning() const { return m_scan.job().isRunning(); }
    bool isLoading() const { return m_load.isRunning(); }

    void startScan();   // 超级按钮_获取51数据
    void pauseOrGoOn(); // 超级按钮_暂停继续
    void stopScan();    // 超级按钮_停止
    void exportList();  // 超级按钮_导出5173

private:
    void loadGames();
    void onTitleClicked(int column);
    // Runs f now, or, while the scan is paused, when it goes on.
    void showProgress(const QString& text);

    ts::Sites m_sites;
    ts::ReportModel* m_list;
    QTreeView* m_view;
    QLabel* m_progress;
    QLabel* m_sortLabel;
    QPushButton* m_start;
    QPushButton* m_pause;
    QPushButton* m_stop;
    QPushButton* m_export;
    ts::gui::PromptFn m_prompt;
    int m_pageDelayMs = 1000;
    int m_gameDelayMs = 2000;
    int m_position = 0;     // the game being scanned, from 1
    int m_count = 0;        // rows when the scan started
    int m_done = 0;         // games finished, for the time-left estimate
    QStringList m_failures; // "game：why" of each game not read whole
    ts::JobRunner m_jobs{this};
    ts::JobHandle m_load;
    ts::gui::PausableRun m_scan; // what it delivers while paused is held
};
