// The update server's catalogue: read from a file as the download leaves it,
// then merged into a fresh package database, as a catalogue update does.
#include "FuzzSupport.h"
#include "libs/common/file/FileSystem.h"
#include "support/TempDir.h"
#include "updaterlib/PackageDatabase.h"
#include "updaterlib/PackageParser.h"

#include <algorithm>
#include <filesystem>

namespace {

using updaterlib::Package;
using updaterlib::PackageFile;

// Checked apart from the parser's own rule: the folder and the path, put
// below a root with either separator, must still lie below that root.
bool StaysBelowRoot(const PackageFile& file)
{
    std::string relative = file.targetDir.empty() ? file.path : file.targetDir + "/" + file.path;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    const std::filesystem::path path(relative);
    const std::string placed = (std::filesystem::path("/root/data") / path).lexically_normal();
    return path.is_relative() && placed.rfind("/root/data/", 0) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::BeginRun();
    const std::string catalogue = fuzzsupport::ScratchPath("updates.xml");
    testsupport::WriteFile(catalogue, fuzzsupport::AsText(data, size));

    updaterlib::PackageParser parser;
    if (!parser.ParseFile(catalogue))
        return 0;
    for (const Package& package : parser.Packages())
        for (const PackageFile& file : package.files)
            fuzzsupport::Check(StaysBelowRoot(file), "an accepted file stays below its folder");

    const std::string folder = fuzzsupport::ScratchPath("db");
    common::file::DeleteTree(folder);
    common::file::CreateDirectories(folder);
    updaterlib::PackageDatabase database(nullptr);
    fuzzsupport::Check(database.Init(nullptr, folder) == updaterlib::DbResult::Ok, "a new database opens");
    database.UpdateDatabase(parser.Groups(), parser.Packages());
    return 0;
}
