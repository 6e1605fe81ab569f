#include "web/patternmatcher.h"

#include "web/charsets.h"
#include "web/workbudget.h"

#include <QHash>
#include <array>
#include <iterator>
#include <utility>

namespace ts {

namespace {

constexpr auto kNoUtfCheck = QRegularExpression::DontCheckSubjectStringMatchOption;

// Start-of-pattern items: only LF ends a line (so "." still matches CR, which the row
// patterns rely on), and every search step has a bounded amount of work.
QString enginePattern(const QString& pattern, qint64 limit) {
    return QStringLiteral("(*LF)(*LIMIT_MATCH=%1)").arg(limit) + pattern;
}

// Readers run the same few patterns over many pieces of a page: compile (and JIT) each
// pattern once per thread and work limit. A reader asks for the same one or two patterns
// (the pattern, and under a budget its first work limit) for every piece of a page, so the
// last few are looked at before the table: a look-up there builds no key and hashes no
// pattern text, which on a row pattern of several hundred characters cost as much per piece
// as a tenth of the match itself.
struct PatternKey {
    QString pattern;
    int options = 0;
    qint64 limit = 0;
    friend bool operator==(const PatternKey& a, const PatternKey& b) {
        return a.options == b.options && a.limit == b.limit && a.pattern == b.pattern;
    }
};

size_t qHash(const PatternKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.pattern, key.options, key.limit);
}

struct PatternCache {
    static constexpr int kRecent = 4;
    QHash<PatternKey, QRegularExpression> all;
    std::array<std::pair<PatternKey, QRegularExpression>, kRecent> recent;
    int next = 0; // the recent entry replaced next
};

QRegularExpression compiled(const QString& pattern, QRegularExpression::PatternOptions options,
                            qint64 limit = PatternMatcher::kMatchLimit) {
    thread_local PatternCache cache;
    for (const auto& [key, re] : cache.recent) {
        // The same text object is the usual case; then its characters need no comparing.
        if (key.options == int(options) && key.limit == limit &&
            (key.pattern.constData() == pattern.constData() ? key.pattern.size() == pattern.size()
                                                            : key.pattern == pattern))
            return re;
    }
    PatternKey key{pattern, int(options), limit};
    auto it = cache.all.constFind(key);
    QRegularExpression re;
    if (it != cache.all.constEnd()) {
        re = *it;
    } else {
        if (cache.all.size() >= 128)
            cache.all.clear();
        re = QRegularExpression(enginePattern(pattern, limit), options);
        re.optimize();
        cache.all.insert(key, re);
    }
    cache.recent[size_t(cache.next)] = {std::move(key), re};
    cache.next = (cache.next + 1) % PatternCache::kRecent;
    return re;
}

// Work limits a search step under a budget is tried with, smallest first. An ordinary row
// needs a few hundred steps, so nearly every step is done (and charged) at the first limit;
// only a costly step is run again with a larger one. What a step is charged is the sum of
// the limits it was given, never less than the work it did.
constexpr qint64 kBudgetLimits[PatternMatcher::kBudgetLevels] = {1024, 16384, 262144,
                                                                 PatternMatcher::kMatchLimit};

// The next search starts where the last match ended; after an empty match, one character
// further on (a surrogate pair counts as one character).
qsizetype nextOffset(const QString& subject, const QRegularExpressionMatch& m) {
    const qsizetype end = m.capturedEnd(0);
    if (end > m.capturedStart(0))
        return end;
    if (end < subject.size() && subject.at(end).isHighSurrogate() && end + 1 < subject.size())
        return end + 2;
    return end + 1;
}

// Expands one "$…" item of a replacement at text[i] ('$'); appends to out and returns the
// number of characters consumed.
qsizetype expandDollar(const QString& text, qsizetype i, const QRegularExpressionMatch& m,
                       const QString& subject, int groups, QString& out) {
    if (i + 1 >= text.size()) {
        out += u'$';
        return 1;
    }
    const QChar c = text.at(i + 1);
    if (c == u'$') {
        out += u'$';
        return 2;
    }
    if (c == u'&') {
        out += m.captured(0);
        return 2;
    }
    if (c == u'`') {
        out += subject.left(m.capturedStart(0));
        return 2;
    }
    if (c == u'\'') {
        out += subject.mid(m.capturedEnd(0));
        return 2;
    }
    if (c.isDigit() && c.unicode() < 0x80) {
        int n = c.digitValue();
        qsizetype used = 2;
        if (i + 2 < text.size() && text.at(i + 2).unicode() < 0x80 && text.at(i + 2).isDigit()) {
            const int two = n * 10 + text.at(i + 2).digitValue();
            if (two >= 1 && two <= groups) {
                n = two;
                used = 3;
            }
        }
        if (n >= 1 && n <= groups) {
            out += m.captured(n);
            return used;
        }
    }
    out += u'$';
    return 1;
}

} // namespace

bool PatternMatcher::MatchAll(const QString& pattern, const QString& subject, bool caseSensitive,
                              bool multiline, bool global, bool quoteMarker) {
    m_matches.clear();
    m_limitHit = false;
    m_hasEngine = true;
    m_pattern = pattern;
    if (quoteMarker)
        m_pattern.replace(QStringLiteral("#引号"), QStringLiteral("\""));
    m_subject = subject;

    QRegularExpression::PatternOptions options;
    if (!caseSensitive)
        options |= QRegularExpression::CaseInsensitiveOption;
    if (multiline)
        options |= QRegularExpression::MultilineOption;
    m_regex = compiled(m_pattern, options);
    m_levels.fill(std::nullopt);
    if (!m_regex.isValid())
        return false;

    qsizetype offset = 0;
    while (offset <= m_subject.size()) {
        bool limitHit = false;
        QRegularExpressionMatch m = search(offset, options, &limitHit);
        if (limitHit) { // the engine gave up (work limit)
            m_limitHit = true;
            break;
        }
        if (!m.hasMatch())
            break;
        offset = nextOffset(m_subject, m);
        m_matches.append(std::move(m));
        if (!global)
            break;
    }
    return true;
}

QRegularExpressionMatch PatternMatcher::search(qsizetype offset,
                                               QRegularExpression::PatternOptions options,
                                               bool* limitHit) {
    if (!m_budget) {
        QRegularExpressionMatch m =
            m_regex.match(m_subject, offset, QRegularExpression::NormalMatch, kNoUtfCheck);
        *limitHit = !m.isValid();
        return m;
    }
    *limitHit = true;
    for (size_t i = 0; i < std::size(kBudgetLimits); ++i) {
        const qint64 level = kBudgetLimits[i];
        const qint64 limit = qMin(level, m_budget->left());
        if (limit <= 0)
            break;
        if (limit == level && !m_levels[i])
            m_levels[i] = compiled(m_pattern, options, level);
        QRegularExpressionMatch m =
            (limit == level ? *m_levels[i] : compiled(m_pattern, options, limit))
                .match(m_subject, offset, QRegularExpression::NormalMatch, kNoUtfCheck);
        m_budget->charge(limit);
        if (m.isValid()) {
            *limitHit = false;
            return m;
        }
        if (limit < level)
            break;
    }
    return {};
}

QString PatternMatcher::PatternText() const {
    return m_hasEngine ? m_pattern : QString();
}

QString PatternMatcher::ReplaceAll(const QString& replacement) const {
    if (m_matches.isEmpty())
        return m_subject;
    const int groups = m_regex.captureCount();
    QString out;
    qsizetype copied = 0;
    for (const QRegularExpressionMatch& m : m_matches) {
        out += QStringView(m_subject).mid(copied, m.capturedStart(0) - copied);
        for (qsizetype i = 0; i < replacement.size();) {
            if (replacement.at(i) == u'$') {
                i += expandDollar(replacement, i, m, m_subject, groups, out);
            } else {
                out += replacement.at(i);
                ++i;
            }
        }
        copied = m.capturedEnd(0);
    }
    out += QStringView(m_subject).mid(copied);
    return out;
}

int PatternMatcher::MatchCount() const {
    return int(m_matches.size());
}

const QRegularExpressionMatch* PatternMatcher::matchAt(int match) const {
    if (match < 1 || match > m_matches.size())
        return nullptr;
    return &m_matches[match - 1];
}

int PatternMatcher::gbkOffset(qsizetype index) const {
    return int(GbkEncode(m_subject.left(index)).size());
}

QString PatternMatcher::MatchText(int match, int* position) const {
    const QRegularExpressionMatch* m = matchAt(match);
    if (position)
        *position = m ? gbkOffset(m->capturedStart(0)) : -2;
    return m ? m->captured(0) : QString();
}

QString PatternMatcher::GroupText(int match, int group, int* position) const {
    const QRegularExpressionMatch* m = matchAt(match);
    const bool took =
        m && group >= 1 && group <= m_regex.captureCount() && m->capturedStart(group) >= 0;
    if (position)
        *position = took ? gbkOffset(m->capturedStart(group)) : -2;
    return took ? m->captured(group) : QString();
}

int PatternMatcher::GroupCount() const {
    return m_matches.isEmpty() ? 0 : m_regex.captureCount();
}

} // namespace ts
