/*
 * Runs the favourites commands. Listing loads the folder on the main thread and prints each
 * category. Importing hands the collection to ImportOwner, which creates it on a thread of its own
 * and reaches it only through Call, a posted closure the main thread waits for. For each file,
 * Import records the category names, starts the import, polls the changed notifier to update
 * progress and pass on an interruption, and then compares the names to find the categories added.
 * Start must succeed before Import, Call or Collection are used.
 */
#include "quendel_cli/FavoritesCommands.h"

#include "libs/common/eventloop/AsyncCall.h"
#include "libs/common/eventloop/Event.h"
#include "libs/common/file/FileSystem.h"
#include "libs/common/file/Path.h"
#include "libs/common/thread/Thread.h"
#include "melcoralib/favorites/FavCat.h"
#include "melcoralib/favorites/Favorites.h"
#include "platform/Paths.h"
#include "platform/WaitHandle.h"
#include "quendel_cli/CliContext.h"
#include "quendel_cli/CliLog.h"
#include "quendel_cli/CliOptions.h"
#include "quendel_cli/ExitCodes.h"
#include "quendel_cli/Interruption.h"
#include "quendel_cli/ProgressLine.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>

namespace quendelcli {

using common::debug::LogError;
using melcoralib::favorites::FavCat;
using melcoralib::favorites::Favorites;
using melcoralib::favorites::ImportReport;

namespace {

// Longest wait for one call on the owner thread: 60 s; progress is redrawn every 200 ms while the
// import runs.
constexpr uint32_t kCallWaitMs = 60000;
constexpr uint32_t kProgressPollMs = 200;

std::set<std::string> CategoryNames(const Favorites& favorites)
{
    std::set<std::string> names;
    for (const auto& category : favorites.Categories())
        names.insert(category->Name());
    return names;
}

void PrintCategory(FavCat& category)
{
    std::printf("%s\t%d\n", category.Name().c_str(), category.GetCount(""));
}

// An unlisted reason prints an empty text.
const char* SkipText(melcoralib::favorites::SkipReason reason)
{
    using melcoralib::favorites::SkipReason;
    switch (reason) {
    case SkipReason::NoPosition:
        return "no latitude or longitude";
    case SkipReason::NotANumber:
        return "the latitude or longitude is not a number";
    case SkipReason::OutOfRange:
        return "the position lies beyond 90 degrees latitude or 180 degrees longitude";
    case SkipReason::NoName:
        return "no name";
    case SkipReason::ShortLine:
        return "fewer than eight fields";
    case SkipReason::NotStored:
        return "could not be stored";
    }
    return "";
}

// "N imported, M skipped" and the first reasons; a comma-separated file
// learns the layout it should have.
void PrintReport(const std::string& file, const ImportReport& report)
{
    // report.first lists only some skips; the rest are counted, so 12 skipped with 5 listed prints
    // "... and 7 more".
    std::printf("%s: %d imported, %d skipped\n", file.c_str(), report.imported, report.skipped);
    for (const ImportReport::Skipped& skipped : report.first)
        std::printf("  %s %d: %s\n", report.waypoints ? "waypoint" : "line", skipped.number,
                    SkipText(skipped.reason));
    if (report.skipped > static_cast<int>(report.first.size()))
        std::printf("  ... and %d more\n", report.skipped - static_cast<int>(report.first.size()));
    if (report.commaSeparated)
        std::printf(
            "  The file seems to be separated by commas. A favourites file has a header line, then one "
            "favourite a line with eight fields separated by a tab or \";\": name, address, phone, "
            "e-mail, web, longitude (the sixth field), latitude (the seventh) and comments.\n");
    std::fflush(stdout);
}

// Relative paths are joined to the current directory with "/", so "a.gpx" is handed to the import
// as "<current directory>/a.gpx".
std::string AbsolutePath(const std::string& path)
{
    if (common::file::IsAbsolutePath(path))
        return path;
    return platform::CurrentDirectory() + "/" + path;
}

// The collection runs on a thread of its own, whose loop delivers the
// import's events; the command waits on the main thread.
// Threads: every operation on the main thread; the collection lives and is
// used only on the owner thread, through Call.
class ImportOwner
{
public:
    ImportOwner() = default;
    ImportOwner(const ImportOwner&) = delete;
    ImportOwner& operator=(const ImportOwner&) = delete;
    // The collection is destroyed through Call on the owner thread it lives on, which needs that
    // thread still running, so the thread is stopped only afterwards.
    ~ImportOwner()
    {
        if (m_favorites)
            Call([this] { m_favorites.reset(); });
        if (m_thread.IsCreated())
            m_thread.HardStop();
    }

    bool Start(common::setting::ISetting& settings, const std::string& folder)
    {
        // False when the thread cannot be made or the call creating the collection does not finish
        // within the wait.
        if (!m_thread.CreateThread())
            return false;
        // The collection is created and loaded on the owner thread, and its change notifier is
        // tied to m_changed, which Import waits on.
        return Call([&] {
            m_favorites = std::make_unique<Favorites>(&settings, folder, &m_thread);
            m_favorites->Load();
            common::eventloop::Connect(m_favorites->ChangedNotifier(),
                                       [this](common::eventloop::Event&) { m_changed.Set(); });
        });
    }

    // Runs `call` on the owner's thread and waits for it.
    bool Call(const std::function<void()>& call)
    {
        // Shared so the closure keeps the handle alive even if this call stops waiting first.
        auto done = std::make_shared<platform::WaitHandle>(true);
        if (!common::eventloop::PostAsyncCall(m_thread, [&call, done] {
                call();
                done->Set();
            }))
            return false;
        // False when posting fails or the call does not finish within 60 s.
        return done->Wait(kCallWaitMs);
    }

    // Imports one file; the names of the categories it added. An
    // interruption cancels the import: the job builds each category in a
    // temporary folder and hands over only whole ones.
    std::set<std::string> Import(const std::string& file, ProgressLine& progress,
                                 const Interruption& interruption)
    {
        std::set<std::string> before;
        bool started = false;
        // Reset before the import starts, so that a notification left from an earlier file does
        // not end the wait at once.
        m_changed.Reset();
        Call([&] {
            before = CategoryNames(*m_favorites);
            started = m_favorites->_StartImport({file});
        });
        // A failed start returns no categories, which RunFavoritesImport treats as a failed file.
        if (!started)
            return {};
        const std::string name = common::file::PathFileName(file);
        bool cancelled = false;
        // Each 200 ms timeout without a change notification redraws the progress; the import is
        // cancelled at most once, and the loop still waits for the notification that ends it.
        while (!m_changed.Wait(kProgressPollMs)) {
            if (!cancelled && interruption.Requested()) {
                Call([this] { m_favorites->CancelImport(); });
                cancelled = true;
            }
            int64_t done = 0;
            int64_t total = 0;
            Call([&] {
                done = m_favorites->OverallDone();
                total = m_favorites->OverallTotal();
            });
            // Negative counts are raised to zero before the unsigned conversion.
            progress.Update("Importing " + name, static_cast<uint64_t>(std::max<int64_t>(done, 0)),
                            static_cast<uint64_t>(std::max<int64_t>(total, 0)));
        }
        progress.Finish();
        std::set<std::string> added;
        // Added categories are the names present now but absent before; the comparison runs on the
        // owner thread like every access to the collection.
        Call([&] {
            for (const std::string& after : CategoryNames(*m_favorites))
                if (!before.count(after))
                    added.insert(after);
        });
        return added;
    }

    // Valid only after Start succeeded, and to be used only inside Call.
    Favorites& Collection() { return *m_favorites; }

private:
    common::thread::Thread m_thread;
    std::unique_ptr<Favorites> m_favorites;
    platform::WaitHandle m_changed{true};
};

} // namespace

int RunFavoritesList(CliContext& context)
{
    const std::string& folder = context.options.arguments[0];
    if (!common::file::DirectoryExists(folder)) {
        QND_LOG(QuendelCli, LogError, "Favourites folder '%s' not found", folder);
        return kExitFailure;
    }
    // No thread is given here: the list needs no import events.
    Favorites favorites(&context.settings, folder);
    favorites.Load();
    for (const auto& category : favorites.Categories())
        PrintCategory(*category);
    // Home and work come last, and only when they exist.
    for (FavCat* special : {favorites.Home(), favorites.Work()})
        if (special)
            PrintCategory(*special);
    return kExitOk;
}

int RunFavoritesImport(CliContext& context)
{
    const std::string& folder = context.options.arguments[0];
    ImportOwner owner;
    if (!owner.Start(context.settings, folder)) {
        QND_LOG(QuendelCli, LogError, "Cannot open favourites folder '%s'", folder);
        return kExitFailure;
    }
    int result = kExitOk;
    // Files start at the second argument; an interruption stops the loop before the next file
    // begins.
    for (size_t i = 1; i < context.options.arguments.size() && !context.interruption.Requested(); ++i) {
        const std::string& file = context.options.arguments[i];
        // A missing file marks the run failed, but the remaining files are still tried.
        if (!common::file::FileExists(file)) {
            QND_LOG(QuendelCli, LogError, "'%s' not found", file);
            result = kExitFailure;
            continue;
        }
        const std::set<std::string> added =
            owner.Import(AbsolutePath(file), context.progress, context.interruption);
        std::vector<std::pair<std::string, ImportReport>> reports;
        // The reports are read on the owner thread and printed under the file name as given on the
        // command line.
        owner.Call([&] { reports = owner.Collection().ImportReports(); });
        for (const auto& [path, report] : reports)
            PrintReport(file, report);
        // A file that added nothing counts as failed only when no interruption came.
        if (added.empty() && !context.interruption.Requested()) {
            QND_LOG(QuendelCli, LogError, "'%s' gave no favourites; no category made", file);
            result = kExitFailure;
            continue;
        }
        for (const std::string& name : added) {
            int count = 0;
            // The count stays 0 if the category cannot be found again.
            owner.Call([&] {
                if (FavCat* category = owner.Collection().FindCategory(name))
                    count = category->GetCount("");
            });
            std::printf("%s -> %s\t%d\n", file.c_str(), name.c_str(), count);
            std::fflush(stdout);
        }
    }
    // An interrupted run exits with the cancelled code even when an earlier file failed.
    if (context.interruption.Requested()) {
        QND_LOG(QuendelCli, LogError, "The import was cancelled; the categories listed were imported whole");
        return kExitCancelled;
    }
    return result;
}

} // namespace quendelcli
