/*
 * Reads and writes the navigator's track files in a target's tracks folder through a TargetFolder,
 * keeping a TrackListing in step with that folder. Every transfer goes through one fixed file in
 * the PC work folder: incoming.qtk for reads and outgoing.qtk for writes. That file is deleted on
 * each path out. List builds the listing; Store, AddFile and Remove change the folder and then the
 * listing passed to them.
 */
#include "installer/tracks/TargetTracks.h"

#include "installer/app/WizardLog.h"
#include "libs/common/file/FileSystem.h"
#include "melcoralib/tracks/TrackFileName.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace wizard {

using common::debug::LogError;
using melcoralib::tracks::FormatOfPath;
using melcoralib::tracks::TrackError;

namespace {

constexpr const char* kTracksFolder = "traces";
constexpr const char* kTrackExtension = ".qtk";
// The work folder's copies of a file coming from the target and of one going there.
constexpr const char* kIncoming = "incoming.qtk";
constexpr const char* kOutgoing = "outgoing.qtk";

// Card file systems match names without regard to case.
std::string Folded(std::string_view name)
{
    std::string folded(name);
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    std::transform(folded.begin(), folded.end(), folded.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return folded;
}

void Sort(std::vector<TargetTrack>& tracks)
{
    std::sort(tracks.begin(), tracks.end(), [](const TargetTrack& a, const TargetTrack& b) {
        // Name first, then file, so tracks sharing a name still keep one fixed order.
        return std::tie(a.name, a.file) < std::tie(b.name, b.file);
    });
}

// `stem` + extension, or with " (2)", " (3)" ... until `taken` does not hold it.
std::string UniqueName(const std::string& stem, const std::string& extension,
                       const std::set<std::string>& taken)
{
    std::string name = stem + extension;
    // Candidates are compared folded, as `taken` holds folded names: with "run.qtk" taken, stem
    // "Run" gives "Run (2).qtk".
    for (int n = 2; taken.count(Folded(name)); ++n)
        name = stem + " (" + std::to_string(n) + ")" + extension;
    return name;
}

} // namespace

std::vector<TargetTrack> TrackListing::Named(const std::string& name) const
{
    std::vector<TargetTrack> named;
    std::copy_if(tracks.begin(), tracks.end(), std::back_inserter(named),
                 [&](const TargetTrack& track) { return track.name == name; });
    return named;
}

TargetTracks::TargetTracks(const CurrentTarget& target, std::string workFolder)
    : m_folder(target, kTracksFolder), m_workFolder(std::move(workFolder))
{
    if (!m_workFolder.empty() && m_workFolder.back() != '/')
        m_workFolder += '/';
}

std::string TargetTracks::FolderOf(const CurrentTarget& target)
{
    return TargetFolder::FolderOf(target, kTracksFolder);
}

std::string TargetTracks::LocalFolder(const std::string& wizardDirectory)
{
    std::string folder = wizardDirectory;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder + kTracksFolder + "/";
}

bool TargetTracks::Connect(UserInterfaceServices& ui)
{
    return m_folder.Connect(ui);
}

TrackListing TargetTracks::List(const ItemProgress& item, const Progress& copy)
{
    std::vector<std::string> files = m_folder.List();
    std::erase_if(files, [](const std::string& file) {
        return melcoralib::tracks::FormatOfPath(file) != melcoralib::tracks::TrackFormat::Qtk;
    });
    // Files are read in sorted file order, which the item callback reports, while the finished
    // listing is sorted by track name.
    std::sort(files.begin(), files.end());
    TrackListing listing;
    for (size_t i = 0; i < files.size(); ++i) {
        if (item)
            item(i + 1, files.size());
        Track track;
        if (Read(files[i], track, copy))
            listing.tracks.push_back({files[i], track.name, track.PointCount()});
        else
            listing.unreadable.push_back(files[i]);
    }
    Sort(listing.tracks);
    return listing;
}

TargetTracks::TrackResult TargetTracks::Read(const std::string& file, Track& track, const Progress& copy)
{
    // Every read uses the same incoming.qtk, so each read overwrites the previous read's copy; the
    // copy is deleted whether or not it could be read.
    const std::string local = m_workFolder + kIncoming;
    if (!common::file::CreateDirectories(m_workFolder) || !m_folder.CopyOut(file, local, copy)) {
        QND_LOG(MelcoraWizard, LogError, "Cannot copy the track file '%s' from the target",
                m_folder.Folder() + file);
        common::file::DeleteFile(local);
        return TrackResult::Fail(TrackError::CannotOpen, "cannot copy it from the target");
    }
    const TrackResult result = melcoralib::tracks::ReadQtkFile(local, track);
    common::file::DeleteFile(local);
    return result;
}

std::string TargetTracks::_NewFileName(const std::string& name) const
{
    std::set<std::string> taken;
    // The folder is listed anew instead of using a TrackListing, so unreadable files and files of
    // other formats also count as taken.
    for (const std::string& file : m_folder.List())
        taken.insert(Folded(file));
    return UniqueName(melcoralib::tracks::TrackFileStem(name), kTrackExtension, taken);
}

TargetTracks::TrackResult TargetTracks::Store(const Track& track, TrackListing& listing, const Progress& copy,
                                              TargetTrack* stored)
{
    const std::string local = m_workFolder + kOutgoing;
    if (!common::file::CreateDirectories(m_workFolder))
        return TrackResult::Fail(TrackError::CannotWrite, "no work folder " + m_workFolder);
    // The track is written locally first, so a track that cannot be written never touches the
    // target.
    TrackResult result = melcoralib::tracks::WriteTrackFile(local, track, TrackFormat::Qtk);
    if (!result)
        return result;
    const auto same = std::find_if(listing.tracks.begin(), listing.tracks.end(),
                                   [&](const TargetTrack& listed) { return listed.name == track.name; });
    // A listed track with the same name gives up its file to be overwritten, which is how
    // SameName::Replace takes effect. Otherwise a new name, unique in the folder, is chosen.
    const std::string file = same != listing.tracks.end() ? same->file : _NewFileName(track.name);
    if (!m_folder.Replace(local, file, copy)) {
        QND_LOG(MelcoraWizard, LogError, "Cannot write the track '%s' to '%s'", track.name,
                m_folder.Folder() + file);
        result = TrackResult::Fail(TrackError::CannotWrite, "cannot copy it to the target");
    }
    // The outgoing copy is deleted on success and on a failed copy alike; the listing changes only
    // after a successful copy.
    common::file::DeleteFile(local);
    if (!result)
        return result;
    const TargetTrack written{file, track.name, track.PointCount()};
    if (same != listing.tracks.end())
        *same = written;
    else
        listing.tracks.push_back(written);
    Sort(listing.tracks);
    if (stored)
        *stored = written;
    return result;
}

std::string TargetTracks::FreeName(const std::string& name, const TrackListing& listing)
{
    std::string candidate = name;
    // Names are checked against the listing only, with letter case counting: with "Run" and "Run
    // (2)" listed, "Run" gives "Run (3)".
    for (int n = 2; !listing.Named(candidate).empty(); ++n)
        candidate = name + " (" + std::to_string(n) + ")";
    return candidate;
}

TargetTracks::TrackResult TargetTracks::AddFile(const std::string& path, TrackListing& listing,
                                                std::vector<TargetTrack>& added, const SameNameChoice& choose,
                                                const Progress& copy, std::vector<std::string>* skipped)
{
    std::vector<Track> tracks;
    TrackResult result = melcoralib::tracks::ReadTrackFile(path, tracks);
    // The loop ends at the first failed result. A file that cannot be read stores nothing, and a
    // failed Store leaves the later tracks out and is returned. Each Store updates the listing, so
    // a later track of the same file sees the tracks stored before it.
    for (size_t i = 0; result && i < tracks.size(); ++i) {
        Track& track = tracks[i];
        if (!listing.Named(track.name).empty()) {
            const std::string freeName = FreeName(track.name, listing);
            const SameName choice = choose ? choose(track.name, freeName) : SameName::Skip;
            if (choice == SameName::Skip) {
                if (skipped)
                    skipped->push_back(track.name);
                continue;
            }
            if (choice == SameName::KeepBoth)
                track.name = freeName;
        }
        TargetTrack stored;
        result = Store(track, listing, copy, &stored);
        if (result)
            added.push_back(stored);
    }
    return result;
}

bool TargetTracks::Remove(const TargetTrack& track, TrackListing& listing)
{
    if (!m_folder.Delete(track.file)) {
        QND_LOG(MelcoraWizard, LogError, "Cannot delete the track file '%s'", m_folder.Folder() + track.file);
        return false;
    }
    // std::erase removes every entry equal in file, name and points; when the delete failed above,
    // the listing was left as it was.
    std::erase(listing.tracks, track);
    return true;
}

TargetTracks::TrackResult TargetTracks::Export(const TargetTrack& track, const std::string& destination,
                                               TrackFormat format, const Progress& copy)
{
    Track read;
    // The track is read through the work folder and written anew in `format`, never copied as is.
    const TrackResult result = Read(track.file, read, copy);
    if (!result)
        return result;
    return melcoralib::tracks::WriteTrackFile(destination, read, format);
}

std::vector<std::string> ExportFileNames(const std::vector<TargetTrack>& tracks,
                                         melcoralib::tracks::TrackFormat format)
{
    std::set<std::string> taken;
    std::vector<std::string> names;
    for (const TargetTrack& track : tracks) {
        names.push_back(UniqueName(melcoralib::tracks::TrackFileStem(track.name),
                                   melcoralib::tracks::ExtensionOf(format), taken));
        // Names are made unique only among the exported names, folded like card names, so the
        // second of two tracks whose stems differ only in case gets " (2)". Files already in the
        // destination are not considered.
        taken.insert(Folded(names.back()));
    }
    return names;
}

} // namespace wizard
