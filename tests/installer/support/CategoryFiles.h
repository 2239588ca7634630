#pragma once

#include "libs/common/file/FileSystem.h"
#include "melcoralib/favorites/FavCat.h"

#include <cstdint>
#include <optional>
#include <string>

namespace wizardtest {

// Writes a favourites category file with `count` favourites; the category
// is named after the file (without extension).
inline bool MakeCategoryFile(const std::string& path, int count)
{
    common::file::CreateDirectories(path.substr(0, path.rfind('/')));
    melcoralib::favorites::FavCat category;
    category.SetPath(path);
    if (!category.Create())
        return false;
    for (int i = 0; i < count; ++i) {
        melcoralib::favorites::FavRecord record;
        record.name = "Point " + std::to_string(i + 1);
        record.x = 1000 + i;
        record.y = 2000 + i;
        if (!category.AddFavorite(record))
            return false;
    }
    return category.Close();
}

// What a category file holds, as far as the tests look.
struct CategoryContent
{
    std::string name;
    int count = 0;
    uint32_t iconIdent = 0;
    size_t images = 0;
};

inline std::optional<CategoryContent> ReadCategoryFile(const std::string& path)
{
    melcoralib::favorites::FavCat category;
    if (!category.Open(path))
        return std::nullopt;
    CategoryContent content{category.Name(), category.GetCount(std::string()), category.IconIdent(),
                            category.Images().size()};
    category.Close();
    return content;
}

} // namespace wizardtest
