#pragma once

#include "libs/common/xml/XmlParserBase.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace melcoralib::favorites {

class FavCat;

// Reads the waypoints of a GPX document into a category: every wpt becomes
// one favourite (name, lat and lon, and as comments cmt and desc: a text
// both hold once, two different texts on two lines);
// routes, tracks and metadata add nothing. A waypoint without both
// coordinates as numbers on earth, or without a name, is skipped and
// recorded in the category's import report with its number. The document goes to the parser
// in 128-byte chunks, each reported as progress to the category's notify
// target, and reading stops when the category's import is stopped. One
// reader reads one file, on the importing thread.
class FavImportGPX : public common::xml::XmlParserBase
{
public:
    static constexpr size_t kChunkSize = 128;

    enum class Result
    {
        Success,
        NotOpened,
        ParseFailed,
    };

    // Element numbers; any name not listed is 0.
    static constexpr int kGpx = 1;
    static constexpr int kWpt = 3;
    static constexpr int kName = 7;
    static constexpr int kDesc = 8;
    static constexpr int kCmt = 19;

    FavImportGPX(FavCat& category, std::string path);

    // The number of favourites inserted, or -1 when the file cannot be read
    // or is not well-formed (the waypoints before the fault stay inserted).
    int Import();

    void OnStartElement(const char* name, const char** attributes) override;
    void OnEndElement(const char* name) override;

    static int ElementNumber(const char* name);
    Result ResultState() const { return m_result; }
    int Inserted() const { return m_inserted; }

private:
    struct Waypoint
    {
        int number = 0; // from 1, in the document
        std::optional<std::string> longitude;
        std::optional<std::string> latitude;
        std::string name;
        std::string comment;
        std::string description;
    };

    std::string m_path;
    FavCat& m_category;
    int m_inserted = 0;
    int m_waypoints = 0;
    Result m_result = Result::Success;
    std::optional<Waypoint> m_waypoint;
};

// The GPX reader on one file.
int ImportGpx(FavCat& category, const std::string& path);

} // namespace melcoralib::favorites
