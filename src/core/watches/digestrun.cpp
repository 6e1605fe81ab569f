/*
 * Sends each channel's daily digest. A timer calls check(), which asks DigestSchedule whether a
 * channel with a digest time is due. If so, the digest is built on a job worker and the hooks keep
 * it in the outbox. The sent day is then written to the watch list file, and only after that is
 * the entry handed to the hooks' send. m_busy marks a channel with a digest in progress, m_since
 * holds when each channel's digest time was first seen, m_sent holds days recorded this run, and
 * m_released holds outbox ids already sent.
 */
#include "watches/digestrun.h"

#include "jobs/job.h"
#include "watches/watchdigest.h"
#include "watches/watchfile.h"

#include <QTimer>
#include <algorithm>

namespace ts {

DigestRun::DigestRun(WatchRunner* runner, const WatchRunnerOptions& options, DigestRunHooks hooks)
    : m_runner(runner), m_options(options), m_hooks(std::move(hooks)),
      m_jobs(std::make_unique<JobRunner>(this)), m_timer(new QTimer(this)) {
    connect(m_timer, &QTimer::timeout, this, [this] { check(); });
}

DigestRun::~DigestRun() {
    // The jobs go first: none delivers into a half-destroyed object.
    m_jobs.reset();
}

void DigestRun::start() {
    if (m_running)
        return;
    m_running = true;
    // Cleared so that after a restart each channel's waiting time is measured from this start.
    m_since.clear();
    // A zero or negative interval becomes 1 ms.
    m_timer->start(std::max(1, m_options.listCheckMs));
    check();
}

void DigestRun::stop() {
    m_running = false;
    m_timer->stop();
}

void DigestRun::check() {
    if (!m_running)
        return;
    // A digest decided and kept, but not yet handed to the delivery (an earlier run ended
    // between keeping it and sending it): its day is written down, then it is sent.
    const QVector<OutboxEntry> outbox = m_hooks.outbox();
    // Entries already released this run, or whose channel has a digest in progress, are left alone
    // so none is finished twice.
    for (const OutboxEntry& e : outbox)
        if (e.message.kind == QLatin1String("digest") && !m_released.contains(e.message.id) &&
            !m_busy.contains(e.channel))
            finish(e);

    const QDateTime now = m_runner->now();
    const WatchList list = m_runner->list();
    QSet<QString> named;
    for (const Channel& c : list.channels) {
        if (!c.digestAt.isValid())
            continue;
        named.insert(c.name);
        auto since = m_since.find(c.name);
        // On first sight, or when the digest time changed, the reference time resets to now, and
        // DigestSchedule measures from it.
        if (since == m_since.end() || since->first != c.digestAt)
            since = m_since.insert(c.name, qMakePair(c.digestAt, now));
        if (m_busy.contains(c.name))
            continue;
        // ISO date strings compare in date order, so max picks the later day. m_sent covers days
        // the file never recorded, such as when there is no list path or the write failed.
        const QString sent = std::max(c.digestSent, m_sent.value(c.name));
        const DigestDue due = DigestSchedule(c.digestAt, sent, since->second, now);
        if (due.sendNow)
            build(c.name, due.date, now, list);
    }
    // Entries for channels that no longer have a digest time are dropped.
    for (auto it = m_since.begin(); it != m_since.end();)
        it = named.contains(it.key()) ? std::next(it) : m_since.erase(it);
}

void DigestRun::build(const QString& channel, const QDate& date, const QDateTime& now,
                      const WatchList& list) {
    // Marked before the job starts, so the next check cannot start a second build for the same
    // channel.
    m_busy.insert(channel);
    m_jobs->start(QStringLiteral("watch-digest"),
                  [this, channel, date, now, list, memory = m_hooks.memory(),
                   history = m_options.historyPath](Job& job) {
                      const Digest digest = BuildDigest(list, channel, history, memory, now, date);
                      job.deliver([this, digest] {
                          // Stopped while building: the digest is discarded and the channel freed.
                          if (!m_running) {
                              m_busy.remove(digest.channel);
                              return;
                          }
                          OutboxEntry e;
                          e.channel = digest.channel;
                          e.message = DigestOutgoing(digest);
                          // Written down before the day is, and sent only after both.
                          m_hooks.keep(e, [this, e] { finish(e); });
                      });
                  });
}

void DigestRun::finish(const OutboxEntry& e) {
    // Marked busy again because the recovery path in check() reaches here without going through
    // build.
    m_busy.insert(e.channel);
    const QString day = DigestMessageDate(e.message).toString(Qt::ISODate);
    // Without a list file, the day is kept only in memory.
    if (m_options.listPath.isEmpty()) {
        m_sent.insert(e.channel, std::max(day, m_sent.value(e.channel)));
        release(e);
        return;
    }
    m_jobs->start(QStringLiteral("watch-digest-sent"),
                  [this, e, day, path = m_options.listPath](Job& job) {
                      const WatchFileEdit edit = EditWatchFile(path, [&e, &day](WatchList& list) {
                          for (Channel& c : list.channels)
                              if (c.name == e.channel) {
                                  c.digestSent = std::max(c.digestSent, day);
                                  return QString();
                              }
                          // No channel of that name matched, so this message is returned instead
                          // of an empty string.
                          return QStringLiteral("没有名为 %1 的通知渠道").arg(e.channel);
                      });
                      // The day goes into m_sent whatever the outcome, so a failed write does not
                      // make this run build the same digest again.
                      job.deliver([this, e, day, edit] {
                          if (edit.outcome == WatchFileEdit::Outcome::Written)
                              m_runner->setList(edit.list);
                          else if (edit.outcome == WatchFileEdit::Outcome::Failed)
                              Q_EMIT failed(QStringLiteral("每日摘要的发送日期无法写入监控列表：") +
                                            edit.message);
                          // Refused: the channel is gone; the delivery says so.
                          m_sent.insert(e.channel, std::max(day, m_sent.value(e.channel)));
                          release(e);
                      });
                  });
}

void DigestRun::release(const OutboxEntry& e) {
    // The entry stays in the outbox after sending, so its id is remembered to keep check() from
    // finishing it again.
    m_released.insert(e.message.id);
    m_busy.remove(e.channel);
    m_hooks.send(e);
}

} // namespace ts
