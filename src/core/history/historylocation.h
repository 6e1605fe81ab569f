#pragma once
// Where the market history lives, read from the text given to --history: a file path (an
// SQLite file, as always) or a PostgreSQL address
//   postgresql://[USER[:PASSWORD]@][HOST][:PORT]/DB[?host=SOCKETDIR&port=N&user=U&...]
// (also postgres://). HOST may be a Unix socket directory, percent-encoded ("%2Frun%2Fpg") or
// given as ?host=/run/pg. Without a password libpq looks in PGPASSWORD and ~/.pgpass itself.
//
// The password never leaves this struct through display() or any message built here.

#include <QString>
#include <optional>

namespace ts {

enum class HistoryEngine { Sqlite, Postgres };

struct HistoryLocation {
    HistoryEngine engine = HistoryEngine::Sqlite;
    QString path;  // SQLite: the file
    QString host;  // PostgreSQL: a name, an address or a socket directory; empty: libpq's default
    int port = -1; // -1: libpq's default
    QString database;       // never empty for PostgreSQL
    QString user;           // empty: libpq's default (the login name, PGUSER)
    QString password;       // empty: libpq finds it (PGPASSWORD, ~/.pgpass) or none is needed
    QString sslMode;        // ?sslmode=, passed on as it is
    int connectTimeout = 0; // ?connect_timeout= in seconds; 0: our default

    bool isPostgres() const { return engine == HistoryEngine::Postgres; }
    // What messages and listings show: the file, or the address without the password.
    QString display() const;
    // "sqlite" or "postgresql".
    QString engineName() const;
};

// True when the text names a server (postgresql:// or postgres://, in any case).
bool IsHistoryServerAddress(const QString& text);

// Reads a --history text. A server address that cannot be read gives nullopt and a message
// in *error naming the address without its password.
std::optional<HistoryLocation> ParseHistoryLocation(const QString& text, QString* error = nullptr);

// The text with the password of a server address taken out; other text as it is. For
// messages about a text that ParseHistoryLocation refused.
QString HistoryAddressWithoutPassword(const QString& text);

} // namespace ts
