/*
 * Lets the user list, add, remove and test the watch list's notification channels and set each
 * channel's daily digest; every change goes through the owning WatchListTab. On the tab's
 * listChanged signal, showChannels rebuilds the tree from the tab's list and then calls
 * updateFields. updateFields shows only the form rows the chosen kind uses and enables buttons
 * from the tab's editable state and the current row. addFromForm passes formChannel's result to
 * the tab. Test results arrive through channelTested and are kept in m_results, which survives
 * rebuilds.
 */
#include "gui/watches/channelsdialog.h"

#include "gui/watches/watchlisttab.h"
#include "gui/widgets/namedwidget.h"
#include "watches/pushservices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <utility>

using namespace ts;

namespace {

// Column indexes of the tree. The header labels in the constructor and every setText call rely on
// this order, so the two must change together.
enum ViewColumn { NameColumn, KindColumn, AddressColumn, TestColumn };

} // namespace

// The three push-service kinds take their title from PushServiceTitle. Any value not matched by
// the switch falls through to an empty label.
QString ChannelsDialog::kindLabel(ChannelKind kind) {
    switch (kind) {
    case ChannelKind::Desktop:
        return QStringLiteral("桌面通知");
    case ChannelKind::Webhook:
        return QStringLiteral("Webhook");
    case ChannelKind::Wecom:
        return QStringLiteral("企业微信机器人");
    case ChannelKind::Dingtalk:
        return QStringLiteral("钉钉机器人");
    case ChannelKind::Feishu:
        return QStringLiteral("飞书机器人");
    case ChannelKind::Email:
        return QStringLiteral("电子邮件");
    case ChannelKind::ServerChan:
        return QStringLiteral("Server酱");
    case ChannelKind::PushPlus:
    case ChannelKind::WxPusher:
    case ChannelKind::Bark:
        return PushServiceTitle(kind);
    case ChannelKind::Apprise:
        return QStringLiteral("Apprise");
    }
    return {};
}

ChannelsDialog::ChannelsDialog(WatchListTab* tab) : QDialog(tab), m_tab(tab) {
    setObjectName(QStringLiteral("通知渠道对话框"));
    setWindowTitle(QStringLiteral("通知渠道"));

    m_view = NamedWidget<QTreeWidget>(QStringLiteral("通知渠道列表"), this);
    m_view->setHeaderLabels({QStringLiteral("名称"), QStringLiteral("类型"), QStringLiteral("地址"),
                             QStringLiteral("测试结果")});
    m_view->setRootIsDecorated(false);
    m_view->setSortingEnabled(true);
    // Sort column -1 leaves the rows in the order showChannels inserts them, which is the tab
    // list's order, until the user clicks a header.
    m_view->sortByColumn(-1, Qt::AscendingOrder);
    // The test result is read whole (its reason too); the address takes the room left and
    // is shortened in its middle (the whole address is its tooltip).
    const QFontMetrics fm = m_view->fontMetrics();
    QHeaderView* header = m_view->header();
    header->setStretchLastSection(false);
    // The name and kind columns get fixed widths from sample text plus 16 pixels of padding. The
    // kind column is sized to the label of ChannelKind::Wecom.
    header->resizeSection(NameColumn, fm.horizontalAdvance(QStringLiteral("渠道名称名")) + 16);
    header->resizeSection(KindColumn, fm.horizontalAdvance(kindLabel(ChannelKind::Wecom)) + 16);
    header->setSectionResizeMode(AddressColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(TestColumn, QHeaderView::ResizeToContents);
    m_view->setTextElideMode(Qt::ElideMiddle); // the *** of a key sits at the address's end

    m_name = NamedWidget<QLineEdit>(QStringLiteral("渠道名称"), this);
    m_kind = NamedWidget<QComboBox>(QStringLiteral("渠道类型"), this);
    // Each combo item shows the readable label but carries the internal kind name as its data.
    // formChannel and updateFields read only the data. The dereference needs every name from
    // ChannelKindNames to parse back to a kind.
    for (const QString& name : ChannelKindNames())
        m_kind->addItem(kindLabel(*ChannelKindFromName(name)), name);
    m_url = NamedWidget<QLineEdit>(QStringLiteral("渠道地址"), this);
    m_secret = NamedWidget<QLineEdit>(QStringLiteral("渠道密钥"), this);
    m_secret->setEchoMode(QLineEdit::Password);
    m_key = NamedWidget<QLineEdit>(QStringLiteral("渠道推送密钥"), this);
    m_key->setEchoMode(QLineEdit::Password);
    m_uids = NamedWidget<QLineEdit>(QStringLiteral("渠道用户UID"), this);
    m_uids->setPlaceholderText(QStringLiteral("多个 UID 用逗号分隔"));
    m_topics = NamedWidget<QLineEdit>(QStringLiteral("渠道主题ID"), this);
    m_topics->setPlaceholderText(QStringLiteral("数字，多个用逗号分隔"));
    m_from = NamedWidget<QLineEdit>(QStringLiteral("渠道发件人"), this);
    m_to = NamedWidget<QLineEdit>(QStringLiteral("渠道收件人"), this);
    m_to->setPlaceholderText(QStringLiteral("多个收件人用逗号分隔"));
    m_user = NamedWidget<QLineEdit>(QStringLiteral("渠道用户名"), this);
    m_password = NamedWidget<QLineEdit>(QStringLiteral("渠道密码"), this);
    m_password->setEchoMode(QLineEdit::Password);
    m_caFile = NamedWidget<QLineEdit>(QStringLiteral("渠道CA文件"), this);
    auto* browse = new QPushButton(QStringLiteral("浏览(&B)…"), this);
    // Cancelling the file dialog returns an empty string, which leaves the current path as it was.
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString file =
            QFileDialog::getOpenFileName(this, QStringLiteral("选择 CA 证书"), m_caFile->text());
        if (!file.isEmpty())
            m_caFile->setText(file);
    });
    auto* caRow = new QHBoxLayout;
    caRow->addWidget(m_caFile, 1);
    caRow->addWidget(browse);

    // The CA row holds a layout rather than a widget, so updateFields reaches it as the form's
    // last row. Any row added after it would break that lookup.
    auto* form = m_form = new QFormLayout;
    form->addRow(QStringLiteral("名称(&N)"), m_name);
    form->addRow(QStringLiteral("类型(&K)"), m_kind);
    form->addRow(QStringLiteral("地址(&U)"), m_url);
    form->addRow(QStringLiteral("签名密钥(&S)"), m_secret);
    form->addRow(QStringLiteral("推送密钥(&Y)"), m_key);
    form->addRow(QStringLiteral("用户 UID"), m_uids);
    form->addRow(QStringLiteral("主题 ID"), m_topics);
    form->addRow(QStringLiteral("发件人(&F)"), m_from);
    form->addRow(QStringLiteral("收件人(&O)"), m_to);
    form->addRow(QStringLiteral("用户名(&E)"), m_user);
    form->addRow(QStringLiteral("密码(&W)"), m_password);
    form->addRow(QStringLiteral("CA 文件"), caRow);

    m_add =
        NamedWidget<QPushButton>(QStringLiteral("按钮_添加渠道"), QStringLiteral("添加(&A)"), this);
    m_remove =
        NamedWidget<QPushButton>(QStringLiteral("按钮_删除渠道"), QStringLiteral("删除(&D)"), this);
    m_test = NamedWidget<QPushButton>(QStringLiteral("按钮_测试通知"),
                                      QStringLiteral("测试通知(&T)"), this);
    m_digest =
        NamedWidget<QCheckBox>(QStringLiteral("每日摘要"), QStringLiteral("每日摘要(&G)"), this);
    m_digest->setToolTip(QStringLiteral("每天在这个时间把通知这个渠道的全部监控汇总发送一次"));
    m_digestTime = NamedWidget<QTimeEdit>(QStringLiteral("每日摘要时间"), this);
    m_digestTime->setDisplayFormat(QStringLiteral("HH:mm"));
    m_digestTime->setTime(QTime(8, 0));
    m_message = NamedWidget<QLabel>(QStringLiteral("渠道消息"), this);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Room for two lines from the start: a message that comes or goes moves no button.
    m_message->setMinimumHeight(2 * m_message->fontMetrics().lineSpacing());
    m_message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);
    close->button(QDialogButtonBox::Close)->setText(QStringLiteral("关闭"));
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* listButtons = new QHBoxLayout;
    listButtons->addWidget(m_test);
    listButtons->addWidget(m_remove);
    listButtons->addStretch(1);
    auto* digestRow = new QHBoxLayout;
    digestRow->addWidget(m_digest);
    digestRow->addWidget(m_digestTime);
    digestRow->addWidget(new QLabel(QStringLiteral("（本地时间，每天一次）"), this));
    digestRow->addStretch(1);
    auto* addRow = new QHBoxLayout;
    addRow->addStretch(1);
    addRow->addWidget(m_add);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_view, 1);
    layout->addLayout(listButtons);
    layout->addLayout(digestRow);
    layout->addWidget(new QLabel(QStringLiteral("添加通知渠道"), this));
    layout->addLayout(form);
    layout->addLayout(addRow);
    layout->addWidget(m_message);
    layout->addWidget(close);
    resize(620, 560);

    // updateFields also runs when the current tree item changes, because it sets both the visible
    // form rows and the list buttons.
    connect(m_kind, &QComboBox::currentIndexChanged, this, &ChannelsDialog::updateFields);
    connect(m_add, &QPushButton::clicked, this, &ChannelsDialog::addFromForm);
    connect(m_remove, &QPushButton::clicked, this, &ChannelsDialog::removeChosen);
    connect(m_test, &QPushButton::clicked, this, &ChannelsDialog::testChosen);
    connect(m_digest, &QCheckBox::toggled, this, &ChannelsDialog::applyDigest);
    connect(m_digestTime, &QTimeEdit::editingFinished, this, &ChannelsDialog::applyDigest);
    connect(m_view, &QTreeWidget::currentItemChanged, this, &ChannelsDialog::updateFields);
    connect(m_tab, &WatchListTab::listChanged, this, &ChannelsDialog::showChannels);
    // A failed write drops the pending m_added, so a later rebuild cannot select a channel the
    // file did not keep. A successful write clears the message line.
    connect(m_tab, &WatchListTab::written, this, [this](bool ok) {
        if (ok)
            m_message->clear();
        else
            m_added.clear();
    });
    connect(m_tab, &WatchListTab::channelTested, this, &ChannelsDialog::showTestResult);
    // The first fill also calls updateFields, which sets the form rows for the kind the combo
    // starts on.
    showChannels();
}

// Finds a line edit by its object name, such as 渠道地址 or 渠道密钥, among all descendants of the dialog.
// It returns null when no line edit has that name.
QLineEdit* ChannelsDialog::field(const QString& objectName) const {
    return findChild<QLineEdit*>(objectName);
}

Channel ChannelsDialog::formChannel() const {
    Channel c;
    c.name = m_name->text().trimmed();
    // Combo data that does not parse falls back to Desktop, which uses none of the address or
    // credential fields.
    c.kind = ChannelKindFromName(m_kind->currentData().toString()).value_or(ChannelKind::Desktop);
    // Disabled fields are the ones hidden for the chosen kind. They read as empty, so text left
    // over from another kind never reaches the channel.
    const auto uses = [](const QLineEdit* e) { return e->isEnabled() ? e->text() : QString(); };
    // Splits on runs of ASCII or full-width commas and semicolons and on whitespace. For example,
    // "a，b ; c" gives a, b and c. The pattern is static, so it is built only once.
    static const QRegularExpression separators(QStringLiteral("[,，;；\\s]+"));
    // Apprise keeps any number of addresses in urls and leaves url empty. Every other kind takes
    // one trimmed url, and an empty one is replaced by DefaultPushServiceUrl for that kind.
    if (c.kind == ChannelKind::Apprise) {
        c.urls = uses(m_url).split(separators, Qt::SkipEmptyParts);
    } else {
        c.url = uses(m_url).trimmed();
        if (c.url.isEmpty())
            c.url = DefaultPushServiceUrl(c.kind);
    }
    c.key = uses(m_key).trimmed();
    c.uids = uses(m_uids).split(separators, Qt::SkipEmptyParts);
    c.topics = uses(m_topics).split(separators, Qt::SkipEmptyParts);
    // The secret is kept untrimmed, as are the user name and password, so any spaces typed into
    // them are preserved.
    c.secret = uses(m_secret);
    c.from = uses(m_from).trimmed();
    // Recipients are split only on commas and semicolons, not on spaces. Each piece is then
    // trimmed and blank pieces are dropped, so " a ；, b " gives a and b.
    for (const QString& to :
         uses(m_to).split(QRegularExpression(QStringLiteral("[,，;；]")), Qt::SkipEmptyParts))
        if (!to.trimmed().isEmpty())
            c.to << to.trimmed();
    c.user = uses(m_user);
    c.password = uses(m_password);
    c.caFile = uses(m_caFile).trimmed();
    return c;
}

void ChannelsDialog::updateFields() {
    const ChannelKind kind =
        ChannelKindFromName(m_kind->currentData().toString()).value_or(ChannelKind::Desktop);
    const bool email = kind == ChannelKind::Email;
    const bool signs = kind == ChannelKind::Dingtalk || kind == ChannelKind::Feishu;
    // When the tab is not editable, adding, removing and the digest controls are disabled. Testing
    // a chosen row stays allowed.
    const bool editable = m_tab->editable();
    const bool push = IsPushServiceKind(kind);
    const bool apprise = kind == ChannelKind::Apprise;
    // For push services the hint shows the default URL, which formChannel fills in when the box is
    // left empty.
    m_url->setPlaceholderText(email  ? QStringLiteral("smtps://mail.example.com 或 smtp://…")
                              : push ? QStringLiteral("留空：%1").arg(DefaultPushServiceUrl(kind))
                              : apprise
                                  ? QStringLiteral("tgram://…、ntfys://… 等，多个地址用空格分隔")
                                  : QStringLiteral("https://…"));
    // An apprise address holds its service's token whole: typed unseen, like a password.
    m_url->setEchoMode(apprise ? QLineEdit::Password : QLineEdit::Normal);
    // Any kind not named in this chain gets 设备密钥 as its hint.
    m_key->setPlaceholderText(kind == ChannelKind::ServerChan ? QStringLiteral("SendKey")
                              : kind == ChannelKind::PushPlus ? QStringLiteral("token")
                              : kind == ChannelKind::WxPusher ? QStringLiteral("appToken")
                                                              : QStringLiteral("设备密钥"));
    // Only the fields of the chosen kind are shown (and taken).
    const auto use = [this](QLineEdit* e, bool on) {
        e->setEnabled(on);
        // getWidgetPosition cannot find m_caFile, because it sits inside the CA row's layout, so
        // that row is addressed as the form's last row.
        m_form->setRowVisible(e == m_caFile ? m_form->rowCount() - 1 : rowOf(e), on);
    };
    // Desktop is the only kind with no address row.
    use(m_url, kind != ChannelKind::Desktop);
    use(m_secret, signs);
    use(m_key, push);
    use(m_uids, kind == ChannelKind::WxPusher);
    use(m_topics, kind == ChannelKind::WxPusher);
    for (QLineEdit* e : {m_from, m_to, m_user, m_password, m_caFile})
        use(e, email);
    m_add->setEnabled(editable);
    const bool chosen = !chosenName().isEmpty();
    m_remove->setEnabled(editable && chosen);
    // Testing needs only a chosen row, not an editable list.
    m_test->setEnabled(chosen);
    // The chosen channel's digest as the list has it.
    const Channel* c = m_tab->list().channel(chosenName());
    // The blockers keep setChecked from emitting toggled, and so calling applyDigest, while the
    // controls are only being matched to the list. They unblock when updateFields returns.
    const QSignalBlocker blockBox(m_digest), blockTime(m_digestTime);
    // An invalid digestAt means no digest. In that case the time edit keeps whatever time it
    // showed before.
    m_digest->setChecked(c && c->digestAt.isValid());
    if (c && c->digestAt.isValid())
        m_digestTime->setTime(c->digestAt);
    m_digest->setEnabled(editable && chosen);
    m_digestTime->setEnabled(editable && chosen);
}

void ChannelsDialog::applyDigest() {
    const Channel* c = m_tab->list().channel(chosenName());
    if (!c)
        return;
    const QTime shown = m_digestTime->time();
    // Seconds are dropped so the stored time matches the HH:mm display, for example 08:00:37
    // becomes 08:00. When the box is unchecked, an invalid QTime is written, meaning no digest.
    const QTime at = m_digest->isChecked() ? QTime(shown.hour(), shown.minute()) : QTime();
    // Returning when nothing changed avoids a repeat write, for example when editingFinished
    // follows a toggle and the time is the same.
    if (at == c->digestAt)
        return;
    m_message->setText(m_tab->setChannelDigest(c->name, at));
}

int ChannelsDialog::rowOf(QWidget* field) const {
    // Stays -1 when field is not one of the form's row widgets.
    int row = -1;
    QFormLayout::ItemRole role;
    m_form->getWidgetPosition(field, &row, &role);
    return row;
}

QString ChannelsDialog::chosenName() const {
    const QTreeWidgetItem* item = m_view->currentItem();
    // A channel is identified by the text of its name column. With no current item the name is
    // empty, and every caller treats that as nothing chosen.
    return item ? item->text(NameColumn) : QString();
}

void ChannelsDialog::showChannels() {
    // A channel just added is the chosen one once it is in the list: 测试通知 tests it.
    QString chosen = chosenName();
    for (const Channel& c : m_tab->list().channels)
        if (!m_added.isEmpty() && c.name == m_added)
            chosen = std::exchange(m_added, QString());
    // Clearing deletes every item and the current item with them, which is why the chosen name was
    // read first.
    m_view->clear();
    for (const Channel& c : m_tab->list().channels) {
        auto* item = new QTreeWidgetItem(m_view);
        item->setText(NameColumn, c.name);
        item->setText(KindColumn, kindLabel(c.kind));
        QString address = ChannelAddressText(c);
        // Email rows append their recipients after an arrow, for example " → a, b".
        if (c.kind == ChannelKind::Email && !c.to.isEmpty())
            address += QStringLiteral(" → ") + c.to.join(QStringLiteral(", "));
        item->setText(AddressColumn, address);
        // Test results are looked up in m_results by channel name, so they survive the rebuild. A
        // channel never tested shows an empty cell.
        item->setText(TestColumn, m_results.value(c.name));
        item->setToolTip(TestColumn, m_results.value(c.name));
        item->setToolTip(AddressColumn, address);
        if (c.name == chosen)
            m_view->setCurrentItem(item);
    }
    updateFields();
}

void ChannelsDialog::addFromForm() {
    const Channel c = formChannel();
    // An empty string from addChannel means the channel was accepted. A refusal is shown, and the
    // form keeps what was typed so the user can correct it.
    const QString refusal = m_tab->addChannel(c);
    m_message->setText(refusal);
    if (!refusal.isEmpty())
        return;
    // The name is remembered so that the first rebuild listing the new channel makes it the
    // current row.
    m_added = c.name;
    // The secrets leave the form once handed over.
    for (QLineEdit* e : {m_name, m_url, m_secret, m_key, m_uids, m_topics, m_from, m_to, m_user,
                         m_password, m_caFile})
        e->clear();
}

void ChannelsDialog::removeChosen() {
    const QString name = chosenName();
    if (name.isEmpty())
        return;
    m_message->setText(m_tab->removeChannel(name));
}

void ChannelsDialog::testChosen() {
    const QString name = chosenName();
    if (name.isEmpty())
        return;
    // The row shows 发送中… at once, and showTestResult overwrites it when the tab reports back.
    m_results.insert(name, QStringLiteral("发送中…"));
    showChannels();
    m_tab->testChannel(name);
}

void ChannelsDialog::showTestResult(const DeliveryResult& result) {
    QString text;
    // Delivered ignores the error text. Skipped and failed both show it, after 未发送 or 失败
    // respectively.
    if (result.delivered)
        text = QStringLiteral("已送达");
    else if (result.skipped)
        text = QStringLiteral("未发送：") + result.error;
    else
        text = QStringLiteral("失败：") + result.error;
    // The result is stored under the channel named in the result, which need not be the row
    // current at that moment.
    m_results.insert(result.channel, text);
    m_message->setText(QStringLiteral("测试通知 %1：%2").arg(result.channel, text));
    showChannels();
}
