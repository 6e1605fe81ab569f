#pragma once
// ChannelsDialog: the channels of the watch list (通知渠道…): each with its kind and its address
// with keys and tokens as ***, a form to add one (the fields its kind needs), removal, and
// "测试通知" for the chosen channel with the result beside it, and the chosen channel's daily
// digest (每日摘要: on or off, and its local time), written as soon as it is changed. Secrets are
// typed into password boxes and never shown again.
//
// Edits go through the tab (which checks them, writes the file and updates the runner); the
// list follows the tab's list.

#include "watches/delivery.h"
#include "watches/watch.h"

#include <QDialog>
#include <QHash>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimeEdit;
class QTreeWidget;
class WatchListTab;

class ChannelsDialog : public QDialog {
    Q_OBJECT
public:
    explicit ChannelsDialog(WatchListTab* tab);

    // Kind names as the user reads them ("桌面通知", "Webhook", ...), in ChannelKindNames order.
    static QString kindLabel(ts::ChannelKind kind);

    QTreeWidget* channelView() const { return m_view; }
    QLineEdit* nameEdit() const { return m_name; }
    QComboBox* kindBox() const { return m_kind; }
    // url, secret, from, to, user, password, CA file
    QLineEdit* field(const QString& objectName) const;
    QPushButton* addButton() const { return m_add; }
    QPushButton* removeButton() const { return m_remove; }
    QPushButton* testButton() const { return m_test; }
    QLabel* messageLabel() const { return m_message; }
    QCheckBox* digestBox() const { return m_digest; }
    QTimeEdit* digestTimeEdit() const { return m_digestTime; }

    // The channel the form describes.
    ts::Channel formChannel() const;

public Q_SLOTS:
    void addFromForm();
    void removeChosen();
    void testChosen();
    // Writes the chosen channel's digest as the check box and the time edit say.
    void applyDigest();

private:
    void showChannels();
    void updateFields();
    void showTestResult(const ts::DeliveryResult& result);
    QString chosenName() const;
    int rowOf(QWidget* field) const;

    WatchListTab* m_tab;
    QTreeWidget* m_view;
    QLineEdit* m_name;
    QComboBox* m_kind;
    QLineEdit *m_url, *m_secret, *m_from, *m_to, *m_user, *m_password, *m_caFile;
    QLineEdit *m_key, *m_uids, *m_topics; // push services
    QPushButton *m_add, *m_remove, *m_test;
    QLabel* m_message;
    QCheckBox* m_digest;
    QTimeEdit* m_digestTime;
    QFormLayout* m_form;
    QHash<QString, QString> m_results; // channel -> the last test's result
    QString m_added;                   // added from the form, to be chosen once listed
};
