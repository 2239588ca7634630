#pragma once

#include "melcoralib/tracks/Track.h"
#include "melcoralib/tracks/TrackResult.h"

#include <cstdint>
#include <span>
#include <vector>

namespace melcoralib::tracks {

// The navigator's track file, ".qtk" (docs/tracks-format.md): a header with
// the magic "QTRK", the version and the name, the segments with their
// points, and the CRC-32 of everything before it, all little-endian. Any thread.

inline constexpr uint8_t kQtkMagic[4] = {'Q', 'T', 'R', 'K'};
inline constexpr uint16_t kQtkVersion = 1;
// Point flags: which optional values follow the position.
inline constexpr uint8_t kQtkHasElevation = 0x01;
inline constexpr uint8_t kQtkHasTime = 0x02;

// The file's bytes; empty when the track breaks a rule of ValidateTrack,
// whose answer then says why.
std::vector<uint8_t> EncodeQtk(const Track& track, TrackResult* result = nullptr);

// Reads a whole file's bytes. Anything but a complete, undamaged file of a
// known version, whose track keeps every rule of ValidateTrack, is refused,
// and `track` is then left as it was.
TrackResult DecodeQtk(std::span<const uint8_t> bytes, Track& track);

} // namespace melcoralib::tracks
