#pragma once

#include "support/TempDir.h"

#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>

namespace quendelserver {
class UpdateServer;
}

namespace clitest {

// The demo packages built into a catalogue and served on a free loopback
// port for as long as the object lives. Package files are small (tens of KB).
class DemoSite
{
public:
    DemoSite();
    ~DemoSite();
    DemoSite(const DemoSite&) = delete;
    DemoSite& operator=(const DemoSite&) = delete;

    bool Ok() const { return m_port > 0; }
    // "http://127.0.0.1:PORT/".
    std::string Url() const;
    // The served folder: "updates.xml", per-language catalogues and "files/".
    std::string Site() const { return m_dir / "site"; }
    // Replaces `from` by `to` in every catalogue of the site, as if the server
    // offered something else from now on.
    void EditCatalogues(const std::string& from, const std::string& to) const;
    void EditCatalogues(const std::regex& pattern, const std::string& replacement) const;

private:
    void _Rewrite(const std::function<std::string(std::string)>& edit) const;

    testsupport::TempDir m_dir;
    std::unique_ptr<quendelserver::UpdateServer> m_server;
    std::thread m_thread;
    int m_port = -1;
};

// A port on loopback where nothing listens (bound once, then released).
int UnusedPort();

} // namespace clitest
