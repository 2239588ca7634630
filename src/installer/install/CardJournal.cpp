/*
 * Writes and reads a memory card's change journal: one file per package change in a folder under
 * the install path, created before the change starts and renamed when it ends. Begin writes the
 * change's whole description in one exclusive create and syncs the folder, then remembers the file
 * under a key of state, name, version and type. End and TakenBack look up that key and rename the
 * file to its final state. Remove clears this memory and the folder together. Read, for the next
 * session, sorts the files by number, parses each and keeps only the latest change of each
 * package.
 */
#include "installer/install/CardJournal.h"

#include "installer/app/WizardLog.h"
#include "installer/install/TargetPath.h"
#include "libs/common/file/FileSystem.h"
#include "libs/common/file/Path.h"
#include "platform/FileSync.h"
#include "platform/TargetFiles.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string_view>

namespace wizard {

using namespace common::debug;
using updaterlib::Package;
using updaterlib::PackageFile;

namespace {

// The first line of every change file; a file that starts otherwise is not read as a change.
constexpr std::string_view kHeader = "QND-JOURNAL 1";
// A change's file lists one package's files; a whole catalogue's stays well below this.
constexpr size_t kMaxChangeBytes = 16u << 20;

// Tabs and line ends cannot be part of a field: a name with one is written with a space.
std::string Field(std::string text)
{
    // For example, a name "A\tB" is written as "A B", so it cannot shift the fields that follow
    // it.
    for (char& c : text)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    return text;
}

// Identifies a package by name, version and type, separated by tabs; Begin and _Close both build
// the m_open key from it, so the key an End looks up matches the one Begin stored.
std::string Key(const Package& package)
{
    return Field(package.name) + "\t" + Field(package.version) + "\t" + std::to_string(package.type);
}

// Splits at every tab and keeps empty fields: a line with no tab gives one field, so fields[0]
// always exists, and "a\t\tb" gives three fields.
std::vector<std::string_view> Split(std::string_view line)
{
    std::vector<std::string_view> fields;
    for (size_t start = 0;;) {
        const size_t tab = line.find('\t', start);
        fields.push_back(
            line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos)
            return fields;
        start = tab + 1;
    }
}

// Succeeds only when from_chars reads the whole text: "12x" and "" fail, as does a value outside
// T's range.
template <class T> bool Number(std::string_view text, T& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// Compares the same three parts as Key, but on the fields as read; Read uses it so that a later
// change of a package replaces an earlier one.
bool SameKey(const Package& a, const Package& b)
{
    return a.name == b.name && a.version == b.version && a.type == b.type;
}

constexpr const char* kTakenBack = ".taken-back";

// The state a change's file is created in; it is also the prefix of its m_open key, so an install
// and a removal of the same package are tracked apart.
const char* BegunState(updaterlib::TargetChangeLog::Change change)
{
    return change == updaterlib::TargetChangeLog::Change::Install ? ".install" : ".remove";
}

const char* EndedState(updaterlib::TargetChangeLog::Change change)
{
    return change == updaterlib::TargetChangeLog::Change::Install ? ".placed" : ".removed";
}

// The entry of one change's file; none when the file is not whole.
std::optional<CardJournal::Entry> ParseChange(std::string_view text)
{
    // The first line must be the header and the next the one install or remove line with five
    // fields; every later line must be a file line with five fields. Any other line, a bad number
    // or a last line without '\n' rejects the whole file.
    CardJournal::Entry entry;
    bool header = false;
    bool named = false;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        if (end == std::string_view::npos)
            return std::nullopt; // written part way
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (!header) {
            if (line != kHeader)
                return std::nullopt;
            header = true;
            continue;
        }
        const std::vector<std::string_view> fields = Split(line);
        if (!named && (fields[0] == "install" || fields[0] == "remove") && fields.size() == 5) {
            entry.change = fields[0] == "install" ? updaterlib::TargetChangeLog::Change::Install
                                                  : updaterlib::TargetChangeLog::Change::Remove;
            entry.package.name = std::string(fields[1]);
            entry.package.version = std::string(fields[2]);
            if (!Number(fields[3], entry.package.type) || !Number(fields[4], entry.package.size))
                return std::nullopt;
            named = true;
        } else if (named && fields[0] == "file" && fields.size() == 5) {
            PackageFile file;
            file.targetDir = std::string(fields[1]);
            file.path = std::string(fields[2]);
            file.md5 = updaterlib::Md5FromText(std::string(fields[3]));
            if (!Number(fields[4], file.size))
                return std::nullopt;
            entry.package.files.push_back(std::move(file));
        } else {
            return std::nullopt;
        }
    }
    // A file with only the header line names no change.
    if (!named)
        return std::nullopt;
    return entry;
}

} // namespace

// The journal's folder is kFileName inside the install path, joined with the card's separator.
CardJournal::CardJournal(std::string installPath)
    : m_path(JoinTargetPath(installPath, kFileName, kCardSeparator))
{}

bool CardJournal::Begin(Change change, const Package& package)
{
    // The whole text is built first so that the file is created in a single write and never
    // appended to.
    std::string text = std::string(kHeader) + "\n" + (change == Change::Install ? "install\t" : "remove\t")
                       + Key(package) + "\t" + std::to_string(package.size) + "\n";
    for (const PackageFile& file : package.files)
        text += "file\t" + Field(file.targetDir) + "\t" + Field(file.path) + "\t"
                + updaterlib::Md5ToText(file.md5) + "\t" + std::to_string(file.size) + "\n";
    // The application folder may not be on a new card yet; the card itself must be.
    const std::string installFolder = common::file::PathDirectory(m_path);
    // If a link lies anywhere on the way, Begin refuses with ELOOP, so nothing is written through
    // a link.
    if (LinkOnCard(installFolder, m_path)) {
        errno = ELOOP;
        return false;
    }
    // made tells whether this call creates the folder; only then is the install folder synced as
    // well, so that the new folder's entry is durable.
    const bool made = !common::file::DirectoryExists(m_path);
    if (made
        && ((!common::file::DirectoryExists(installFolder) && !common::file::CreateDirectory(installFolder))
            || !common::file::CreateDirectory(m_path))) {
        QND_LOG(MelcoraWizard, LogError, "Cannot make the change record %s", m_path);
        return false;
    }
    std::string name;
    {
        // The number is taken under the lock and padded to six digits, e.g. 1 gives "000001", so
        // that sorting the names as strings gives the order of Begin.
        std::lock_guard lock(m_lock);
        char number[16];
        std::snprintf(number, sizeof number, "%06u", m_next++);
        name = JoinTargetPath(m_path, number, kCardSeparator);
    }
    // The change counts as begun only after the file and its folder are synced; on false the
    // change stays out of m_open, so End and TakenBack leave it alone.
    if (!platform::CreateExclusively(name + BegunState(change), text) || !platform::SyncFolder(m_path)
        || (made && !platform::SyncFolder(installFolder))) {
        QND_LOG(MelcoraWizard, LogError, "Cannot write the change record %s%s", name, BegunState(change));
        return false;
    }
    std::lock_guard lock(m_lock);
    // For example, installing "Maps 2" of type 3 is stored under ".installMaps\t2\t3".
    m_open[std::string(BegunState(change)) + Key(package)] = name;
    return true;
}

bool CardJournal::AllEnded() const
{
    std::lock_guard lock(m_lock);
    return m_open.empty();
}

void CardJournal::End(Change change, const Package& package)
{
    _Close(change, package, EndedState(change));
}

void CardJournal::TakenBack(const Package& package)
{
    _Close(Change::Install, package, kTakenBack);
}

// Looks up and forgets the change under the lock, then renames outside it; an End for a change
// that never began, or that already ended, does nothing.
void CardJournal::_Close(Change change, const Package& package, const char* state)
{
    std::string name;
    {
        std::lock_guard lock(m_lock);
        const auto open = m_open.find(std::string(BegunState(change)) + Key(package));
        if (open == m_open.end())
            return;
        name = open->second;
        m_open.erase(open);
    }
    // Not waited for: a lost end only makes the next session look at the
    // package's files before it records them.
    if (!common::file::MoveFile(name + state, name + BegunState(change)))
        QND_LOG(MelcoraWizard, LogWarning, "Cannot note the end of %s in %s", package.name, m_path);
}

bool CardJournal::Remove()
{
    {
        // Forgets the open changes and restarts the numbering even when the deletion below fails.
        std::lock_guard lock(m_lock);
        m_open.clear();
        m_next = 1;
    }
    // When neither a folder nor a link is there, the journal already counts as removed.
    if (!common::file::FileExists(m_path) && !common::file::IsLink(m_path))
        return true;
    // Its own files only, and never through a link.
    if (common::file::IsLink(m_path) || !common::file::DeleteTree(m_path)) {
        QND_LOG(MelcoraWizard, LogError, "Cannot delete the change record %s", m_path);
        return false;
    }
    // The parent folder is synced so that the deletion itself lasts; its result is not checked.
    platform::SyncFolder(common::file::PathDirectory(m_path));
    return true;
}

std::optional<std::vector<CardJournal::Entry>> CardJournal::Read(const std::string& path)
{
    // A missing journal, or one reached through a link, reads as none, not as an empty list.
    if (!common::file::DirectoryExists(path) || common::file::IsLink(path))
        return std::nullopt;
    std::vector<std::pair<std::string, std::string>> changes; // number, state
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(path, error)) {
        const std::string name = item.path().filename().string();
        // Names are split at the first dot into number and state, e.g. "000002.taken-back" into
        // "000002" and ".taken-back"; names without a dot, links and anything but regular files
        // are skipped.
        const size_t dot = name.find('.');
        if (dot == std::string::npos || !item.is_regular_file(error) || item.is_symlink(error))
            continue;
        changes.emplace_back(name.substr(0, dot), name.substr(dot));
    }
    // The pairs sort by number and then by state; the padded numbers make this the order in which
    // the changes began.
    std::sort(changes.begin(), changes.end());
    std::vector<Entry> entries;
    for (const auto& [number, state] : changes) {
        const std::string file = JoinTargetPath(path, number + state, kCardSeparator);
        // Reading stops at kMaxChangeBytes; a file that is too large or cannot be read is treated
        // like one cut short.
        const std::optional<std::string> text = platform::ReadRegularFile(file, kMaxChangeBytes);
        std::optional<Entry> entry = text ? ParseChange(*text) : std::nullopt;
        if (!entry) {
            QND_LOG(MelcoraWizard, LogWarning, "The change record %s is not whole; its change never began",
                    file);
            continue;
        }
        // Only an install can be taken back: a removal in the ".taken-back" state counts as
        // neither taken back nor ended.
        entry->takenBack = entry->change == Change::Install && state == kTakenBack;
        entry->ended = state == EndedState(entry->change) || entry->takenBack;
        // A later change of the same package replaces the earlier one and moves to the end; for
        // example, an install numbered 1 and a removal numbered 2 of one package leave only the
        // removal.
        const auto same = std::find_if(entries.begin(), entries.end(), [&](const Entry& held) {
            return SameKey(held.package, entry->package);
        });
        if (same != entries.end())
            entries.erase(same);
        entries.push_back(std::move(*entry));
    }
    return entries;
}

} // namespace wizard
