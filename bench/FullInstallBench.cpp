// A whole install of a package with one 1 GiB file as the install page runs
// it for a memory card, through the same install session and card factory:
// open the session on a card folder, synchronise with the update server
// (quendel-server on loopback, in its own process), prepare (download into
// the working folder and MD5 check), process (copy onto the card), and write
// the package database back to the card. Against `curl -o`, `md5sum` and `cp`
// one after another on the same file from the same server, alternating; and
// the resident memory while ours runs. Both sides end with `sync`, so that
// what either wrote is on the disk when its time stops: ours computes the
// download's MD5 while it arrives, where the reference reads the file again.

#include "Bench.h"
#include "Processes.h"
#include "installer/app/UserInterfaceServices.h"
#include "installer/install/InstallSession.h"
#include "libs/common/setting/Ini.h"
#include "libs/common/setting/Settings.h"
#include "platform/Paths.h"
#include "updaterlib/GroupModel.h"
#include "updaterlib/LocalizationConfig.h"
#include "updaterlib/PackageModel.h"
#include "updaterlib/UpdaterService.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace updaterlib;

constexpr auto kPatience = std::chrono::minutes(10);
constexpr const char* kFileName = "big.bin";
constexpr const char* kFolder = "maps";

// A card asks nothing of the user; anything asked all the same is declined.
class NoQuestions : public wizard::UserInterfaceServices
{
public:
    int ShowMessage(const wizard::MessageRequest& request) override
    {
        std::fprintf(stderr, "full-install: unexpected question %s\n", request.textKey.c_str());
        return wizard::kResultCancel;
    }
    std::vector<std::string> ChooseOpenFiles(const wizard::FileChoice&) override { return {}; }
    std::string ChooseSaveFile(const wizard::FileChoice&) override { return {}; }
    std::string ChooseFolder() override { return {}; }
    void SetBusy(bool) override {}
};

class English : public LocalizationConfig
{
public:
    std::string_view GetLanguageCode() const override { return "1033"; }
    const char* GetLanguageName() const override { return "english"; }
    void GetDataDirectory(std::string&) const override {}
};

// The first package of the first group, as the install page's grid finds it.
int FirstPackageId(UpdaterService& service)
{
    const auto groups = service.CreateGroupModel(-1, UpdaterService::kVariantInstall);
    if (groups->GetRowCount() == 0)
        return -1;
    const auto packages = service.CreatePackageModel(groups->GetIntValue(0, GroupModel::kGroupId),
                                                     UpdaterService::kVariantInstall);
    return packages->GetRowCount() > 0 ? packages->GetIntValue(0, PackageModel::kId) : -1;
}

// One install into `folder` (a working folder and a card folder below it,
// or `cardFolder` when given, its copies read back unless `verify` is
// false); its wall time in seconds, or a negative value when any step failed.
double InstallWithSession(const std::string& folder, const std::string& serverUrl, long long bytes,
                          const std::string& cardFolder = {}, bool verify = true)
{
    const std::string working = folder + "/wizard/";
    const std::string card = cardFolder.empty() ? folder + "/card" : cardFolder;
    std::filesystem::create_directories(working);
    std::filesystem::create_directories(card);
    common::setting::Settings settings(working, working, working, working, [&](common::setting::Ini& ini) {
        ini.SetValue("Updater", "PackagesUrl", serverUrl);
    });
    NoQuestions ui;
    English language;
    wizard::InstallSessionOptions options;
    options.device = false;
    options.installPath = card;
    options.localDataRoot = working;
    options.verifyAfterCopy = verify;

    const double start = bench::Seconds();
    wizard::InstallSession session(&settings, &language, ui, nullptr, options);
    if (session.Open() != wizard::InstallSession::OpenResult::Opened) {
        std::fprintf(stderr, "full-install: the session did not open\n");
        return -1;
    }
    const wizard::SessionTaskResult synced = session.RunSynchronize(kPatience);
    if (synced.code != updaterlib::UpdaterResult::Ok) {
        std::fprintf(stderr, "full-install: synchronisation ended with %d\n",
                     updaterlib::ValueOf(synced.code));
        return -1;
    }
    const int id = FirstPackageId(*session.Service());
    if (id < 0) {
        std::fprintf(stderr, "full-install: the catalogue offers no package\n");
        return -1;
    }
    const wizard::SessionRunOutcome outcome = session.RunSelection({{id, PackageOrder::Install}}, kPatience);
    if (!outcome.Succeeded()) {
        std::fprintf(stderr, "full-install: the run ended with kind %d code %d, database %s\n",
                     updaterlib::ValueOf(outcome.run.kind), updaterlib::ValueOf(outcome.run.code),
                     outcome.databaseWritten ? "written" : "not written");
        return -1;
    }
    bench::Settle();
    const double elapsed = bench::Seconds() - start;

    std::error_code ec;
    const std::string installed = card + "/" + kFolder + "/" + kFileName;
    if (std::filesystem::file_size(installed, ec) != static_cast<uintmax_t>(bytes)
        || !std::filesystem::exists(card + "/packages", ec)) {
        std::fprintf(stderr, "full-install: %s or the database is not on the card\n", installed.c_str());
        return -1;
    }
    return elapsed;
}

void WriteCatalogue(const std::string& path, const std::string& serverUrl, long long bytes,
                    const std::string& digest)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<updates version=\"2\">\n<packages>\n"
        << "<package name=\"bigmap\" version=\"1\" type=\"map\">\n<size>" << bytes
        << "</size>\n<display-name xml:lang=\"en\">Big map</display-name>\n<in-group>maps</in-group>\n"
        << "<file><path dstdir=\"" << kFolder << "\">" << kFileName << "</path><checksum>" << digest
        << "</checksum><url>" << serverUrl << "files/" << kFileName << "</url></file>\n"
        << "</package>\n</packages>\n<groups>\n<group name=\"maps\" "
           "type=\"map\"></group>\n</groups>\n</updates>\n";
}

std::vector<bench::Figure> FullInstall(const bench::Options& options)
{
    const long long bytes = options.Size(1LL << 30);
    const std::string label = "full install of a " + bench::SizeText(bytes) + " package";
    const std::string site = options.workDir + "/install-site";
    std::error_code ec;
    std::filesystem::create_directories(site + "/files", ec);
    const std::string source =
        bench::EnsureDataFile(options, "install-site/files/" + std::string(kFileName), bytes);
    const std::string digest = bench::Md5Sum(source); // also brings the file into the page cache
    // The server wants a catalogue before it starts; the real one names its port.
    WriteCatalogue(site + "/updates.xml", "http://127.0.0.1/", bytes, digest);
    bench::ServerProcess server(site);
    if (digest.empty() || server.Url().empty()) {
        std::fprintf(stderr, "full-install: no digest or no server (%s)\n", server.Url().c_str());
        return {};
    }
    WriteCatalogue(site + "/updates.xml", server.Url(), bytes, digest);

    const std::string runFolder = options.workDir + "/install-run";
    const std::string fileUrl = server.Url() + "files/" + kFileName;
    const std::string reference = "mkdir -p '" + runFolder + "/card/" + kFolder + "' && curl -s -o '"
                                  + runFolder + "/" + kFileName + "' '" + fileUrl + "' && md5sum '"
                                  + runFolder + "/" + kFileName + "' > /dev/null && cp '" + runFolder + "/"
                                  + kFileName + "' '" + runFolder + "/card/" + kFolder + "/" + kFileName
                                  + "' && sync";
    std::vector<double> ours;
    std::vector<double> theirs;
    long long peak = 0;
    for (int run = 0; run < options.runs; ++run) {
        std::filesystem::remove_all(runFolder, ec);
        bench::Settle();
        bench::ResidentSampler sampler;
        ours.push_back(InstallWithSession(runFolder, server.Url(), bytes));
        peak = std::max(peak, sampler.Stop());
        std::filesystem::remove_all(runFolder, ec);
        bench::Settle();
        theirs.push_back(bench::TimeCommand(reference));
        if (ours.back() < 0 || theirs.back() < 0) {
            std::fprintf(stderr, "full-install: a run failed (ours %g s, reference %g s)\n", ours.back(),
                         theirs.back());
            return {};
        }
    }
    std::filesystem::remove_all(runFolder, ec);
    const double ourTime = bench::Median(ours);
    const double theirTime = bench::Median(theirs);
    return {
        {label + ", on the disk (time)", ourTime, "s", "curl -o + md5sum + cp + sync", theirTime,
         theirTime / ourTime, "≥ 1.3"},
        {label + ": peak resident memory", static_cast<double>(peak) / (1024.0 * 1024.0), "MiB", "", 0, 0,
         "< 64"},
    };
}

QND_BENCHMARK("full-install", FullInstall);

// A small exFAT memory card as the navigators have: an image file on a loop
// device, mounted with exfat-fuse, as long as the object lives. Root only.
class ExfatCard
{
public:
    ExfatCard(const std::string& folder, long long bytes)
        : m_image(folder + "/exfat.img"), m_mount(folder + "/exfat")
    {
        std::error_code ec;
        std::filesystem::create_directories(m_mount, ec);
        const std::string make = "truncate -s " + std::to_string(bytes) + " '" + m_image + "' && mkfs.exfat '"
                                 + m_image + "' > /dev/null && losetup --find --show '" + m_image + "'";
        if (FILE* pipe = popen(make.c_str(), "r")) {
            char line[256] = {};
            if (std::fgets(line, sizeof line, pipe))
                m_loop.assign(line, std::strcspn(line, "\n"));
            pclose(pipe);
        }
        m_mounted =
            !m_loop.empty()
            && std::system(("mount.exfat-fuse '" + m_loop + "' '" + m_mount + "' 2>/dev/null").c_str()) == 0;
    }
    ~ExfatCard()
    {
        // Nothing more can be done about a card that will not go.
        if (m_mounted
            && std::system(("umount '" + m_mount + "' || umount -l '" + m_mount + "'").c_str()) != 0)
            std::fprintf(stderr, "exfat-install: %s stays mounted\n", m_mount.c_str());
        if (!m_loop.empty() && std::system(("losetup -d '" + m_loop + "'").c_str()) != 0)
            std::fprintf(stderr, "exfat-install: %s stays attached\n", m_loop.c_str());
        std::remove(m_image.c_str());
    }
    ExfatCard(const ExfatCard&) = delete;
    ExfatCard& operator=(const ExfatCard&) = delete;

    bool Mounted() const { return m_mounted; }
    const std::string& Path() const { return m_mount; }

private:
    std::string m_image;
    std::string m_mount;
    std::string m_loop;
    bool m_mounted = false;
};

// The same install onto an exFAT card through FUSE, where every copy is read
// back from the card and compared (the default), against curl, md5sum, cp
// onto the card and sync.
std::vector<bench::Figure> ExfatInstall(const bench::Options& options)
{
    const long long bytes = options.Size(1LL << 30) / 4;
    const std::string label = "install of a " + bench::SizeText(bytes) + " package onto exFAT (FUSE)";
    const std::string site = options.workDir + "/exfat-site";
    std::error_code ec;
    std::filesystem::create_directories(site + "/files", ec);
    const std::string source =
        bench::EnsureDataFile(options, "exfat-site/files/" + std::string(kFileName), bytes);
    const std::string digest = bench::Md5Sum(source);
    WriteCatalogue(site + "/updates.xml", "http://127.0.0.1/", bytes, digest);
    bench::ServerProcess server(site);
    if (digest.empty() || server.Url().empty()) {
        std::fprintf(stderr, "exfat-install: no digest or no server\n");
        return {};
    }
    WriteCatalogue(site + "/updates.xml", server.Url(), bytes, digest);
    ExfatCard card(options.workDir, bytes * 2 + (64LL << 20));
    if (!card.Mounted()) {
        std::fprintf(stderr, "exfat-install: no exFAT card (needs root, exfatprogs and exfat-fuse)\n");
        return {};
    }

    const std::string runFolder = options.workDir + "/exfat-run";
    const std::string onCard = card.Path() + "/" + kFolder;
    const std::string reference = "mkdir -p '" + runFolder + "' '" + onCard + "' && curl -s -o '" + runFolder
                                  + "/" + kFileName + "' '" + server.Url() + "files/" + kFileName
                                  + "' && md5sum '" + runFolder + "/" + kFileName + "' > /dev/null && cp '"
                                  + runFolder + "/" + kFileName + "' '" + onCard + "/" + kFileName
                                  + "' && sync";
    std::vector<double> ours;
    std::vector<double> unverified;
    std::vector<double> theirs;
    auto emptyCard = [&] {
        std::filesystem::remove_all(runFolder, ec);
        for (const auto& entry : std::filesystem::directory_iterator(card.Path(), ec))
            std::filesystem::remove_all(entry.path(), ec);
        bench::Settle();
    };
    for (int run = 0; run < options.runs; ++run) {
        emptyCard();
        unverified.push_back(InstallWithSession(runFolder, server.Url(), bytes, card.Path(), false));
        emptyCard();
        ours.push_back(InstallWithSession(runFolder, server.Url(), bytes, card.Path()));
        emptyCard();
        theirs.push_back(bench::TimeCommand(reference));
        if (ours.back() < 0 || unverified.back() < 0 || theirs.back() < 0) {
            std::fprintf(stderr, "exfat-install: a run failed (ours %g s and %g s, reference %g s)\n",
                         ours.back(), unverified.back(), theirs.back());
            return {};
        }
    }
    std::filesystem::remove_all(runFolder, ec);
    const double ourTime = bench::Median(ours);
    const double uncheckedTime = bench::Median(unverified);
    const double theirTime = bench::Median(theirs);
    return {
        {label + ", verified (time)", ourTime, "s", "curl -o + md5sum + cp + sync", theirTime,
         theirTime / ourTime, "≥ 0.6"},
        {label + ", --no-verify (time)", uncheckedTime, "s", "curl -o + md5sum + cp + sync", theirTime,
         theirTime / uncheckedTime, "≥ 1.0"},
    };
}

QND_BENCHMARK("exfat-install", ExfatInstall);

} // namespace
