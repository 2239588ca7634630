#pragma once

#include <functional>
#include <string>

namespace wizard {

class TargetFavorites;
class UserInterfaceServices;

// The new-category dialog's import: makes a category from the name, the
// favourites file and the icon the user chose, and puts it into the
// target's favourites folder.
//
// - The file may be a category file (".qfv"), which is taken as it is, or a
//   GPX or delimited-text file, which is imported into a new category;
//   without a file the category starts empty.
// - An empty name takes the category file's own name or the import file's
//   name without extension. A name must not hold ':' (the collection refuses
//   it) nor a folder separator, and must not be taken on the target yet.
// - The icon, when chosen, must be a BMP, GIF, JPEG or PNG picture; it is
//   stored in the category and becomes its icon.
//
// The category is built in a staging folder inside the local copies folder
// and removed from there afterwards, whatever the outcome.
//
// Threads: the user-interface thread; the work blocks it and reports
// through the progress callback.
class CategoryImport
{
public:
    enum Result
    {
        kImported,
        kBadName,
        kNotConnected, // the user gave up connecting the device
        kNameTaken,
        kBadIcon,
        kBadFile, // unreadable, no category, or no favourites in it
        kCopyFailed,
    };

    enum Stage
    {
        kStageImport,
        kStageCopy,
    };
    // Percent (0 to 100) of the stage under way.
    using Progress = std::function<void(Stage stage, int percent)>;

    // `localFolder` is the page's local copies folder, with a trailing '/'.
    CategoryImport(std::string localFolder, TargetFavorites& target);

    Result Run(const std::string& name, const std::string& file, const std::string& icon,
               UserInterfaceServices& ui, const Progress& progress);

    // The name the category got (or would have got); valid after Run.
    const std::string& Name() const { return m_name; }

    static bool NameAllowed(const std::string& name);

private:
    Result _Build(const std::string& file, const std::string& icon, bool categoryFile,
                  const Progress& progress);

    std::string m_localFolder;
    TargetFavorites& m_target;
    std::string m_staged;
    std::string m_name;
};

} // namespace wizard
