// A settings file edited by hand: read, then written back in the form a save
// writes and read again, which must give the same entries.
#include "FuzzSupport.h"
#include "libs/common/setting/Ini.h"
#include "support/TempDir.h"

namespace {

using common::setting::Ini;
using common::setting::IniEntry;

// Two entries match only when every field matches; hasComment is compared as well as the comment
// text, so an empty comment and no comment count as different.
bool SameEntry(const IniEntry& a, const IniEntry& b)
{
    return a.kind == b.kind && a.section == b.section && a.key == b.key && a.value == b.value
           && a.comment == b.comment && a.hasComment == b.hasComment;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::BeginRun();
    const std::string path = fuzzsupport::ScratchPath("quendel-wizard.ini");
    testsupport::WriteFile(path, fuzzsupport::AsText(data, size));

    Ini ini;
    ini.Load(path);
    // Any bytes must read: a refused file stops the run as a crash.
    fuzzsupport::Check(ini.Read(), "the file is read");
    std::string written;
    // Rebuilds the file in its saved form by joining each entry's text in order, and checks on the
    // way that each key entry can be looked up again by its section and key.
    for (const IniEntry& entry : ini.Entries()) {
        written += Ini::EntryText(entry);
        std::string value;
        if (entry.kind == IniEntry::Kind::Key)
            fuzzsupport::Check(ini.GetValue(entry.section, entry.key, value), "every key read is found");
    }

    // The saved form goes to a second file; reading it back must give as many entries before they
    // are compared pair by pair.
    const std::string copy = fuzzsupport::ScratchPath("saved.ini");
    testsupport::WriteFile(copy, written);
    Ini reread;
    reread.Load(copy);
    fuzzsupport::Check(reread.Read() && reread.Entries().size() == ini.Entries().size(),
                       "the saved form has as many entries");
    // b needs no end test: Check has already stopped the run unless both lists have the same size.
    for (auto a = ini.Entries().begin(), b = reread.Entries().begin(); a != ini.Entries().end(); ++a, ++b)
        fuzzsupport::Check(SameEntry(*a, *b), "the saved form reads back as the same entries");
    return 0;
}
