#pragma once
// Text cutting and number texts: the rules every page reader shares.
// Text is Unicode (QString) inside; searches are character-wise and case-sensitive.

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace ts {

// The text strictly between the first (or, with last, the last) occurrence of left and the
// first occurrence of right after it. Empty when either marker is missing or text is empty.
// An empty left marker is found at the start of any non-empty text.
QString TextBetween(const QString& text, const QString& left, const QString& right,
                    bool last = false);

// TextBetween as a view into text, for readers that cut large pages without copying them.
QStringView TextBetweenView(QStringView text, QStringView left, QStringView right,
                            bool last = false);

// The first occurrence of what in text at or after from, as QStringView::indexOf gives it
// (case-sensitive; a negative from counts from the end; an empty what is found at from), but
// made for cutting whole pages at markers: it costs about one comparison per eight characters.
qsizetype FindText(QStringView text, QStringView what, qsizetype from = 0);

// The texts before each occurrence of sep, then the rest after the last one when that rest
// is not empty. An empty text gives no pieces.
QStringList SplitText(const QString& text, const QString& sep);

// Full-width characters folded to their single-byte forms, then read as atof reads:
// leading blanks skipped, the longest leading decimal number; 0 when there is none.
double TextToNumber(const QString& text);

// True when the whole text, full-width characters folded and blanks around it left aside, is
// one decimal number (what TextToNumber reads entirely).
bool IsNumberText(const QString& text);

// Whether TextToNumber(text) is a finite number ("1e309" is not): an amount that is not cannot
// be summed or compared, and its row counts as unreadable.
bool IsFiniteAmount(const QString& text);

// A real written as printf's "%.13g" writes it.
QString NumberToText(double value);

// Rounding to `places` decimals with halves away from zero.
double RoundHalfAway(double value, int places);

// 2013年5月8日15时30分20秒, trailing zero parts left out.
QString DateTimeText(const QDateTime& when);
QString CurrentDateTimeText();

// Running sum kept as text: starts empty; each cell adds its number to the text's number and
// the result is written back with NumberToText. Returns the empty text for no cells. A cell
// whose number is not finite ("1e309"), or would make the sum so, is left out and counted in
// *unreadable (when given): the sum never becomes "inf" or "nan".
QString RunningSum(const QStringList& cells, int* unreadable = nullptr);

} // namespace ts
