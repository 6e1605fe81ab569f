#pragma once
// The event stream of `watches run --json`: one JSON object per line.

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

namespace watchtest {

inline QList<QJsonObject> Events(const QByteArray& out) {
    QList<QJsonObject> events;
    for (const QByteArray& line : out.split('\n'))
        if (!line.trimmed().isEmpty())
            events << QJsonDocument::fromJson(line).object();
    return events;
}

} // namespace watchtest
