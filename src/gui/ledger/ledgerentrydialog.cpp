/*
 * Builds a form for one ledger buy or sale and turns its fields into a LedgerEntry. The
 * constructor names each widget and adds a completer to each of the four name edits that has known
 * names. It then lays out captioned rows and wires OK and Cancel. accept() runs refusal(), which
 * checks the three number fields before passing entry() to LedgerEntryRefusal; the dialog closes
 * only when that text is empty. After a refused OK, m_okRefused makes every edit of a line field
 * run refusal() again, so the message follows the fields.
 */
#include "gui/ledger/ledgerentrydialog.h"

#include "gui/widgets/namedwidget.h"
#include "web/textrules.h"

#include <QComboBox>
#include <QCompleter>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

using namespace ts;

namespace {

// Object names of the four name edits, in the order game, region, server, type that entry() reads
// m_names by; kNameCaptions gives their row captions in the same order, with & marking each
// mnemonic.
const char* const kNameFields[4] = {"账本游戏", "账本区", "账本服", "账本类型"};
const char* const kNameCaptions[4] = {"游戏(&G)", "区(&R)", "服(&S)", "类型(&Y)"};

// A typed number (full-width digits folded); none when the text is no finite number.
std::optional<double> typedNumber(const QLineEdit* edit) {
    // Thousands separators as a list shows them ("1,000") are read past.
    QString text = edit->text().trimmed();
    // Both the ASCII and the full-width comma are stripped, so "1,000" and "1，000" read as 1000; a
    // comma anywhere is dropped, not only between thousands.
    text.remove(u',').remove(u'，');
    if (text.isEmpty() || !IsNumberText(text))
        return std::nullopt;
    const double v = TextToNumber(text);
    // A text IsNumberText accepts may still convert to a non-finite value; such a value counts as
    // no number.
    if (!std::isfinite(v))
        return std::nullopt;
    return v;
}

} // namespace

LedgerEntryDialog::LedgerEntryDialog(const std::array<QStringList, 4>& names, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("账本记录对话框"));
    setWindowTitle(QStringLiteral("添加账本记录"));
    m_side = NamedWidget<QComboBox>(QStringLiteral("账本方向"), this);
    m_side->addItems({QStringLiteral("买入"), QStringLiteral("卖出")});
    for (int i = 0; i < 4; ++i) {
        m_names[i] = NamedWidget<QLineEdit>(QString::fromUtf8(kNameFields[i]), this);
        // With no known names the edit gets no completer; the completer is parented to its edit so
        // it goes with it, and its matches ignore case.
        if (!names[i].isEmpty()) {
            auto* completer = new QCompleter(names[i], m_names[i]);
            completer->setCaseSensitivity(Qt::CaseInsensitive);
            m_names[i]->setCompleter(completer);
        }
    }
    m_names[3]->setPlaceholderText(QStringLiteral("游戏币"));
    m_quantity = NamedWidget<QLineEdit>(QStringLiteral("账本数量"), this);
    m_quantity->setPlaceholderText(QStringLiteral("游戏币的数量，或商品的件数"));
    m_amount = NamedWidget<QLineEdit>(QStringLiteral("账本金额"), this);
    m_amount->setPlaceholderText(QStringLiteral("元"));
    m_fee = NamedWidget<QLineEdit>(QStringLiteral("账本手续费"), this);
    m_fee->setPlaceholderText(QStringLiteral("0 元"));
    // Defaults to the moment the dialog is built, not the moment OK is pressed.
    m_time =
        NamedWidget<QDateTimeEdit>(QStringLiteral("账本时间"), QDateTime::currentDateTime(), this);
    m_time->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    m_time->setCalendarPopup(true);
    m_note = NamedWidget<QLineEdit>(QStringLiteral("账本备注"), this);
    // Shown under the form; plain text so a typed value quoted in a refusal is never read as
    // markup.
    m_refusal = NamedWidget<QLabel>(QStringLiteral("账本拒绝原因"), this);
    m_refusal->setTextFormat(Qt::PlainText);
    m_refusal->setWordWrap(true);
    m_refusal->setStyleSheet(QStringLiteral("color: #b00020;"));

    auto* form = new QFormLayout;
    // Each caption label is made the buddy of its field, so the &-mnemonic in the caption moves
    // focus to that field.
    const auto row = [this, form](const QString& caption, QWidget* field) {
        auto* label = new QLabel(caption, this);
        label->setBuddy(field);
        form->addRow(label, field);
    };
    row(QStringLiteral("方向(&D)"), m_side);
    for (int i = 0; i < 4; ++i)
        row(QString::fromUtf8(kNameCaptions[i]), m_names[i]);
    row(QStringLiteral("数量(&Q)"), m_quantity);
    row(QStringLiteral("金额(&A)"), m_amount);
    row(QStringLiteral("手续费(&F)"), m_fee);
    row(QStringLiteral("时间(&T)"), m_time);
    row(QStringLiteral("备注(&N)"), m_note);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &LedgerEntryDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &LedgerEntryDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_refusal);
    layout->addWidget(buttons);

    // Once OK was refused, the refusal follows the fields and goes when they are right.
    for (QLineEdit* e :
         {m_names[0], m_names[1], m_names[2], m_names[3], m_quantity, m_amount, m_fee, m_note})
        connect(e, &QLineEdit::textChanged, this, [this] {
            // Until the first refused OK, typing leaves the label alone; afterwards each edit
            // recomputes refusal(), which clears the label once it returns empty. Only accept()
            // sets or clears m_okRefused.
            if (m_okRefused)
                m_refusal->setText(refusal());
        });
}

LedgerEntry LedgerEntryDialog::entry() const {
    LedgerEntry e;
    // Index 1 is the second item added to m_side; any other index, including -1, counts as Buy.
    e.side = m_side->currentIndex() == 1 ? LedgerSide::Sell : LedgerSide::Buy;
    e.game = m_names[0]->text().trimmed();
    e.region = m_names[1]->text().trimmed();
    e.server = m_names[2]->text().trimmed();
    e.type = m_names[3]->text().trimmed();
    e.quantity = typedNumber(m_quantity).value_or(0);
    e.amount = typedNumber(m_amount).value_or(0);
    // An empty fee is 0; an unreadable fee is also 0 here, so only refusal() tells the two apart.
    e.fee = m_fee->text().trimmed().isEmpty() ? 0 : typedNumber(m_fee).value_or(0);
    e.time = m_time->dateTime();
    e.note = m_note->text().trimmed();
    return e;
}

QString LedgerEntryDialog::refusal() const {
    // Each number field with its name for messages and whether empty text is allowed; only the fee
    // may be empty. The first failing field wins, e.g. an empty quantity gives 请填写数量。 even when
    // the amount is also wrong.
    const struct {
        const QLineEdit* edit;
        const char* what;
        bool mayBeEmpty;
    } numbers[] = {{m_quantity, "数量", false}, {m_amount, "金额", false}, {m_fee, "手续费", true}};
    for (const auto& n : numbers) {
        const QString text = n.edit->text().trimmed();
        if (text.isEmpty() && n.mayBeEmpty)
            continue;
        if (!typedNumber(n.edit))
            return text.isEmpty()
                       ? QStringLiteral("请填写%1。").arg(QString::fromUtf8(n.what))
                       : QStringLiteral("%1“%2”不是数字。").arg(QString::fromUtf8(n.what), text);
    }
    // With all numbers readable, the remaining rules are LedgerEntryRefusal's, applied to the same
    // entry() that OK would keep.
    return LedgerEntryRefusal(entry());
}

void LedgerEntryDialog::accept() {
    const QString refused = refusal();
    m_refusal->setText(refused);
    // Records whether this OK was refused, so the textChanged handlers start or stop refreshing
    // the label.
    m_okRefused = !refused.isEmpty();
    if (!refused.isEmpty())
        return;
    QDialog::accept();
}
