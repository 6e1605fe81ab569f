#pragma once
// What the watch-list tests share: a channel made of its name, kind, address and secret.

#include "watches/watch.h"

namespace watchtest {

inline ts::Channel chan(const QString& name, ts::ChannelKind kind, const QString& url = {},
                        const QString& secret = {}) {
    ts::Channel c;
    c.name = name;
    c.kind = kind;
    c.url = url;
    c.secret = secret;
    return c;
}

} // namespace watchtest
