#pragma once
// One e-mail handed to an SMTP server on libcurl, on the same set-up and loop as the page
// requests: STARTTLS required on smtp://, TLS from the start on smtps://, never in the clear;
// a stop ends it within moments. What went wrong comes back sorted, for the caller to word.

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>

namespace ts::webdetail {

struct MailSend {
    QByteArray url;               // smtp://host:port or smtps://host:port
    QByteArray from;              // envelope sender, "<addr>"
    QList<QByteArray> recipients; // envelope recipients, each "<addr>"
    QByteArray user;              // empty: no login
    QByteArray password;
    QByteArray caFile;     // empty: the system's certificates
    QByteArray message;    // the whole message as uploaded, headers included
    int timeoutMs = 15000; // connect and each server answer; the whole send 3 times it
    const std::atomic_bool* cancel = nullptr;
};

struct MailSendResult {
    enum Kind {
        Sent,
        Cancelled,
        SetupFailed,    // no client could be started
        NoStartTls,     // the server offers no STARTTLS: nothing was sent
        LoginDenied,    // user name or password refused
        Unreachable,    // host not found, no connection, or no answer in time
        Untrusted,      // the server's certificate could not be verified
        TlsFailed,      // the encrypted connection failed otherwise
        Refused,        // the server answered replyCode (4xx for now, 5xx for good)
        ConnectionLost, // the connection broke off
        Failed,         // anything else
    };
    Kind kind = SetupFailed;
    int replyCode = 0; // the server's last SMTP reply code; 0 when none came
    QString detail;    // the client's own description of the failure
};

MailSendResult SendMail(const MailSend& mail);

// "<addr>" of "Name <addr>" or of a bare address.
QByteArray EnvelopeAddress(const QString& address);

} // namespace ts::webdetail
