#pragma once

#include "melcoralib/favorites/ImportReport.h"

#include <cstddef>
#include <functional>
#include <string>

namespace melcoralib::favorites {
class FavCat;
}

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
//   it) nor a folder separator, must fit the target's file names (at most
//   kMaxNameLength characters), and must not be taken on the target yet,
//   letter case ignored: on a FAT card "TRIPS" is the file "Trips".
// - An import stores the points it can and reports those it skipped (Report).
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
        kNameTooLong,
        kNotConnected, // the user gave up connecting the device
        kNameTaken,
        kBadIcon,
        kBadFile,         // unreadable, or no category
        kNothingImported, // read, but every point in it was skipped (see Report)
        kCopyFailed,
        kCancelled, // nothing of the category stays
    };

    // A category's file is named after it: 60 characters take at most 240
    // bytes in UTF-8 and 120 units in UTF-16, which every card's file
    // names hold.
    static constexpr size_t kMaxNameLength = 60;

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
    // What the import stored and skipped; valid after Run imported a file.
    const melcoralib::favorites::ImportReport& Report() const { return m_report; }
    // From the progress callback: stops the import, or takes the category
    // off the target again once its copy is over.
    void Cancel();

    static bool NameAllowed(const std::string& name);
    // In characters.
    static size_t NameLength(const std::string& name);

private:
    Result _Build(const std::string& file, const std::string& icon, bool categoryFile,
                  const Progress& progress);

    std::string m_localFolder;
    TargetFavorites& m_target;
    std::string m_staged;
    std::string m_name;
    melcoralib::favorites::ImportReport m_report;
    melcoralib::favorites::FavCat* m_importing = nullptr;
    bool m_cancelled = false;
};

} // namespace wizard
