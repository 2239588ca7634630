/*
 * Puts a FavCat through the reads the favourites pages make, so that any file can be fed to it. It
 * opens the file, then takes counts and the first record. It searches a box and the nearest marks,
 * and looks up each mark found. Then it checks icons, lists and loads images, and closes.
 */
#include "CategoryReading.h"

#include "melcoralib/favorites/FavCat.h"
#include "melcoralib/favorites/GridUnits.h"

#include <map>
#include <vector>

namespace fuzzsupport {

void ReadAsCategory(const std::string& path)
{
    using namespace melcoralib::favorites;
    FavCat category;
    if (!category.Open(path))
        return;
    category.GetCount("");
    category.GetCount("a");
    FavRecord record;
    if (category.GetFirstFavorite(record))
        category.GetFavorite(record.id, record, "a");
    std::vector<FoundMark> marks;
    // The box covers 360 × 180 degrees in grid units from the origin. FindNearest starts at its
    // centre, 180 and 90 degrees.
    const int32_t degree = static_cast<int32_t>(kGridUnitsPerDegree);
    const GridBox world{0, 0, 360 * degree, 180 * degree};
    category.FindInBox(world, 50, "", marks);
    category.FindNearest(GridPoint{180 * degree, 90 * degree}, world, 50, "a", marks);
    for (const FoundMark& mark : marks)
        category.GetFavorite(static_cast<int>(mark.markId & 0xFFFFFF), record, "e");
    category.CheckMissingIcon();
    std::map<std::string, FavCat*> owners;
    category.ListImageNames(owners);
    for (const auto& [name, owner] : owners)
        category.LoadImageByName(name);
    category.Close();
}

} // namespace fuzzsupport
