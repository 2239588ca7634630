#pragma once

#include <string>

namespace melcoralib::tracks {

enum class TrackError
{
    None,
    CannotOpen,
    CannotWrite,
    UnknownFormat,
    NotQtk,
    UnsupportedVersion,
    Damaged,
    Malformed,
    NotXml,
    NotGpx,
    BadPoint,
    BadName,
    NoTracks,
    TooLarge,
};

// What a reader or writer of track files answers: success, or the kind of
// fault with a detail that says where (a byte offset, a line of a document).
struct TrackResult
{
    TrackError error = TrackError::None;
    std::string detail;

    static TrackResult Fail(TrackError error, std::string detail = {}) { return {error, std::move(detail)}; }
    bool Ok() const { return error == TrackError::None; }
    explicit operator bool() const { return Ok(); }
    // "'<subject>' <what the fault is>[: <detail>]", for logs and messages;
    // empty for success.
    std::string Describe(const std::string& subject) const;
};

// The fixed text of a kind of fault ("is damaged (wrong checksum)").
const char* TrackErrorText(TrackError error);

} // namespace melcoralib::tracks
