#pragma once
// What the runner tests share: a watch list of one webhook channel named "hook" and the given
// watches, and one poll asked for by hand, waited for with a deadline.

#include "waitfor.h"
#include "watches/watchfile.h"
#include "watches/watchrunner.h"

#include <QSignalSpy>
#include <QString>
#include <QVector>

namespace tstest {

inline ts::WatchList HookList(const QString& hookUrl, const QVector<ts::Watch>& watches) {
    ts::WatchList l;
    ts::Channel c;
    c.name = QStringLiteral("hook");
    c.kind = ts::ChannelKind::Webhook;
    c.url = hookUrl;
    l.channels << c;
    l.watches = watches;
    return l;
}

// The event of the poll of `watch` asked for now; an empty one when none came in time.
// `polled` spies on WatchRunner::polled.
inline ts::WatchPollEvent PollOnce(ts::WatchRunner& runner, QSignalSpy& polled,
                                   const QString& watch) {
    const auto before = polled.size();
    runner.pollNow(watch);
    if (!waitFor([&] { return polled.size() > before; }))
        return {};
    return polled.constLast().at(0).value<ts::WatchPollEvent>();
}

} // namespace tstest
