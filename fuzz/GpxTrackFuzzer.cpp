// A GPX file whose tracks a user adds to the navigator: read as the tracks
// page and quendel-cli read it, then written as GPX again.
#include "FuzzSupport.h"
#include "melcoralib/tracks/GpxTrackReader.h"
#include "melcoralib/tracks/TrackDocuments.h"
#include "melcoralib/tracks/TrackRules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace melcoralib::tracks;
    fuzzsupport::BeginRun();
    GpxTrackReader reader;
    if (!reader.ReadText(fuzzsupport::AsText(data, size)))
        return 0;
    const std::vector<Track> tracks = reader.Tracks();
    fuzzsupport::Check(!tracks.empty(), "a document read holds a track");
    for (const Track& track : tracks) {
        fuzzsupport::Check(track.name.empty() || IsValidTrackName(track.name),
                           "a track's name is valid or empty");
        Track named = track;
        named.name = "x";
        fuzzsupport::Check(ValidateTrack(named).Ok(), "every segment holds points that keep the rules");
        // What we write, we read back unchanged.
        GpxTrackReader again;
        fuzzsupport::Check(again.ReadText(GpxDocument(track)).Ok()
                               && again.Tracks() == std::vector<Track>{track},
                           "a track written as GPX reads back unchanged");
    }
    return 0;
}
