#pragma once
// LedgerEntryDialog: one buy or sale typed into the ledger: the side, the catalogue entry by
// its four names (typed; the names already in the ledger are offered as the user types), the
// quantity, the amount and the fee in yuan, the time (now by default) and a note.
//
// OK checks the entry as the store would (numbers first, then LedgerEntryRefusal); a refusal
// is shown in the dialog, which stays open.

#include "ledger/ledgerreport.h"

#include <QDialog>
#include <QStringList>
#include <array>

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;

class LedgerEntryDialog : public QDialog {
    Q_OBJECT
public:
    // names[i]: the names known for game, region, server and type (offered while typing).
    explicit LedgerEntryDialog(const std::array<QStringList, 4>& names = {},
                               QWidget* parent = nullptr);

    // The entry the fields describe (numbers that cannot be read count as 0); after OK, the
    // entry to keep.
    ts::LedgerEntry entry() const;
    // The refusal of the fields as they stand, or the empty text.
    QString refusal() const;

    QComboBox* sideBox() const { return m_side; }
    // 游戏, 区, 服, 类型.
    QLineEdit* nameEdit(int i) const { return m_names[i]; }
    QLineEdit* quantityEdit() const { return m_quantity; }
    QLineEdit* amountEdit() const { return m_amount; }
    QLineEdit* feeEdit() const { return m_fee; }
    QDateTimeEdit* timeEdit() const { return m_time; }
    QLineEdit* noteEdit() const { return m_note; }
    QLabel* refusalLabel() const { return m_refusal; }

public Q_SLOTS:
    void accept() override;

private:
    QComboBox* m_side;
    std::array<QLineEdit*, 4> m_names{};
    QLineEdit* m_quantity;
    QLineEdit* m_amount;
    QLineEdit* m_fee;
    QDateTimeEdit* m_time;
    QLineEdit* m_note;
    QLabel* m_refusal;
    bool m_okRefused = false;
};
