#pragma once
// Connections kept open between requests on one thread.
//
// Normally every page or cookie request opens its own connection and closes it at the end.
// While a KeptConnections lives on a thread, the requests made on that thread leave their
// connection open afterwards and the next request to the same host uses it again (the server
// permitting); the connections are closed when the last KeptConnections of the thread goes.
// A worker that reads many pages of one host holds one for its run. Host names looked up and
// TLS sessions are shared by every thread in any case (the process-wide share handle);
// connections are not, so each worker keeps its own.

namespace ts {

class KeptConnections {
public:
    KeptConnections();
    ~KeptConnections();
    KeptConnections(const KeptConnections&) = delete;
    KeptConnections& operator=(const KeptConnections&) = delete;
};

} // namespace ts
