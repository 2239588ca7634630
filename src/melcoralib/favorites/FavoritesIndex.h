#pragma once

#include "melcoralib/favorites/FavRecord.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace melcoralib::favorites {

// What other threads may ask of a favourites collection: which category
// names are taken (an import job picks a free name) and the icon catalogue
// with the default icons (a category resolves its icon while it is filled
// on the job's thread). It is shared by pointer, so that a job that outlives
// its collection still has it.
//
// Threads: any; one lock guards every field, and no call goes out under it.
class FavoritesIndex
{
public:
    static constexpr int kHomeIndex = 253;
    static constexpr int kWorkIndex = 254;

    // The index of the process-wide collection; null while there is none.
    static std::shared_ptr<FavoritesIndex> Current();
    static void SetCurrent(const std::shared_ptr<FavoritesIndex>& index);
    // Clears the process-wide index only while it is `index`.
    static void ClearCurrent(const FavoritesIndex* index);

    // The category's index, 253 for the home and 254 for the work category, or -1.
    int FindIndex(const std::string& name) const;
    // Whether an ordinary category's name is `name` where letter case does
    // not count, as on a FAT card, where the two would be one file.
    bool IsTakenIgnoringCase(const std::string& name) const;
    void SetNames(std::map<std::string, int> names, std::optional<std::string> home,
                  std::optional<std::string> work);
    void AddName(const std::string& name, int index);
    void ClearNames();

    std::optional<IconRecord> FindIcon(uint32_t ident) const;
    void AddIcon(const IconRecord& icon);
    void ClearIcons();
    bool HasIcons() const;
    void SetDefaultIcons(const IconRecord& defaultIcon, const IconRecord& defaultIcon2);
    std::string DefaultIconName() const;

private:
    mutable std::mutex m_lock;
    std::map<std::string, int> m_names;
    std::optional<std::string> m_homeName;
    std::optional<std::string> m_workName;
    std::map<uint32_t, IconRecord> m_iconCatalog;
    IconRecord m_defaultIcon;
    IconRecord m_defaultIcon2;
};

} // namespace melcoralib::favorites
