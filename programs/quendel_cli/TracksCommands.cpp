/*
 * Carries out the tracks subcommands on the chosen target. RunTracks picks the target; then one
 * TracksCommand connects through TargetTracks and reads the track listing once, and list, add,
 * remove and export all work from that listing. Transfers report to the context's progress line,
 * which each transfer finishes before its result line is printed. Each subcommand tries every
 * argument and returns failure when any argument failed.
 */
#include "quendel_cli/TracksCommands.h"

#include "installer/targets/CurrentTarget.h"
#include "installer/tracks/TargetTracks.h"
#include "libs/common/file/FileSystem.h"
#include "libs/common/file/Path.h"
#include "melcoralib/tracks/TrackFiles.h"
#include "quendel_cli/CliContext.h"
#include "quendel_cli/CliLog.h"
#include "quendel_cli/CliOptions.h"
#include "quendel_cli/CliTarget.h"
#include "quendel_cli/ConsoleUi.h"
#include "quendel_cli/ExitCodes.h"
#include "quendel_cli/ProgressLine.h"

#include <cstdio>

namespace quendelcli {

using common::debug::LogError;
using melcoralib::tracks::TrackFormat;
using wizard::TargetTrack;
using wizard::TargetTracks;
using wizard::TrackListing;

namespace {

// One command's work: the target's tracks, listed once.
class TracksCommand
{
public:
    // The tracks object works on the target chosen before RunTracks built this command, with a
    // "traces/" folder under the working folder.
    explicit TracksCommand(CliContext& context)
        : m_context(context), m_tracks(wizard::GetCurrentTarget(), context.workDir + "traces/")
    {}

    bool Open()
    {
        // Connect must succeed before anything is listed; when it fails, no listing is read and
        // the command fails.
        if (!m_tracks.Connect(m_context.ui)) {
            QND_LOG(QuendelCli, LogError, "The device does not answer");
            return false;
        }
        m_listing = m_tracks.List();
        return true;
    }

    int List()
    {
        for (const TargetTrack& track : m_listing.tracks)
            std::printf("%s\t%zu\n", track.name.c_str(), track.points);
        // Tracks are printed even when some files were unreadable; those files then make the
        // command fail after the list.
        return ReportUnreadable("not listed") ? kExitOk : kExitFailure;
    }

    int Add()
    {
        int result = kExitOk;
        // A track already on the target is replaced only when asked to.
        const auto choose = [this](const std::string&, const std::string&) {
            // The names passed in are ignored, so one answer, taken from --replace, holds for
            // every clash.
            return m_context.options.replace ? TargetTracks::SameName::Replace : TargetTracks::SameName::Skip;
        };
        // Index 0 is the subcommand word itself, so the files start at index 1.
        for (size_t i = 1; i < Arguments().size(); ++i) {
            const std::string& file = Arguments()[i];
            std::vector<TargetTrack> added;
            std::vector<std::string> kept;
            const auto stored =
                m_tracks.AddFile(file, m_listing, added, choose,
                                 Progress("Adding " + common::file::PathFileName(file)), &kept);
            // The line is finished before any result is printed, so the printed lines don't mix
            // with the progress text.
            m_context.progress.Finish();
            for (const TargetTrack& track : added)
                std::printf("%s -> %s\t%zu\n", file.c_str(), track.name.c_str(), track.points);
            std::fflush(stdout);
            // Names that clashed and were skipped each make the command fail, even though other
            // tracks of the same file may have been stored.
            for (const std::string& name : kept) {
                QND_LOG(QuendelCli, LogError,
                        "A track called '%s' is already on the target; it was left as it is (--replace "
                        "replaces it)",
                        name);
                result = kExitFailure;
            }
            // The store result converts to false on failure and describes its error in terms of
            // the given file.
            if (!stored) {
                QND_LOG(QuendelCli, LogError, "%s", stored.Describe(file));
                result = kExitFailure;
            }
        }
        return result;
    }

    int Remove()
    {
        int result = kExitOk;
        for (size_t i = 1; i < Arguments().size(); ++i) {
            const std::string& name = Arguments()[i];
            // Named gives every track with that name, so duplicates are all removed; a name with
            // no track is an error, but the remaining names are still tried.
            const std::vector<TargetTrack> named = m_listing.Named(name);
            if (named.empty()) {
                QND_LOG(QuendelCli, LogError, "No track called '%s' on the target", name);
                result = kExitFailure;
            }
            for (const TargetTrack& track : named) {
                if (m_tracks.Remove(track, m_listing)) {
                    std::printf("Removed %s\n", name.c_str());
                } else {
                    QND_LOG(QuendelCli, LogError, "The track '%s' could not be removed", name);
                    result = kExitFailure;
                }
            }
        }
        return result;
    }

    int ExportOne()
    {
        const std::string& name = Arguments()[1];
        const std::string& file = Arguments()[2];
        // The extension alone decides the format; an unknown extension stops the command before
        // anything is read from the target.
        const TrackFormat format = melcoralib::tracks::FormatOfPath(file);
        if (format == TrackFormat::Unknown) {
            QND_LOG(QuendelCli, LogError, "'%s': the extension chooses the format, .gpx, .kml or .qtk", file);
            return kExitFailure;
        }
        const std::vector<TargetTrack> named = m_listing.Named(name);
        if (named.empty()) {
            QND_LOG(QuendelCli, LogError, "No track called '%s' on the target", name);
            return kExitFailure;
        }
        // With several tracks of the same name, only the first one is exported.
        return Export(named.front(), file, format) ? kExitOk : kExitFailure;
    }

    int ExportAll()
    {
        const std::string folder = Arguments()[1];
        // Any --format other than "kml", including none at all, gives GPX.
        const TrackFormat format = m_context.options.format == "kml" ? TrackFormat::Kml : TrackFormat::Gpx;
        if (!common::file::CreateDirectories(folder)) {
            QND_LOG(QuendelCli, LogError, "Cannot create the folder '%s'", folder);
            return kExitFailure;
        }
        // The loop below pairs files[i] with tracks[i], so the names follow the listing's order,
        // one per track.
        const std::vector<std::string> files = wizard::ExportFileNames(m_listing.tracks, format);
        size_t exported = 0;
        for (size_t i = 0; i < files.size(); ++i)
            if (Export(m_listing.tracks[i], common::file::ComposePath(folder, files[i], ""), format))
                ++exported;
        std::printf("Exported %zu of %zu tracks to %s\n", exported, files.size(), folder.c_str());
        const bool allRead = ReportUnreadable("not exported");
        // Example: with 5 tracks and 4 exported, "Exported 4 of 5" is printed and the command
        // fails; it also fails when every listed track was exported but some file on the target
        // was unreadable.
        return allRead && exported == files.size() ? kExitOk : kExitFailure;
    }

private:
    const std::vector<std::string>& Arguments() const { return m_context.options.arguments; }

    TargetTracks::Progress Progress(const std::string& text)
    {
        // The callback's first argument is ignored; the fixed text is shown with the done and size
        // counts.
        return [this, text](const std::string&, uint64_t done, uint64_t size) {
            m_context.progress.Update(text, done, size);
        };
    }

    bool Export(const TargetTrack& track, const std::string& file, TrackFormat format)
    {
        const auto written = m_tracks.Export(track, file, format, Progress("Reading " + track.name));
        m_context.progress.Finish();
        if (!written) {
            // A CannotWrite error is described with the local file, any other error with the
            // track's file on the target.
            QND_LOG(QuendelCli, LogError, "The track '%s' could not be exported: %s", track.name,
                    written.Describe(
                        written.error == melcoralib::tracks::TrackError::CannotWrite ? file : track.file));
            return false;
        }
        std::printf("%s -> %s\t%zu\n", track.name.c_str(), file.c_str(), track.points);
        std::fflush(stdout);
        return true;
    }

    // Says which track files of the target could not be read; true when there are none.
    bool ReportUnreadable(const char* consequence) const
    {
        for (const std::string& file : m_listing.unreadable)
            QND_LOG(QuendelCli, LogError, "The track file '%s' on the target cannot be read; %s", file,
                    consequence);
        // The unreadable files come from the single listing made in Open, so a later call reports
        // the same files again.
        return m_listing.unreadable.empty();
    }

    CliContext& m_context;
    TargetTracks m_tracks;
    TrackListing m_listing;
};

} // namespace

int RunTracks(CliContext& context)
{
    if (!ChooseTarget(context))
        return kExitFailure;
    TracksCommand command(context);
    if (!command.Open())
        return kExitFailure;
    const std::string& sub = context.options.arguments[0];
    if (sub == "list")
        return command.List();
    if (sub == "add")
        return command.Add();
    if (sub == "remove")
        return command.Remove();
    // Any subcommand other than list, add or remove is treated as export, and --all chooses the
    // folder form.
    return context.options.all ? command.ExportAll() : command.ExportOne();
}

} // namespace quendelcli
