/*
 * Builds the demo packages into a catalogue in a temporary folder and serves it from an
 * UpdateServer on a loopback port the system picks, with Run on its own thread until destruction.
 * The port is bound first because the catalogue's base URL contains it. If binding, writing
 * content or building fails, the constructor returns early, m_port stays -1 and Ok() is false.
 * Both EditCatalogues overloads go through _Rewrite, which rewrites each *.xml file the site
 * folder lists.
 */
#include "cli/DemoSite.h"

#include "libs/common/file/FileSystem.h"
#include "quendel_server/CatalogueBuilder.h"
#include "quendel_server/DemoContent.h"
#include "quendel_server/UpdateServer.h"
#include "support/http/LocalHttpServer.h"

namespace clitest {

DemoSite::DemoSite() : m_server(std::make_unique<quendelserver::UpdateServer>(m_dir / "site"))
{
    const int port = m_server->Bind("127.0.0.1", 0);
    if (port <= 0)
        return;
    quendelserver::CatalogueBuilder builder;
    if (!quendelserver::WriteDemoContent(QND_DEMO_PACKAGES_DIR, m_dir / "packages")
        || !builder.Load(m_dir / "packages")
        || !builder.Write(m_dir / "site", "http://127.0.0.1:" + std::to_string(port) + "/"))
        return;
    m_thread = std::thread([this] { m_server->Run(); });
    m_port = port;
}

DemoSite::~DemoSite()
{
    m_server->Stop();
    if (m_thread.joinable())
        m_thread.join();
}

std::string DemoSite::Url() const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + "/";
}

void DemoSite::EditCatalogues(const std::string& from, const std::string& to) const
{
    _Rewrite([&](std::string text) {
        // The search resumes after the inserted text, so a `to` that contains `from` is not
        // replaced again: from "a", to "ab" on "aa" gives "abab".
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        return text;
    });
}

void DemoSite::EditCatalogues(const std::regex& pattern, const std::string& replacement) const
{
    _Rewrite([&](const std::string& text) { return std::regex_replace(text, pattern, replacement); });
}

void DemoSite::_Rewrite(const std::function<std::string(std::string)>& edit) const
{
    common::file::DirectoryList catalogues(Site(), "*.xml");
    while (catalogues.Next())
        testsupport::WriteFile(catalogues.FullPath(), edit(testsupport::ReadFile(catalogues.FullPath())));
}

int UnusedPort()
{
    // The probe's listener is stopped and its socket closed when it goes,
    // so a connection there is refused at once.
    testsupport::LocalHttpServer probe;
    return probe.Port();
}

} // namespace clitest
