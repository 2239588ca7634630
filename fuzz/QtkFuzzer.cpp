// A .qtk track file found on a card or a device, possibly damaged: read as
// the tracks page and quendel-cli read it.
#include "FuzzSupport.h"
#include "melcoralib/tracks/QtkFormat.h"
#include "melcoralib/tracks/TrackRules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace melcoralib::tracks;
    fuzzsupport::BeginRun();
    const Track untouched{"untouched", {TrackSegment{{TrackPoint{1, 2, std::nullopt, std::nullopt}}}}};
    Track track = untouched;
    if (!DecodeQtk(std::span(data, size), track)) {
        fuzzsupport::Check(track == untouched, "a refused file leaves the track as it was");
        return 0;
    }
    fuzzsupport::Check(ValidateTrack(track).Ok(), "an accepted file holds a track that keeps every rule");
    // Every value has one place and one form, so the writer gives the same bytes back.
    const std::vector<uint8_t> written = EncodeQtk(track);
    fuzzsupport::Check(written.size() == size && std::equal(written.begin(), written.end(), data),
                       "an accepted file is written back byte for byte");
    return 0;
}
