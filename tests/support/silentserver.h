#pragma once
// A history server that takes connections and never answers: a listening socket on 127.0.0.1
// that nobody accepts from. location() is a PostgreSQL address with a one-second connect
// time-out; attempts() counts the connections asked for (those waiting to be accepted).

#include <QString>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tstest {

class SilentServer {
public:
    SilentServer() {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_socket < 0)
            return;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_socket, 16) != 0 ||
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ::close(m_socket);
            m_socket = -1;
            return;
        }
        m_location = QStringLiteral("postgresql://nobody@127.0.0.1:%1/tallyscope"
                                    "?connect_timeout=1&sslmode=disable")
                         .arg(ntohs(address.sin_port));
    }
    ~SilentServer() {
        if (m_socket >= 0)
            ::close(m_socket);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    bool isListening() const { return m_socket >= 0; }
    QString location() const { return m_location; }

    // Accepts (and closes) what waits: the connections asked for since the last call.
    int attempts() {
        ::fcntl(m_socket, F_SETFL, O_NONBLOCK);
        int n = 0;
        for (int c; (c = ::accept(m_socket, nullptr, nullptr)) >= 0; ++n)
            ::close(c);
        return n;
    }

private:
    int m_socket = -1;
    QString m_location;
};

} // namespace tstest
