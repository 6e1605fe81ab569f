#include "demo/demomarket.h"

namespace ts {

DemoMarket::DemoMarket() = default;

bool DemoMarket::start() {
    // Routes are installed before serving starts; they need the market's own address.
    if (!m_server.bind())
        return false;
    const QString base = m_server.baseUrl();
    InstallDemoCatalogue(m_server.server(), base);
    InstallDemoTradePages(m_server.server(), base);
    InstallDemoRankings(m_server.server(), base);
    InstallDemo5173(m_server.server(), base);
    InstallDemoMaker(m_server.server(), base);
    InstallDemoWebhook(m_server.server(), base);
    // The webhook inbox is the market's only receiver of request bodies.
    m_server.server().set_payload_max_length(size_t(kDemoWebhookMaxBody));
    return m_server.start();
}

} // namespace ts
