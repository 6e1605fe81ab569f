#pragma once
// WatchListTab: the eighth tab 监控列表: the saved watches of one watches file as a sortable
// table with what the runner last said of each, and the buttons that edit them.
//
// The file is read (and the runner's lock taken) on a worker; every edit is checked, written
// to the file atomically on a worker and only then shown and handed to the runner. A file that
// cannot be read or is newer than this program is shown as a message and never written: the
// editing buttons stay off. The watches run here only while this window holds the file's
// WatchRunnerLock; when another process (the background service) holds it, the tab shows the
// watches read from the file every few seconds and runs none of them (edits still go to the
// file, which the service reads again), and takes over when the lock comes free. While this
// window runs the file it reads it every few seconds too, for edits made elsewhere. An edit is
// made like the command line's: under the file's edit lock, on the file as it is at that
// moment, so a change made elsewhere is kept. Destroying the tab (or stopRunning) stops the
// watches it runs. A double click on a row's 最近提醒 (or the context menu) opens that alert's
// order in the browser.

#include "gui/watches/channelsdialog.h"
#include "gui/watches/watchdialog.h"
#include "gui/widgets/messageprompt.h"
#include "jobs/job.h"
#include "watches/delivery.h"
#include "watches/watchfile.h"
#include "watches/watchrunner.h"
#include "web/sites.h"

#include <QMessageBox>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>

class AlarmPlayer;
class QLabel;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class QTimer;
class WatchTableModel;

class WatchListTab : public QWidget {
    Q_OBJECT
public:
    explicit WatchListTab(const ts::Sites& sites, QWidget* parent = nullptr);
    ~WatchListTab() override;

    // The watches file; empty: none (nothing shown, nothing runs). Reads it again.
    void setWatchFilePath(const QString& path);
    QString watchFilePath() const { return m_path; }
    // Where the runner records its polls (the window's market history).
    void setHistoryPath(const QString& path);
    // The runner's options (sites, pace, politeness); the history path stays the one set above.
    void setRunnerOptions(const ts::WatchRunnerOptions& options);
    // The sound of the window's own alert box (desktop channels without a notification service).
    void setAlarmPlayer(std::unique_ptr<AlarmPlayer> player);
    // The question before a watch is removed (tests answer it).
    void setPrompt(ts::gui::PromptFn prompt) { m_prompt = std::move(prompt); }
    // How often the file is read again for changes made elsewhere.
    void setRereadIntervalMs(int ms);
    // Where an order's address goes (the system browser; tests record it). Only http/https
    // addresses are handed over.
    void setUrlOpener(std::function<void(const QUrl&)> opener) { m_openUrl = std::move(opener); }

    // The runner, while this window runs the file's watches; else null.
    ts::WatchRunner* runner() const { return m_runner; }
    const ts::WatchList& list() const { return m_list; }
    // The file was read, this window or the background service runs it, and no edit is being
    // written.
    bool editable() const;
    bool loading() const { return m_loadPending; }
    bool writing() const { return m_writing; }
    // "由后台服务运行（...）" while another process holds the lock.
    bool runByOtherProcess() const { return !m_otherHolder.isEmpty(); }

    WatchTableModel* model() const { return m_model; }
    QSortFilterProxyModel* sortModel() const { return m_sort; }
    QTableView* view() const { return m_view; }
    QLabel* messageLabel() const { return m_message; }
    QPushButton* button(const QString& objectName) const;
    QMessageBox* alertBox() const { return m_alertBox; }
    // The dialog open now (null when none).
    WatchDialog* watchDialog() const { return m_dialog; }
    ChannelsDialog* channelsDialog() const { return m_channelsDialog; }

    // The chosen watch (the current row), or the empty text.
    QString chosenWatch() const;
    void chooseWatch(const QString& name);
    // The rows as shown (sorted), tab-separated, one line each: what Ctrl+C copies.
    QString selectionText() const;

    // Edits of the list: the refusal (and nothing written) or the empty text; the write runs
    // on a worker and `written` tells its end.
    QString addChannel(const ts::Channel& channel);
    QString removeChannel(const QString& name);
    // The channel's daily digest time (local); invalid: no digest.
    QString setChannelDigest(const QString& name, const QTime& at);
    QString replaceWatch(const QString& oldName, const ts::Watch& watch); // empty oldName: add
    // The refusal of `watch` replacing `oldName` (empty: added) in the list now.
    QString watchRefusal(const QString& oldName, const ts::Watch& watch) const;
    void testChannel(const QString& name);

public Q_SLOTS:
    void reload();
    WatchDialog* openAddDialog();
    WatchDialog* openEditDialog();
    ChannelsDialog* openChannelsDialog();
    // The user's own orders on an entry (names: game, type, region, server), from the third
    // tab: the first watch of the user's orders on that entry opens for editing with them
    // added, or, when there is none, a new one with the entry and the orders filled. Null, with
    // the reason in the status bar, while the list cannot be edited or another watch's dialog
    // is open.
    WatchDialog* addOwnOrders(const QStringList& entry, const QStringList& addresses);
    void togglePause();
    void removeChosen(); // asks first
    void pollChosen();
    // Opens the order of the chosen watch's last alert in the browser; false when it has none
    // that is an http/https address.
    bool openLastAlertOrder();
    void copySelection();
    // Stops the watches this window runs and gives the lock back (the window closes).
    void stopRunning();
    // The desktop channel's message when no notification service answers: the window's own
    // box (not modal; one at a time, a later message replaces the text) and the alarm sound,
    // which stops when the box closes. An order's address in it is a link, kept on one line.
    void showAlertBox(const ts::OutgoingMessage& message);

Q_SIGNALS:
    // Status-bar text for that many milliseconds.
    void statusMessage(const QString& text, int timeoutMs);
    void loaded();
    void written(bool ok);
    void listChanged();
    void channelTested(const ts::DeliveryResult& result);
    // An alert of a watch this window runs (after its row shows it).
    void alerted(const ts::WatchAlertEvent& event);

private:
    WatchDialog* openWatchDialog(const ts::Watch* editing);
    struct Loaded;
    void startLoad();
    void applyLoad(const std::shared_ptr<Loaded>& loaded);
    // Checks `change` on the list shown, then applies it on a worker to the file as it is now
    // and writes it; the refusal or the empty text.
    QString edit(const std::function<QString(ts::WatchList&)>& change);
    QString serviceMessage() const;
    void showList();
    void makeRunner();
    void dropRunner();
    void updateButtons();
    // The columns that say what a watch does to their texts; the errors' column to its own.
    void fitColumns();
    void fitErrorColumn();
    void setMessage(const QString& text);
    void onAlert(const ts::WatchAlertEvent& event);
    void onDelivered(const ts::DeliveryResult& result);
    // The address of the chosen watch's last alert when it may go to the browser, else empty.
    QUrl lastAlertUrl() const;
    void openUrl(const QUrl& url);

    ts::WatchRunnerOptions m_options;
    QString m_path;
    ts::WatchList m_list;
    bool m_readOk = false;
    QString m_readError;
    QString m_notice;      // shown once the list has been read again
    QString m_otherHolder; // the lock's refusal while another process runs the file
    std::shared_ptr<ts::WatchRunnerLock> m_lock;
    ts::WatchRunner* m_runner = nullptr;
    ts::ChannelDelivery* m_testDelivery = nullptr; // channel tests while nothing runs here
    bool m_writing = false;
    bool m_loadPending = false; // a read is under way and its result not shown yet
    int m_editSerial = 0;       // counts edits begun and ended: a read across one is stale

    WatchTableModel* m_model;
    QSortFilterProxyModel* m_sort;
    QTableView* m_view;
    QLabel* m_message;
    QPushButton *m_add, *m_edit, *m_pause, *m_remove, *m_poll, *m_channels, *m_reload;
    QTimer* m_countdown;
    QTimer* m_reread;
    QPointer<QMessageBox> m_alertBox;
    QPointer<WatchDialog> m_dialog;
    QPointer<ChannelsDialog> m_channelsDialog;
    std::unique_ptr<AlarmPlayer> m_player;
    ts::gui::PromptFn m_prompt = ts::gui::ShowMessageBox;
    std::function<void(const QUrl&)> m_openUrl;

    ts::JobRunner m_jobs{this};
    ts::LatestJob m_load{m_jobs};
};
