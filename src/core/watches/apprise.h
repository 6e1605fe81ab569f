#pragma once
// The apprise channel: every other service (Telegram, ntfy, Gotify, Pushover, Discord, ...)
// through the `apprise` program, run as a child process on the delivery's worker.
//
// The channel's URLs hold the services' tokens, so they never go on the command line (any user's
// `ps` shows it): they are written to a temporary file of mode 0600, removed afterwards, and the
// program runs as `apprise -t TITLE -b TEXT -c FILE -v`. Success is its exit code 0 alone; on
// failure the last lines of what it printed (its log goes to stdout) are the reason, with the
// channel's secrets masked by the delivery. A program that has not ended within the time limit is
// killed; a missing program is a failed delivery, never a crash. Nothing is retried: apprise may
// have reached some of the services before it failed.

#include "watches/alertmessage.h"

#include <QString>
#include <QStringList>
#include <atomic>

namespace ts {

inline constexpr int kAppriseTimeoutMs = 60 * 1000;

struct AppriseOutcome {
    DeliveryOutcome outcome;
    bool cancelled = false; // the cancel flag was raised: the program was killed, nothing to say
};

// Runs `program` (a name looked up on PATH, or a path) once with `urls` in the configuration
// file. Blocks; for a worker thread.
AppriseOutcome RunApprise(const QString& program, const QStringList& urls, const QString& title,
                          const QString& text, int timeoutMs, const std::atomic_bool* cancel);

// The installed program's version ("1.2.0"); empty with *error set when it is missing or does not
// answer `--version`.
QString AppriseVersion(const QString& program, QString* error);

// The parts of an apprise URL that may be secret, longest first: the URL itself, what follows the
// scheme, the password, the path's segments and the query's values (of 4 characters or more).
QStringList AppriseUrlSecrets(const QString& url);

} // namespace ts
