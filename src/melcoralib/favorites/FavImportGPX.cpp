/*
 * Reads a GPX file into a category in one pass of an XML parser. Import reads 64 KiB blocks and
 * hands the parser 128-byte chunks while the category's import is running, reporting each chunk as
 * progress. The element callbacks gather one open waypoint at a time. When its wpt closes, it
 * becomes a favourite added to the category, or a skip entered in the category's report.
 */
#include "melcoralib/favorites/FavImportGPX.h"

#include "libs/common/debug/Log.h"
#include "libs/common/file/File.h"
#include "melcoralib/favorites/CoordinateText.h"
#include "melcoralib/favorites/FavCat.h"
#include "melcoralib/favorites/FavImportProgressEvent.h"
#include "melcoralib/favorites/ImportReport.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

QND_DEFINE_LOG_CHANNEL(FavImportGPX)

namespace melcoralib::favorites {

using common::debug::LogError;

namespace {

constexpr size_t kReadSize = 64 * 1024;

// Built once on first use. The keys view string literals, so they stay valid for the program's
// life.
const std::unordered_map<std::string_view, int>& ElementNumbers()
{
    static const std::unordered_map<std::string_view, int> numbers = {
        {"gpx", 1},        {"metadata", 2}, {"wpt", 3},          {"rte", 4},       {"trk", 5},
        {"extensions", 6}, {"name", 7},     {"desc", 8},         {"author", 9},    {"copyright", 10},
        {"link", 11},      {"text", 12},    {"time", 13},        {"keywords", 14}, {"bounds", 15},
        {"ele", 16},       {"magvar", 17},  {"geoidheight", 18}, {"cmt", 19},      {"src", 20},
        {"sym", 21},       {"type", 22},    {"fix", 23},         {"sat", 24},      {"hdop", 25},
        {"vdop", 26},      {"pdop", 27},    {"dgpsid", 29},      {"number", 30},   {"rtept", 31},
        {"trkseg", 32},    {"trkpt", 33},
    };
    return numbers;
}

// Programs such as gpsbabel put one text into both cmt and desc: it is kept
// once; two different texts are kept both, one per line.
std::string JoinedComments(const std::string& comment, const std::string& description)
{
    // For example, comment "A" and description "A" give "A"; "" and "B" give "B"; "A" and "B" give
    // "A\nB".
    if (description.empty() || description == comment)
        return comment;
    if (comment.empty())
        return description;
    return comment + "\n" + description;
}

} // namespace

FavImportGPX::FavImportGPX(FavCat& category, std::string path) : m_path(std::move(path)), m_category(category)
{}

int FavImportGPX::ElementNumber(const char* name)
{
    const auto& numbers = ElementNumbers();
    const auto it = numbers.find(name);
    return it == numbers.end() ? 0 : it->second;
}

void FavImportGPX::OnStartElement(const char* name, const char** attributes)
{
    XmlParserBase::OnStartElement(name, attributes);
    if (ElementNumber(name) != kWpt)
        return;
    // Assigned rather than emplaced: clang judges the nested type not default-constructible here.
    m_waypoint = Waypoint{};
    // Every wpt is counted from 1, skipped or not, so the numbers in the report follow document
    // order. A wpt that opens while another is still open replaces it.
    m_waypoint->number = ++m_waypoints;
    if (const char* lon = GetAttribute(attributes, "lon"))
        m_waypoint->longitude = lon;
    if (const char* lat = GetAttribute(attributes, "lat"))
        m_waypoint->latitude = lat;
}

void FavImportGPX::OnEndElement(const char* name)
{
    XmlParserBase::OnEndElement(name);
    // Name, desc and cmt elements outside an open waypoint, such as those of metadata, routes or
    // tracks, are ignored.
    if (!m_waypoint)
        return;
    switch (ElementNumber(name)) {
    case kName:
        m_waypoint->name = Text();
        break;
    case kDesc:
        m_waypoint->description = Text();
        break;
    case kCmt:
        m_waypoint->comment = Text();
        break;
    case kWpt: {
        FavRecord record;
        record.name = std::move(m_waypoint->name);
        record.comments = JoinedComments(m_waypoint->comment, m_waypoint->description);
        const Waypoint& point = *m_waypoint;
        const auto degrees = [](const std::optional<std::string>& text) {
            return text ? ReadNumber(*text) : std::nullopt;
        };
        // The first argument flags a missing lon or lat attribute; an attribute that is present
        // but not a number reaches PlaceRecord as nullopt.
        std::optional<SkipReason> skip = PlaceRecord(
            !point.longitude || !point.latitude, degrees(point.longitude), degrees(point.latitude), record);
        // AddFavorite is tried only for a placed record; a refused insert is reported as
        // NotStored.
        if (!skip && !m_category.AddFavorite(record))
            skip = SkipReason::NotStored;
        if (skip)
            m_category.Report().Skip(point.number, *skip);
        else
            ++m_inserted;
        // Closing the waypoint keeps later name or desc elements from writing into it.
        m_waypoint.reset();
        break;
    }
    default:
        break;
    }
}

int FavImportGPX::Import()
{
    common::file::File file(m_path);
    if (!file.Open(common::file::File::kRead)) {
        m_result = Result::NotOpened;
        return -1;
    }
    const int64_t total = file.Size();

    // The file is read in large blocks and handed to the parser, and to the
    // progress report, in 128-byte chunks.
    std::vector<char> block(kReadSize);
    size_t blockFill = 0;
    size_t blockPos = 0;
    int64_t bytesRead = 0;
    std::string_view lastChunk;
    bool parseError = false;
    bool endOfFile = false;
    // Checked before every chunk, so a stop takes effect within 128 bytes of parsing.
    while (m_category.IsImportRunning()) {
        if (blockPos == blockFill) {
            size_t got = 0;
            // A failed read and a read of zero bytes both end the file.
            if (!file.Read(block.data(), block.size(), &got) || got == 0) {
                endOfFile = true;
                break;
            }
            blockFill = got;
            blockPos = 0;
        }
        // A block of 300 bytes, for example, is parsed as chunks of 128, 128 and 44.
        const size_t chunk = std::min(kChunkSize, blockFill - blockPos);
        lastChunk = std::string_view(block.data() + blockPos, chunk);
        blockPos += chunk;
        bytesRead += static_cast<int64_t>(chunk);
        // The chunk is reported as progress even when it fails to parse; the loop then ends.
        parseError = !Parse(lastChunk.data(), lastChunk.size(), false);
        m_category.ReportProgress(total, static_cast<int64_t>(chunk));
        if (parseError)
            break;
    }
    // A size mismatch is only logged; the import goes on.
    if (endOfFile && bytesRead != total)
        QND_LOG(FavImportGPX, LogError, "Total and readed count is not same!!");
    file.Close();
    if (!parseError)
        m_category.ReportProgress(total, 0, true);

    // A stopped import is no failure of the document.
    if (!m_category.IsImportRunning() && !parseError)
        return m_inserted;
    // The final call tells the parser the document has ended, so a truncated file fails here.
    if (!parseError && Parse(nullptr, 0, true))
        return m_inserted;

    m_result = Result::ParseFailed;
    QND_LOG(FavImportGPX, LogError, "Importing of %s failed with error: %s, failed on offset %u, data: %s",
            m_path, XML_ErrorString(XML_GetErrorCode(Parser())), static_cast<unsigned>(bytesRead),
            std::string(lastChunk.substr(0, kChunkSize - 1)));
    // Reports the unread rest of the file, so the progress still adds up to the total.
    m_category.ReportProgress(total, total - bytesRead, true);
    return -1;
}

int ImportGpx(FavCat& category, const std::string& path)
{
    category.Report().waypoints = true;
    FavImportGPX reader(category, path);
    return reader.Import();
}

} // namespace melcoralib::favorites
