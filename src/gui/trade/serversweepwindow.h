#pragma once
// ServerSweepWindow ("跨服比价"): every server of a game (or of one region) read at once, K
// requests at a time, and ranked cheapest first (trade/serversweep.h).
//
// The game comes from the main window's game list or is typed; once a listed game is chosen,
// its product types and regions are loaded into their boxes (a job). 开始 looks the plan up
// (a job), then runs the sweep; 暂停/继续 and 停止 act between requests. Rows arrive in the
// sweep's order; a click on a column title sorts by that column (again: the other way), servers
// without the figure always last; 名次 is the sweep's own order. The age of each row is kept
// current. A double click (or Enter) on a row asks for that server's open orders in the third
// tab (serverChosen). A stopped sweep lists the servers it did not read, and its cheapest line
// says how many of them it compared. Closing the window cancels the look-up and the sweep;
// nothing is delivered into it afterwards.

#include "catalogue/cataloguewalk.h"
#include "gui/widgets/messageprompt.h"
#include "jobs/job.h"
#include "tables/reportmodel.h"
#include "trade/serversweep.h"
#include "web/sites.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTimer;
class QTreeView;

namespace ts {
class CatalogueController;
}

class ServerSweepWindow : public QWidget {
    Q_OBJECT
public:
    // catalogue: the main window's, whose game list fills the game box (may be null).
    ServerSweepWindow(const ts::Sites& sites, ts::CatalogueController* catalogue,
                      QWidget* parent = nullptr);
    ~ServerSweepWindow() override; // cancels the look-up and the sweep and waits for them

    // Where each server's pages are recorded (empty: nowhere); read at each start.
    void setHistoryPath(const QString& path) { m_historyPath = path; }
    QString historyPath() const { return m_historyPath; }
    void setPrompt(ts::gui::PromptFn prompt) { m_prompt = std::move(prompt); }
    void setRequestTimeoutMs(int ms) { m_timeoutMs = ms; }
    // The clock the ages are counted by (tests).
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }

    ts::ReportModel* list() const { return m_list; }
    QTreeView* view() const { return m_view; }
    // From 开始 until the sweep has ended (or the look-up failed or was stopped).
    bool isBusy() const { return m_state != Idle; }
    bool isSweeping() const { return m_sweep && m_sweep->isRunning(); }
    // The servers read, in the order the table shows them; after a stop, the servers left
    // unread follow (no readAt, the error says why).
    const QVector<ts::SweepServerResult>& shownResults() const { return m_shown; }
    // The product types and regions of the chosen game are being loaded.
    bool isLoadingGame() const { return m_gameLoad.isRunning(); }

    // The column of each figure (the buy columns only exist with a number to buy).
    int columnOf(const QString& title) const { return int(m_titles.indexOf(title)); }

public Q_SLOTS:
    void start();
    void pauseOrGoOn();
    void stop();
    void exportList();
    void chooseRow(int row); // a double click on the row

Q_SIGNALS:
    // The user asked for this server in the third tab's open-order set.
    void serverChosen(const ts::CatalogueNames& names);
    // A sweep ended (its snapshots are in the history).
    void sweepFinished(bool complete);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    enum State { Idle, LookingUp, Running, Stopping };
    void setState(State state);
    void fillGames();
    void loadGame(const QString& gameName);
    void onPlan(const ts::SweepPlanLoad& load, std::optional<double> buy, int concurrency);
    void onProgress(int done, int total, int failures);
    void onFinished(bool complete);
    void onTitleClicked(int column);
    void rebuild();
    void refreshAges();
    QStringList rowTexts(const ts::SweepServerResult& r, int rank) const;
    QString ageText(const QDateTime& readAt) const;
    void showText(const QString& text);

    ts::Sites m_sites;
    QPointer<ts::CatalogueController> m_catalogue;
    QString m_historyPath;
    ts::gui::PromptFn m_prompt = ts::gui::ShowMessageBox;
    int m_timeoutMs = 18000;
    std::function<QDateTime()> m_now;

    QComboBox* m_game;
    QComboBox* m_type;
    QComboBox* m_region;
    QLineEdit* m_buy;
    QSpinBox* m_concurrency;
    QPushButton* m_start;
    QPushButton* m_pause;
    QPushButton* m_stop;
    QPushButton* m_export;
    QProgressBar* m_bar;
    QLabel* m_progress;
    QLabel* m_cheapest;
    ts::ReportModel* m_list;
    QTreeView* m_view;
    QTimer* m_ageClock;

    State m_state = Idle;
    ts::SweepPlan m_plan;
    bool m_withBuy = false;
    bool m_recorded = false;  // the running sweep records into the history
    QString m_historyProblem; // the sweep's snapshots could not be recorded
    QStringList m_titles;
    QVector<ts::SweepServerResult> m_results; // the sweep's order
    QVector<ts::SweepServerResult> m_unread;  // a stopped sweep's servers not read, plan order
    QVector<ts::SweepServerResult> m_shown;   // the table's order, the unread ones last
    int m_sortColumn = -1;                    // -1: the sweep's order
    bool m_ascending = true;
    QElapsedTimer m_clock;
    qint64 m_pausedMs = 0;
    QElapsedTimer m_pausedSince;
    QString m_loadedGame; // whose types and regions the boxes hold

    ts::ServerSweep* m_sweep = nullptr;
    ts::JobRunner m_jobs{this};
    ts::LatestJob m_lookup{m_jobs};
    ts::LatestJob m_gameLoad{m_jobs};
};
