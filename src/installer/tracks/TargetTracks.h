#pragma once

#include "installer/targets/TargetFolder.h"
#include "melcoralib/tracks/Track.h"
#include "melcoralib/tracks/TrackFiles.h"
#include "melcoralib/tracks/TrackResult.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace wizard {

class UserInterfaceServices;

// A track on a target: its file in the tracks folder, and the name and
// number of points its file holds.
struct TargetTrack
{
    std::string file;
    std::string name;
    size_t points = 0;

    bool operator==(const TargetTrack&) const = default;
};

// The tracks of a target folder, ordered by name, and the ".qtk" files
// there that could not be read.
struct TrackListing
{
    std::vector<TargetTrack> tracks;
    std::vector<std::string> unreadable;

    // The listed tracks called `name`.
    std::vector<TargetTrack> Named(const std::string& name) const;
};

// The navigator's recorded tracks: the ".qtk" files in the folder "traces\"
// of the navigation application's folder on a memory card or on the
// connected device. A track is known by the name in its file; it is stored
// under a file name that every card takes (TrackFileStem), made unique in
// the folder. Files pass through a PC work folder, where every operation
// removes its copies again. Works on the target as it was when the object
// was made. Failures are logged once, on the MelcoraWizard channel or, for
// the track files themselves, on the Tracks channel.
//
// Threads: one at a time, the user-interface thread (the tracks page) or
// the command line's main thread; copies block it and report through the
// progress callbacks.
class TargetTracks
{
public:
    using Progress = TargetFolder::Progress;
    using Track = melcoralib::tracks::Track;
    using TrackFormat = melcoralib::tracks::TrackFormat;
    using TrackResult = melcoralib::tracks::TrackResult;
    // Before each file of a listing: its position (from 1) and the number of files.
    using ItemProgress = std::function<void(size_t position, size_t total)>;
    // What becomes of a track whose name a track on the target already has.
    enum class SameName
    {
        Replace,  // the new track takes the old one's place
        KeepBoth, // the new track is added under a free name: "Name (2)", "Name (3)" ...
        Skip,     // the new track is left out
    };
    // Asked for each such track: its name and the free name it would get.
    using SameNameChoice = std::function<SameName(const std::string& name, const std::string& freeName)>;

    // `workFolder` is a folder on the PC (made when missing).
    TargetTracks(const CurrentTarget& target, std::string workFolder);

    // The tracks folder with a trailing separator: '\' on the device, '/' on a card.
    static std::string FolderOf(const CurrentTarget& target);
    // The work folder of the installer's windows: "traces/" in the wizard directory.
    static std::string LocalFolder(const std::string& wizardDirectory);

    bool IsDevice() const { return m_folder.IsDevice(); }
    // See TargetFolder::Connect.
    bool Connect(UserInterfaceServices& ui);

    // Reads every ".qtk" file of the folder (letter case of the extension
    // ignored); none when the folder is missing.
    TrackListing List(const ItemProgress& item = {}, const Progress& copy = {});
    // The track of a file of the folder.
    TrackResult Read(const std::string& file, Track& track, const Progress& copy = {});
    // Writes `track` onto the target: over the file of the listed track with
    // the same name, else under a new file name. The listing then holds it,
    // as `stored` does when given.
    TrackResult Store(const Track& track, TrackListing& listing, const Progress& copy = {},
                      TargetTrack* stored = nullptr);
    // Stores the tracks of a ".qtk" or ".gpx" file (each GPX track one track
    // file); `added` gets those stored. A track whose name is already on the
    // target goes as `choose` says (its names go to `skipped` when left
    // out); without a choice it is left out. A file that cannot be read
    // stores nothing; a failed copy stops at that track.
    TrackResult AddFile(const std::string& path, TrackListing& listing, std::vector<TargetTrack>& added,
                        const SameNameChoice& choose, const Progress& copy = {},
                        std::vector<std::string>* skipped = nullptr);
    // A name for a track that no listed track has: `name`, else "name (2)", "name (3)" ...
    static std::string FreeName(const std::string& name, const TrackListing& listing);
    // Deletes a track's file; the listing no longer holds it.
    bool Remove(const TargetTrack& track, TrackListing& listing);
    // Writes a track of the target to a PC file in `format`.
    TrackResult Export(const TargetTrack& track, const std::string& destination, TrackFormat format,
                       const Progress& copy = {});

private:
    // A file name for a new track, unique in the folder.
    std::string _NewFileName(const std::string& name) const;

    TargetFolder m_folder;
    std::string m_workFolder;
};

// The file names under which exporting all of `tracks` into one folder
// writes them, in their order: each name's card-safe stem with the format's
// extension, a number added where two tracks would share a file.
std::vector<std::string> ExportFileNames(const std::vector<TargetTrack>& tracks,
                                         melcoralib::tracks::TrackFormat format);

} // namespace wizard
