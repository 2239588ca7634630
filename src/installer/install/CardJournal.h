#pragma once

#include "updaterlib/Package.h"
#include "updaterlib/TargetChangeLog.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace wizard {

// The change log of a memory card, kept beside the card's database, which is
// written back only at the end of a run: the folder "packages.journal" holds
// one small file per install or removal, made durable before the change's
// first file is touched and renamed when every file is in its place (resp.
// gone). Card file systems rewrite files whole (fusefat cannot even append),
// so nothing is ever appended. The folder goes once the database that
// records every change in it has reached the card; a change left open (a
// stop, a failure, a kill, a card pulled) keeps it for the next session,
// which finishes or takes the change back first (RecoverCard). Earlier
// installers do not know the folder and leave it alone.
//
// A change's file is named by its number in the run and its state,
// "000001.install" or "000002.remove", renamed to ".placed" (resp.
// ".removed") at its end, or to ".taken-back" when the run took an install
// back whole. Its lines, separated by tabs:
//   QND-JOURNAL 1
//   install|remove  name  version  type  size
//   file  target folder  path  md5  size
//
// Threads: Begin and End on the updater service's thread; the rest on the
// session owner's thread while no run is under way.
class CardJournal : public updaterlib::TargetChangeLog
{
public:
    static constexpr const char* kFileName = "packages.journal";

    struct Entry
    {
        Change change = Change::Install;
        // Name, version, type, size and the files (folder, path, checksum, size).
        updaterlib::Package package;
        bool ended = false;
        bool takenBack = false; // an install that ended taken back
    };

    explicit CardJournal(std::string installPath);

    bool Begin(Change change, const updaterlib::Package& package) override;
    void End(Change change, const updaterlib::Package& package) override;
    void TakenBack(const updaterlib::Package& package) override;

    // Whether every change begun since the last Remove has ended.
    bool AllEnded() const;
    // Deletes the journal; true when it is gone.
    bool Remove();
    // The journal's folder.
    const std::string& Path() const { return m_path; }

    // The changes the journal folder at `path` holds, in the order they
    // began (a later change of the same package replaces an earlier one);
    // none when there is no journal. A change whose file the stop left
    // unreadable is left out: its first file was not touched yet.
    static std::optional<std::vector<Entry>> Read(const std::string& path);

private:
    // Renames the change's file to `state`.
    void _Close(Change change, const updaterlib::Package& package, const char* state);

    const std::string m_path;
    mutable std::mutex m_lock; // guards m_open and m_next
    // The changes begun and not ended, by package ("name version type"):
    // their files' names without the state.
    std::map<std::string, std::string> m_open;
    uint32_t m_next = 1;
};

} // namespace wizard
