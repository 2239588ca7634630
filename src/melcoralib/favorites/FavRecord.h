#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace melcoralib::favorites {

class FavCat;

// A decoded picture: rows from the top, four bytes (red, green, blue, alpha)
// a pixel.
struct Image
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    uint32_t ident = 0;
};

// One favourite point, as added, changed and read.
struct FavRecord
{
    // The row id; read through a collection, the mark id
    // (category index << 24 | row id & 0xFFFFFF).
    int32_t id = 0;
    FavCat* category = nullptr;
    int32_t x = 0; // longitude, grid units
    int32_t y = 0; // latitude, grid units; only the low 30 bits count
    std::string name;
    std::string comments;
    std::string address;
    std::string phone;
    std::string mail;
    std::string web;
};

// An icon: one of a category's own images, or of the navigation engine's
// containers (which this program does not have).
struct IconRecord
{
    std::string resource;
    std::string name;
    uint32_t ident = 0;
    int width = 0;
    int height = 0;
    int kind = 0; // in a collection's catalogue: 2 or 3 engine icon sets, 4 a category's image
    std::optional<Image> image;
};

// An area in grid units.
struct GridBox
{
    int32_t left = 0;
    int32_t bottom = 0;
    int32_t right = 0;
    int32_t top = 0;
};

struct GridPoint
{
    int32_t x = 0;
    int32_t y = 0;
};

// One favourite found in an area.
struct FoundMark
{
    uint32_t markId = 0;
    FavCat* category = nullptr;
    int32_t x = 0;
    int32_t y = 0;
    double distance = 0; // metres from the reference point; 0 when there is none
};

// The mark id of a category's row: the category's index in the top byte.
inline uint32_t MarkId(int categoryIndex, int64_t rowId)
{
    return (static_cast<uint32_t>(categoryIndex) << 24) | (static_cast<uint32_t>(rowId) & 0xFFFFFF);
}

} // namespace melcoralib::favorites
