/*
 * Builds a file name stem from a track name by replacing refused bytes, cutting the result to
 * length, trimming its ends and guarding against DOS device names, which IsDeviceName detects.
 */
#include "melcoralib/tracks/TrackFileName.h"

#include "melcoralib/tracks/TrackRules.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace melcoralib::tracks {
namespace {

constexpr size_t kMaxStemBytes = 200;
constexpr std::string_view kRefused = "\"*/:<>?\\|";

bool IsDeviceName(std::string_view stem)
{
    static constexpr std::array<std::string_view, 4> plain = {"CON", "PRN", "AUX", "NUL"};
    // The device name counts up to the first dot: "con.txt" is CON too.
    std::string upper(stem.substr(0, stem.find('.')));
    // Trailing blanks are dropped as well, so "nul .gpx" counts as NUL.
    while (!upper.empty() && upper.back() == ' ')
        upper.pop_back();
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (std::find(plain.begin(), plain.end(), upper) != plain.end())
        return true;
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1'
           && upper[3] <= '9';
}

} // namespace

std::string TrackFileStem(std::string_view name)
{
    std::string stem;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // The work is done per byte. Every byte of a multibyte UTF-8 character is 0x80 or above,
        // so such bytes pass unchanged.
        stem += byte < 0x20 || byte == 0x7F || kRefused.find(c) != std::string_view::npos ? '_' : c;
    }
    // The cut comes before the trimming, so blanks or dots that the cut leaves at the end are
    // removed too.
    stem = CutUtf8(stem, kMaxStemBytes);
    const size_t first = stem.find_first_not_of(' ');
    stem.erase(0, first == std::string::npos ? stem.size() : first);
    while (!stem.empty() && (stem.back() == ' ' || stem.back() == '.'))
        stem.pop_back();
    if (stem.empty())
        return "track";
    // For example, "  con." loses its leading blanks and its trailing dot, and the remaining "con"
    // becomes "_con".
    if (IsDeviceName(stem))
        stem.insert(stem.begin(), '_');
    return stem;
}

} // namespace melcoralib::tracks
