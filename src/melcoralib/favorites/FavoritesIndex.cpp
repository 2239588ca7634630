/*
 * Keeps one collection's category names and icon catalogue behind a single mutex, which each call
 * holds for its whole body. The process-wide current index is a separate global with its own lock.
 * SetCurrent and ClearCurrent replace it, and Current hands out a shared copy that stays valid
 * after the global is cleared.
 */
#include "melcoralib/favorites/FavoritesIndex.h"

#include "melcoralib/favorites/SearchFolding.h"

namespace melcoralib::favorites {
namespace {

std::mutex g_currentLock;
std::shared_ptr<FavoritesIndex> g_current; // guarded by g_currentLock

} // namespace

std::shared_ptr<FavoritesIndex> FavoritesIndex::Current()
{
    std::lock_guard lock(g_currentLock);
    return g_current;
}

void FavoritesIndex::SetCurrent(const std::shared_ptr<FavoritesIndex>& index)
{
    std::lock_guard lock(g_currentLock);
    g_current = index;
}

void FavoritesIndex::ClearCurrent(const FavoritesIndex* index)
{
    // Declared before the guard, so it is destroyed after the lock is released: if this held the
    // last reference, the index's destructor runs outside g_currentLock.
    std::shared_ptr<FavoritesIndex> released;
    std::lock_guard lock(g_currentLock);
    // Compared by address, so a caller whose index SetCurrent has already replaced leaves the
    // newer one in place.
    if (g_current.get() == index)
        released.swap(g_current);
}

int FavoritesIndex::FindIndex(const std::string& name) const
{
    std::lock_guard lock(m_lock);
    // Ordinary names are looked up first: a name that is also the home or work name keeps its
    // ordinary index.
    const auto it = m_names.find(name);
    if (it != m_names.end())
        return it->second;
    if (m_homeName && *m_homeName == name)
        return kHomeIndex;
    if (m_workName && *m_workName == name)
        return kWorkIndex;
    return -1;
}

bool FavoritesIndex::IsTakenIgnoringCase(const std::string& name) const
{
    std::lock_guard lock(m_lock);
    // A linear scan with case folding that skips the home and work names.
    for (const auto& [taken, index] : m_names)
        if (SameNameIgnoringCase(taken, name))
            return true;
    return false;
}

void FavoritesIndex::SetNames(std::map<std::string, int> names, std::optional<std::string> home,
                              std::optional<std::string> work)
{
    std::lock_guard lock(m_lock);
    // The swap leaves the old map in the by-value parameter, which is destroyed only after the
    // lock guard.
    m_names.swap(names);
    m_homeName = std::move(home);
    m_workName = std::move(work);
}

void FavoritesIndex::AddName(const std::string& name, int index)
{
    std::lock_guard lock(m_lock);
    // A name already present takes the new index.
    m_names[name] = index;
}

void FavoritesIndex::ClearNames()
{
    std::lock_guard lock(m_lock);
    m_names.clear();
    m_homeName.reset();
    m_workName.reset();
}

std::optional<IconRecord> FavoritesIndex::FindIcon(uint32_t ident) const
{
    std::lock_guard lock(m_lock);
    const auto it = m_iconCatalog.find(ident);
    if (it == m_iconCatalog.end())
        return std::nullopt;
    return it->second;
}

void FavoritesIndex::AddIcon(const IconRecord& icon)
{
    std::lock_guard lock(m_lock);
    m_iconCatalog[icon.ident] = icon;
}

void FavoritesIndex::ClearIcons()
{
    std::lock_guard lock(m_lock);
    m_iconCatalog.clear();
}

bool FavoritesIndex::HasIcons() const
{
    std::lock_guard lock(m_lock);
    return !m_iconCatalog.empty();
}

void FavoritesIndex::SetDefaultIcons(const IconRecord& defaultIcon, const IconRecord& defaultIcon2)
{
    std::lock_guard lock(m_lock);
    m_defaultIcon = defaultIcon;
    m_defaultIcon2 = defaultIcon2;
}

std::string FavoritesIndex::DefaultIconName() const
{
    std::lock_guard lock(m_lock);
    return m_defaultIcon.name;
}

} // namespace melcoralib::favorites
