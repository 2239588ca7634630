/*
 * Reads and writes track files by path, choosing the format from the extension. ReadBytes loads a
 * whole file under a size bound, then DecodeQtk or GpxTrackReader turns the bytes into tracks, and
 * NameTracks names the GPX tracks. Writing validates the track, renders it with EncodeQtk,
 * GpxDocument or KmlDocument, and hands the bytes to WriteBytes, which writes a temporary file
 * first. Reading and writing failures pass through Logged, so each one is logged once where it is
 * returned.
 */
#include "melcoralib/tracks/TrackFiles.h"

#include "libs/common/debug/Log.h"
#include "libs/common/file/File.h"
#include "libs/common/file/FileSystem.h"
#include "libs/common/file/Path.h"
#include "melcoralib/tracks/GpxTrackReader.h"
#include "melcoralib/tracks/QtkFormat.h"
#include "melcoralib/tracks/TrackDocuments.h"
#include "melcoralib/tracks/TrackRules.h"
#include "platform/LastError.h"

#include <algorithm>
#include <cctype>
#include <set>

QND_DEFINE_LOG_CHANNEL(Tracks)

namespace melcoralib::tracks {

using common::debug::LogError;

namespace {

// Far beyond any recorded track; keeps a wrong file from filling the memory.
constexpr int64_t kMaxFileSize = int64_t(1) << 30;
constexpr size_t kReadBlock = 1 << 20;

TrackResult Logged(TrackResult result, const std::string& path)
{
    if (!result)
        QND_LOG(Tracks, LogError, "%s", result.Describe(path));
    return result;
}

TrackResult ReadBytes(const std::string& path, std::string& bytes)
{
    common::file::File file(path);
    file.SetLogErrors(false);
    if (!file.Open(common::file::File::kRead))
        return TrackResult::Fail(TrackError::CannotOpen, "error " + std::to_string(file.LastError()));
    const int64_t size = file.Size();
    // A reported size over the bound is refused before any reading. The loop checks again as bytes
    // arrive, so a file that yields more than its reported size is stopped at most one block past
    // the bound.
    if (size > kMaxFileSize)
        return TrackResult::Fail(TrackError::TooLarge, std::to_string(size) + " bytes");
    bytes.clear();
    bytes.reserve(static_cast<size_t>(std::max<int64_t>(size, 0)));
    std::string block(kReadBlock, '\0');
    for (;;) {
        size_t got = 0;
        if (!file.Read(block.data(), block.size(), &got))
            return TrackResult::Fail(TrackError::CannotOpen, "error " + std::to_string(file.LastError()));
        // A read of zero bytes marks the end of the file.
        if (got == 0)
            break;
        bytes.append(block.data(), got);
        if (static_cast<int64_t>(bytes.size()) > kMaxFileSize)
            return TrackResult::Fail(TrackError::TooLarge);
    }
    return {};
}

TrackResult WriteBytes(const std::string& path, std::string_view bytes)
{
    const std::string temporary = path + "~";
    common::file::File file(temporary);
    file.SetLogErrors(false);
    bool written =
        file.Open(common::file::File::kWrite) && file.Write(bytes.data(), bytes.size()) && file.Flush();
    uint32_t error = file.LastError();
    // The temporary file is closed before it is moved.
    file.Close();
    // A failed move takes its error code from the platform for `path`, not from the file object.
    if (written && !common::file::MoveFile(path, temporary)) {
        written = false;
        error = platform::LastError(path);
    }
    if (written)
        return {};
    // After any failure the temporary file is deleted.
    common::file::DeleteFile(temporary);
    return TrackResult::Fail(TrackError::CannotWrite, "error " + std::to_string(error));
}

std::string Lower(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// Empty names become the file's stem, repeated names get a number.
void NameTracks(std::vector<Track>& tracks, const std::string& path)
{
    std::string stem = CleanTrackName(common::file::SplitPath(path).stem);
    if (stem.empty())
        stem = "Track";
    std::set<std::string> used;
    // For example, reading "Ride.gpx" with track names "", "" and "A" gives "Ride", "Ride (2)" and
    // "A". A later track named "Ride (2)" would become "Ride (2) (2)".
    for (Track& track : tracks) {
        const std::string base = track.name.empty() ? stem : track.name;
        std::string name = base;
        for (int n = 2; used.count(name); ++n) {
            const std::string number = " (" + std::to_string(n) + ")";
            // The base is cut so that name and number together stay within kMaxNameBytes: a
            // 1024-byte base with " (2)" keeps 1020 bytes. The loop then checks the new name
            // again, since it may already be taken.
            name = CutUtf8(base, kMaxNameBytes - number.size()) + number;
        }
        used.insert(name);
        track.name = name;
    }
}

} // namespace

TrackFormat FormatOfPath(std::string_view path)
{
    // SplitPath's extension is compared without a leading dot.
    const std::string extension = Lower(common::file::SplitPath(path).extension);
    if (extension == "gpx")
        return TrackFormat::Gpx;
    if (extension == "kml")
        return TrackFormat::Kml;
    if (extension == "qtk")
        return TrackFormat::Qtk;
    return TrackFormat::Unknown;
}

const char* ExtensionOf(TrackFormat format)
{
    switch (format) {
    case TrackFormat::Gpx:
        return ".gpx";
    case TrackFormat::Kml:
        return ".kml";
    case TrackFormat::Qtk:
        return ".qtk";
    case TrackFormat::Unknown:
        break;
    }
    return "";
}

TrackResult ReadQtkFile(const std::string& path, Track& track)
{
    std::string bytes;
    TrackResult result = ReadBytes(path, bytes);
    if (result)
        result = DecodeQtk(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), track);
    return Logged(result, path);
}

TrackResult ReadTrackFile(const std::string& path, std::vector<Track>& tracks)
{
    const TrackFormat format = FormatOfPath(path);
    // ReadQtkFile has already logged any failure, so its result is returned without Logged, and
    // `tracks` is replaced only on success.
    if (format == TrackFormat::Qtk) {
        Track track;
        const TrackResult result = ReadQtkFile(path, track);
        if (result)
            tracks = {std::move(track)};
        return result;
    }
    // Only .qtk and .gpx files are read; .kml and every other extension get UnknownFormat.
    if (format != TrackFormat::Gpx)
        return Logged(TrackResult::Fail(TrackError::UnknownFormat), path);
    std::string bytes;
    TrackResult result = ReadBytes(path, bytes);
    if (!result)
        return Logged(result, path);
    GpxTrackReader reader;
    result = reader.ReadText(bytes);
    if (!result)
        return Logged(result, path);
    // Only GPX tracks are renamed; a .qtk track's name was already checked by DecodeQtk.
    NameTracks(reader.Tracks(), path);
    tracks = std::move(reader.Tracks());
    return {};
}

TrackResult WriteTrackFile(const std::string& path, const Track& track, TrackFormat format)
{
    // Validating first means EncodeQtk below is never handed a track it would refuse, and GPX and
    // KML are written only for valid tracks.
    TrackResult result = ValidateTrack(track);
    if (!result)
        return Logged(result, path);
    switch (format) {
    case TrackFormat::Qtk: {
        const std::vector<uint8_t> bytes = EncodeQtk(track);
        result =
            WriteBytes(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        break;
    }
    case TrackFormat::Gpx:
        result = WriteBytes(path, GpxDocument(track));
        break;
    case TrackFormat::Kml:
        result = WriteBytes(path, KmlDocument(track));
        break;
    case TrackFormat::Unknown:
        // An unknown format fails only after validation, so a bad track is reported as a bad track
        // first.
        result = TrackResult::Fail(TrackError::UnknownFormat);
        break;
    }
    return Logged(result, path);
}

} // namespace melcoralib::tracks
