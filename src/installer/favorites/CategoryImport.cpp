/*
 * Builds a favourites category in a staging file and copies it to the target under a checked name.
 * Run trims and settles the name, checks it against the target's listing, then hands the staged
 * file to _Build. _Build opens or creates the category, imports a GPX or text file into it with
 * progress passed on from a notifier, sets the icon and writes the name into the category; Run
 * then copies the staged file in. Cancel may come from the progress callback at any point: it
 * stops a running import through m_importing or, once the copy is over, makes Run delete the copy
 * again. A StagedFile guard empties the staging slot before and after each run.
 */
#include "installer/favorites/CategoryImport.h"

#include "installer/favorites/TargetFavorites.h"
#include "libs/common/eventloop/Notifier.h"
#include "libs/common/file/FileSystem.h"
#include "libs/common/file/Path.h"
#include "libs/data/sqlite/Command.h"
#include "melcoralib/favorites/FavCat.h"
#include "melcoralib/favorites/FavImportProgressEvent.h"
#include "melcoralib/favorites/IconIdent.h"
#include "melcoralib/favorites/SearchFolding.h"
#include "platform/FileAttributes.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace wizard {
namespace {

using melcoralib::favorites::FavCat;
using melcoralib::favorites::FavImportProgressEvent;

constexpr const char* kStagingFolder = "Import/TMP/";
constexpr const char* kStagedFile = "new.qfv";
constexpr const char* kCategoryExtension = "qfv";
// What the category library appends to an icon file's path to name the
// stored picture.
constexpr const char* kStoredIconSuffix = ".mlc";

// Strips leading and trailing whitespace; a name of spaces only becomes empty, and Run then falls
// back to the file's own name.
std::string Trimmed(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

// Lower-cases the extension before comparing, so the letter case of the file name does not matter.
bool IsCategoryFile(const std::string& path)
{
    std::string extension = common::file::SplitPath(path).extension;
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == kCategoryExtension;
}

// An empty total counts as done and the division truncates: Percent(0, 0) is 100, Percent(512,
// 2048) is 25.
int Percent(uint64_t done, uint64_t size)
{
    return size == 0 ? 100 : static_cast<int>(done * 100 / size);
}

// The page finds a category by its file name, so the category must carry
// the name its file gets on the target.
bool StoreName(FavCat& category, const std::string& name)
{
    // Skips the write when the name already matches, as for a category file whose own name was
    // taken as the name.
    if (category.Name() == name)
        return true;
    // Otherwise rewrites catName in row 1 of the category's opt table; if any step fails, the
    // import reports a bad file.
    data::sqlite::Command update(category.Db());
    return update.Create("update opt set catName=? where id=1") && update.BindText(1, name)
           && update.Execute();
}

// Removes the staged file when the import is over, however it ended.
class StagedFile
{
public:
    // Also removes a file that an earlier run left in the slot, so the copy and Create below start
    // from nothing.
    explicit StagedFile(std::string path) : m_path(std::move(path)) { Remove(); }
    ~StagedFile() { Remove(); }
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

private:
    void Remove() const
    {
        // The attributes are cleared first so that a read-only staged copy can be deleted.
        if (!common::file::FileExists(m_path))
            return;
        platform::SetFileAttributes(m_path, platform::kAttributeNormal);
        common::file::DeleteFile(m_path);
    }
    std::string m_path;
};

} // namespace

CategoryImport::CategoryImport(std::string localFolder, TargetFavorites& target)
    : m_localFolder(std::move(localFolder)), m_target(target)
{}

// For example, "Café" is five bytes but four characters, because the two bytes of "é" count once.
size_t CategoryImport::NameLength(const std::string& name)
{
    // UTF-8 lead bytes: one a character.
    return static_cast<size_t>(std::count_if(
        name.begin(), name.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The flag is set first so that Run and _Build see it at their next check even when no import is
// under way; m_importing is non-null only while ImportFile runs.
void CategoryImport::Cancel()
{
    m_cancelled = true;
    if (m_importing)
        m_importing->StopImport();
}

// Besides ':', '/' and '\\', the names "." and ".." are refused, since on the target they would
// name a folder rather than a category file.
bool CategoryImport::NameAllowed(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find_first_of(":/\\") == std::string::npos;
}

CategoryImport::Result CategoryImport::Run(const std::string& name, const std::string& file,
                                           const std::string& icon, UserInterfaceServices& ui,
                                           const Progress& progress)
{
    // Resets whatever a previous Run left, so that Name and Report describe only this run.
    m_name = Trimmed(name);
    m_report = melcoralib::favorites::ImportReport();
    m_cancelled = false;
    const bool categoryFile = !file.empty() && IsCategoryFile(file);
    const std::string stagingFolder = m_localFolder + kStagingFolder;
    common::file::CreateDirectories(stagingFolder);
    // Every run stages into the same file name; the guard on the next line clears it now and again
    // when Run returns, whatever the result.
    m_staged = stagingFolder + kStagedFile;
    const StagedFile staged(m_staged);

    // A category file is copied to the stage and opened here only to read its name; _Build opens
    // it again.
    if (categoryFile) {
        if (!common::file::CopyFile(m_staged, file))
            return kBadFile;
        // A category exported from a device copy may be read-only; the name is written into it.
        platform::SetFileAttributes(m_staged, platform::kAttributeNormal);
        FavCat category;
        if (!category.Open(m_staged))
            return kBadFile;
        if (m_name.empty())
            m_name = category.Name();
    } else if (m_name.empty() && !file.empty()) {
        // Without a category file the name comes from the import file's stem, e.g. "Trips.gpx"
        // gives "Trips"; with no file at all, an empty name fails NameAllowed.
        m_name = common::file::SplitPath(file).stem;
    }
    if (!NameAllowed(m_name))
        return kBadName;
    if (NameLength(m_name) > kMaxNameLength)
        return kNameTooLong;
    // The name checks come before connecting, so a bad name is reported without asking the user to
    // connect the device.
    if (!m_target.Connect(ui))
        return kNotConnected;
    const std::vector<std::string> listed = m_target.List();
    // Exists catches the exact name; the scan of the listing catches the same name in another
    // letter case, e.g. "trips" against an existing "Trips".
    if (m_target.Exists(m_name)
        || std::any_of(listed.begin(), listed.end(), [this](const std::string& taken) {
               return melcoralib::favorites::SameNameIgnoringCase(taken, m_name);
           }))
        return kNameTaken;

    const Result built = _Build(file, icon, categoryFile, progress);
    if (built != kImported)
        return built;
    // A Cancel that came during building, where _Build did not return kCancelled, still stops here
    // before anything reaches the target.
    if (m_cancelled)
        return kCancelled;

    if (progress)
        progress(kStageCopy, 0);
    // The copy reports its own byte counts, so the bar starts again at 0 for the copy stage.
    const bool copied =
        m_target.CopyIn(m_staged, m_name, [&](const std::string&, uint64_t done, uint64_t size) {
            if (progress)
                progress(kStageCopy, Percent(done, size));
        });
    if (m_cancelled) {
        // Too late to stop the copy; the category goes again.
        m_target.Delete(m_name);
        return kCancelled;
    }
    return copied ? kImported : kCopyFailed;
}

CategoryImport::Result CategoryImport::_Build(const std::string& file, const std::string& icon,
                                              bool categoryFile, const Progress& progress)
{
    // The notifier lives in this call and the category gets its address, so both end together;
    // importedBytes adds up each event's delta against that event's total.
    common::eventloop::NotifierOf<FavImportProgressEvent> notify;
    uint64_t importedBytes = 0;
    common::eventloop::Connect(notify, [&](FavImportProgressEvent& report) {
        // Events other than progress, and events without a positive total, are ignored, so Percent
        // is never given an unknown size.
        if (report.state != FavImportProgressEvent::kProgress || report.total <= 0 || !progress)
            return;
        importedBytes += static_cast<uint64_t>(report.delta);
        progress(kStageImport, Percent(importedBytes, static_cast<uint64_t>(report.total)));
    });

    FavCat category(&notify);
    if (categoryFile) {
        // A category file is opened as it is; otherwise a new, empty category is created at the
        // staging path.
        if (!category.Open(m_staged))
            return kBadFile;
    } else {
        category.SetPath(m_staged);
        if (!category.Create())
            return kBadFile;
    }
    // The picture goes in first, so that a file that is no picture is
    // refused before a long import.
    if (!icon.empty() && !category.AddIconFromFile(icon))
        return kBadIcon;
    // Only a file that is not a category is imported; a category file is already whole, and
    // without a file the new category stays empty.
    if (!categoryFile && !file.empty()) {
        if (progress)
            progress(kStageImport, 0);
        // The import closes the category and picks an icon beside the file
        // or the default one.
        m_importing = &category;
        if (m_cancelled)
            category.StopImport();
        // The result is negative for an unreadable file, 0 when every point was skipped, and
        // otherwise the number stored; the report is kept in every case so the dialog can show the
        // skipped points.
        const int imported = category.ImportFile(file);
        m_importing = nullptr;
        m_report = category.LastImportReport();
        if (m_cancelled)
            return kCancelled;
        if (imported < 0)
            return kBadFile;
        if (imported == 0)
            return kNothingImported;
        // Because the import closed the category, it is opened again before the icon and the name
        // are written.
        if (!category.Open(m_staged))
            return kBadFile;
    }
    // Setting the chosen icon after the import overrides the icon the import picked; the icon's
    // identity comes from the stored picture's name, the icon path plus kStoredIconSuffix.
    if (!icon.empty() && !category.SetIconIdent(melcoralib::favorites::IconIdentOf(icon + kStoredIconSuffix)))
        return kBadIcon;
    if (!StoreName(category, m_name))
        return kBadFile;
    // Closed before Run copies the staged file to the target.
    category.Close();
    return kImported;
}

} // namespace wizard
