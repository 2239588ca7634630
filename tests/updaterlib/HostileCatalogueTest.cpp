#include "libs/common/file/FileSystem.h"
#include "platform/Ticks.h"
#include "support/CaptureSink.h"
#include "support/engine/ServiceTestSupport.h"
#include "support/engine/TransactionFixture.h"
#include "updaterlib/GroupModel.h"
#include "updaterlib/PackageParser.h"
#include "updaterlib/UpdaterEvents.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace updatertest;
using Done = ServiceEventLog::Done;
using updaterlib::PackageOrder;
using updaterlib::TaskKind;
using updaterlib::UpdaterResult;

// Catalogues an update server should never send: each is refused, or handled
// without writing outside the data root and without holding it all in memory.
class HostileCatalogueTest : public TransactionFixture
{
protected:
    void Serve(const std::string& catalogue) { site.server.AddFixed("/", 200, catalogue, "text/xml"); }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& row : Query(rig->DatabasePath(), "SELECT name FROM qnd_packages ORDER BY name"))
            names.push_back(row[0]);
        return names;
    }
    // Every file below the test's folder, as a path relative to it.
    std::vector<std::string> FilesBelowTheTestFolder() const
    {
        std::vector<std::string> files;
        std::error_code error;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(rig->dir.Path(), error))
            if (entry.is_regular_file())
                files.push_back(std::filesystem::relative(entry.path(), rig->dir.Path()).string());
        std::sort(files.begin(), files.end());
        return files;
    }
};

// A package whose file would land outside its folder is refused whole and
// logged once; the rest of the catalogue is merged and installs as usual.
TEST_F(HostileCatalogueTest, FilesThatLeaveTheirFolderAreRefused)
{
    testsupport::CaptureSink sink("PackageParser");
    const std::string outside = rig->dir / "outside.bin";
    struct Hostile
    {
        const char* name;
        std::string path;
        std::string targetDir;
    };
    const Hostile hostile[] = {
        {"parent", "../outside.bin", ""},
        {"deeper-parent", "maps/../../outside.bin", ""},
        {"backslash-parent", "..\\outside.bin", ""},
        {"parent-folder", "outside.bin", ".."},
        {"parent-in-folder", "outside.bin", "maps/../.."},
        {"absolute", outside, ""},
        {"absolute-folder", "outside.bin", rig->dir.Path()},
        {"drive", "C:\\outside.bin", ""},
        {"drive-relative", "C:outside.bin", ""},
        {"drive-folder", "outside.bin", "c:/"},
        // The package database itself, or a journal that would roll it back.
        {"database", "packages", ""},
        {"database-case", "Packages", "."},
        {"database-journal", "packages-journal", ""},
        {"database-dotted", "./packages", "./"},
        {"package-dat", "PACKAGE.DAT", ""},
        // No file name: the file would be written as its folder.
        {"no-path", "", "maps"},
        {"dot", ".", "maps"},
        {"folder-only", "extra/", ""},
        {"backslash-folder-only", "extra\\", "maps"},
    };
    std::vector<CataloguePackageText> packages;
    for (const Hostile& package : hostile) {
        CataloguePackageText text = CataloguePackage(package.name, "1", "map", {"maps"}, 7);
        text.files.push_back({"inside.map", Md5Text("streets"), site.server.Url("/good.map"), "maps"});
        text.files.push_back(
            {package.path, Md5Text("escaped"), site.server.Url("/bad.bin"), package.targetDir});
        packages.push_back(text);
    }
    CataloguePackageText good = CataloguePackage("good", "1", "map", {"maps"}, 7);
    good.files.push_back({"good.map", Md5Text("streets"), site.server.Url("/good.map"), "maps"});
    // A file of the database's name in a folder of its own is no danger.
    good.files.push_back({"packages", Md5Text("streets"), site.server.Url("/good.map"), "maps"});
    packages.push_back(good);
    site.server.AddFixed("/good.map", 200, "streets", "application/octet-stream");
    site.server.AddFixed("/bad.bin", 200, "escaped", "application/octet-stream");
    Serve(CatalogueXml(packages, {{"maps", ""}}));

    EXPECT_EQ(Synchronize(), (Done{TaskKind::Synchronization, UpdaterResult::Ok, "", 0}));
    EXPECT_EQ(Names(), std::vector<std::string>{"good"});
    const auto messages = sink.Messages("PackageParser");
    ASSERT_EQ(messages.size(), std::size(hostile));
    for (size_t i = 0; i < std::size(hostile); ++i)
        EXPECT_EQ(messages[i].rfind(std::string("Refused package '") + hostile[i].name + "'", 0), 0u)
            << messages[i];

    ASSERT_EQ(Prepare({{Id("good", "1"), PackageOrder::Install}}),
              (Done{TaskKind::Preparation, UpdaterResult::Ok, "", 0}));
    ASSERT_EQ(Process(), (Done{TaskKind::Processing, UpdaterResult::Ok, "", 0}));
    EXPECT_EQ(FilesBelowTheTestFolder(),
              (std::vector<std::string>{"data/downloads/maps/good.map", "data/downloads/maps/packages",
                                        "data/packages", "data/updates/updates.xml"}));
    EXPECT_EQ(Record("good", "1"), "4/1");
    EXPECT_TRUE(site.server.RequestsFor("/bad.bin").empty());
}

// The largest size a catalogue can give is 4 GiB less one byte; a package
// that big does not fit and nothing of it is downloaded.
TEST_F(HostileCatalogueTest, HugeSizesAreBoundedAndDoNotFit)
{
    std::vector<CataloguePackageText> packages;
    for (const char* name : {"huge", "huger"}) {
        CataloguePackageText package = CataloguePackage(name, "1", "map", {"maps"}, 0);
        package.files.push_back({"x.map", Md5Text("x"), site.server.Url("/x.map"), name});
        packages.push_back(package);
    }
    std::string catalogue = CatalogueXml(packages, {{"maps", ""}});
    for (size_t at; (at = catalogue.find("<size>0</size>")) != std::string::npos;)
        catalogue.replace(at, 14, "<size>99999999999999999999999999</size>");
    Serve(catalogue);
    ASSERT_EQ(Synchronize(), (Done{TaskKind::Synchronization, UpdaterResult::Ok, "", 0}));
    EXPECT_EQ(Query(rig->DatabasePath(), "SELECT DISTINCT size FROM qnd_packages"), (Rows{{"4294967295"}}));

    rig->service->SetFreeSpaceQuery([](std::string_view) { return int64_t(4) << 30; });
    EXPECT_EQ(Prepare({{Id("huge", "1"), PackageOrder::Install}, {Id("huger", "1"), PackageOrder::Install}}),
              (Done{TaskKind::Preparation, UpdaterResult::NoSpace, "not enough free space", 0}));
    EXPECT_TRUE(site.FileRequests().empty());
    EXPECT_TRUE(site.server.RequestsFor("/x.map").empty());
}

// Groups nested deeper than the limit are refused with the packages in them;
// the merge then takes moments, not minutes. Groups whose parents form
// cycles are merged, and the tree the user interface reads still ends.
TEST_F(HostileCatalogueTest, DeepAndCyclicGroups)
{
    testsupport::CaptureSink sink("PackageParser");
    constexpr int kDepth = 2000;
    constexpr int kLimit = updaterlib::PackageParser::kMaxGroupDepth;
    std::vector<std::pair<std::string, std::string>> groups;
    for (int level = 0; level < kDepth; ++level)
        groups.emplace_back("g" + std::to_string(level), level ? "g" + std::to_string(level - 1) : "");
    // a and b are each other's parent; c is its own.
    groups.emplace_back("a", "b");
    groups.emplace_back("b", "a");
    groups.emplace_back("c", "c");
    const std::string deepest = "g" + std::to_string(kDepth - 1);
    const std::string lowest = "g" + std::to_string(kLimit - 1);
    const std::string tooLow = "g" + std::to_string(kLimit);
    Serve(CatalogueXml({CataloguePackage("deep", "1", "map", {deepest}, 1),
                        CataloguePackage("edge", "1", "map", {lowest}, 1),
                        CataloguePackage("over", "1", "map", {"a", tooLow}, 1),
                        CataloguePackage("cyclic", "1", "map", {"a", "c"}, 1)},
                       groups));

    const uint32_t start = platform::TickCount();
    EXPECT_EQ(Synchronize(), (Done{TaskKind::Synchronization, UpdaterResult::Ok, "", 0}));
    std::printf("merge of %d nested groups: %u ms\n", kDepth,
                platform::TickDiff(platform::TickCount(), start));
    EXPECT_EQ(Names(), (std::vector<std::string>{"cyclic", "edge"}));
    EXPECT_EQ(sink.Messages("PackageParser"),
              (std::vector<std::string>{
                  "Refused " + std::to_string(kDepth - kLimit) + " groups nested deeper than 32 levels.",
                  "Refused package 'deep' version '1': group '" + deepest + "' is nested too deeply.",
                  "Refused package 'over' version '1': group '" + tooLow + "' is nested too deeply."}));
    EXPECT_EQ(Query(rig->DatabasePath(), "SELECT count(*) FROM qnd_groups WHERE name LIKE 'g%'"),
              (Rows{{std::to_string(kLimit)}}));
    EXPECT_EQ(rig->service->CreateGroupModel(-1, updaterlib::UpdaterService::kVariantInstall)->GetRowCount(),
              1);
}

// A billion-laughs entity bomb, 100 MB of junk, and 100 MB of text in one
// element fail the parse (ParseFailed) without the memory they ask for; the
// database keeps what it had.
TEST_F(HostileCatalogueTest, EntityBombAndJunkFailTheParse)
{
    testsupport::CaptureSink sink("PackageParser");
    // Above the catalogues' size, so that the parse meets them.
    rig->settings.SetString("Updater", "MaxCatalogueBytes", std::to_string(256 << 20));
    CataloguePackageText kept = CataloguePackage("kept", "1", "map", {"maps"}, 1);
    Serve(CatalogueXml({kept}, {{"maps", ""}}));
    ASSERT_EQ(Synchronize(), (Done{TaskKind::Synchronization, UpdaterResult::Ok, "", 0}));

    std::string bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE updates [\n<!ENTITY l0 \"lol\">\n";
    for (int level = 1; level < 10; ++level)
        bomb += "<!ENTITY l" + std::to_string(level) + " \"" + [&] {
            std::string refs;
            for (int i = 0; i < 10; ++i)
                refs += "&l" + std::to_string(level - 1) + ";";
            return refs;
        }() + "\">\n";
    bomb += "]>\n<updates><packages><package name=\"bomb\" version=\"1\" type=\"map\"><description>&l9;"
            "</description><in-group>maps</in-group></package></packages>"
            "<groups><group name=\"maps\"/></groups></updates>\n";

    std::string junk(100u << 20, '\0');
    std::mt19937 random(13);
    for (char& byte : junk)
        byte = static_cast<char>(random());

    const std::string endless = "<?xml version=\"1.0\"?>\n<updates><packages><package name=\"endless\" "
                                "version=\"1\" type=\"map\"><description>"
                                + std::string(100u << 20, 'a')
                                + "</description></package></packages></updates>\n";

    for (const auto& [name, catalogue] :
         {std::pair<const char*, const std::string&>{"entity bomb", bomb},
          std::pair<const char*, const std::string&>{"junk", junk},
          std::pair<const char*, const std::string&>{"endless text", endless}}) {
        SCOPED_TRACE(name);
        sink.Clear();
        Serve(catalogue);
        EXPECT_EQ(Synchronize(), (Done{TaskKind::Synchronization, UpdaterResult::ParseFailed, "", 0}));
        if (std::string(name) == "endless text") {
            EXPECT_EQ(sink.Messages("PackageParser"),
                      std::vector<std::string>{
                          "Refused catalogue: element 'description' holds more than 1048576 bytes of text."});
        }
        EXPECT_EQ(Names(), std::vector<std::string>{"kept"});
    }
}

// A catalogue of very many groups is merged like a small one: the groups
// without packages go, the one with its package stays.
TEST_F(HostileCatalogueTest, ManyGroups)
{
    std::vector<std::pair<std::string, std::string>> groups;
    for (int i = 0; i < 20000; ++i)
        groups.emplace_back("w" + std::to_string(i), i % 2 ? "w" + std::to_string(i - 1) : "");
    Serve(CatalogueXml({CataloguePackage("wide", "1", "map", {"w1"}, 1)}, groups));
    const uint32_t start = platform::TickCount();
    EXPECT_EQ(Synchronize(), (Done{TaskKind::Synchronization, UpdaterResult::Ok, "", 0}));
    std::printf("merge of %zu groups: %u ms\n", groups.size(),
                platform::TickDiff(platform::TickCount(), start));
    EXPECT_EQ(Query(rig->DatabasePath(), "SELECT name FROM qnd_groups ORDER BY name"),
              (Rows{{"w0"}, {"w1"}}));
    EXPECT_EQ(Names(), std::vector<std::string>{"wide"});
}

// A catalogue over the size limit (MaxCatalogueBytes) is refused while it
// arrives: an endless answer ends soon after the limit instead of never,
// nothing of it stays in the update cache, and the database keeps what it
// had. A catalogue of exactly the limit is merged as usual.
TEST_F(HostileCatalogueTest, CataloguesOverTheSizeLimitAreStoppedAndNotKept)
{
    testsupport::CaptureSink sink("SynchronizationService");
    const std::string catalogue =
        CatalogueXml({CataloguePackage("kept", "1", "map", {"maps"}, 1)}, {{"maps", ""}});
    rig->settings.SetString("Updater", "MaxCatalogueBytes", std::to_string(catalogue.size()));
    Serve(catalogue);
    ASSERT_EQ(Synchronize(), (Done{TaskKind::Synchronization, UpdaterResult::Ok, "", 0}));

    testsupport::LocalHttpServer::Body endless;
    endless.size = uint64_t(1) << 40;
    site.server.AddBody("/", endless);
    EXPECT_EQ(Synchronize(),
              (Done{TaskKind::Synchronization, updaterlib::UpdaterResult::CatalogueTooLarge, "", 0}));
    EXPECT_LT(site.server.BodyBytesSent("/"), uint64_t(64) << 20);
    EXPECT_FALSE(std::filesystem::exists(rig->DataRoot() + "/updates/updates.xml"));
    EXPECT_EQ(Names(), std::vector<std::string>{"kept"});
    EXPECT_EQ(sink.Messages("SynchronizationService"),
              std::vector<std::string>{"Refused catalogue: it is larger than "
                                       + std::to_string(catalogue.size())
                                       + " bytes (MaxCatalogueBytes in section Updater)."});
}

// A stop while the catalogue is parsed or merged is heard there, not once
// the merge has run to its end: the synchronisation ends cancelled and the
// database keeps what it had. The next one merges the catalogue.
TEST_F(HostileCatalogueTest, AStopDuringTheParseOrTheMergeIsHeard)
{
    Serve(CatalogueXml({CataloguePackage("kept", "1", "map", {"maps"}, 1)}, {{"maps", ""}}));
    ASSERT_EQ(Synchronize(), (Done{TaskKind::Synchronization, UpdaterResult::Ok, "", 0}));
    std::vector<CataloguePackageText> many;
    for (int i = 0; i < 500; ++i)
        many.push_back(CataloguePackage("map" + std::to_string(i), "1", "map", {"maps"}, 1));
    Serve(CatalogueXml(many, {{"maps", ""}}));

    for (const std::string step : {"parsing packages info", "merging database info"}) {
        SCOPED_TRACE(step);
        rig->log->OnProgress([&](const ServiceEventLog::Progress& progress) {
            if (progress.text == step)
                rig->service->Cancel();
        });
        EXPECT_EQ(Synchronize(),
                  (Done{TaskKind::Synchronization, updaterlib::UpdaterResult::Cancelled, "", 0}));
        EXPECT_EQ(Names(), std::vector<std::string>{"kept"});
    }
    rig->log->OnProgress({});
    EXPECT_EQ(Synchronize(), (Done{TaskKind::Synchronization, UpdaterResult::Ok, "", 0}));
    EXPECT_EQ(Names().size(), many.size());
}

} // namespace
