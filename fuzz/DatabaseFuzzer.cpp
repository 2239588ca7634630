// A database file from a card, possibly corrupted or prepared elsewhere with
// triggers and views of its own: the working copy of the target's package
// database, opened and read as the engine and the install page read it, and
// the same bytes as a favourites category. No trigger of the file may stay
// in a package database that opened.
#include "CategoryReading.h"
#include "FuzzSupport.h"
#include "libs/common/file/FileSystem.h"
#include "libs/data/sqlite/Command.h"
#include "support/TempDir.h"
#include "updaterlib/PackageDatabase.h"

#include <map>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace updaterlib;
    fuzzsupport::BeginRun();
    const std::string folder = fuzzsupport::ScratchPath("database");
    common::file::CreateDirectories(folder);
    const std::string path = folder + "/packages";
    testsupport::WriteFile(path, fuzzsupport::AsText(data, size));
    {
        PackageDatabase database(nullptr);
        if (database.Init(nullptr, folder) == DbResult::Ok) {
            std::vector<Package> packages;
            database.GetAllPackages(packages);
            std::map<int, std::string> names;
            database.GetPackageNames(names);
            database.GetPreparedInstalls(packages);
            database.GetPendingDeletes(packages);
            database.GetPackagesInWork(packages);
            std::vector<std::string> files;
            bool installed = false;
            database.GetInstalledFiles(files, installed);
            std::string text;
            database.GetPlatform(text);
            database.GetBrand(text);
            for (const char* sql : {"SELECT id FROM qnd_group_contain_package_to_install",
                                    "SELECT id FROM qnd_group_contain_package_to_uninstall"}) {
                data::sqlite::Command view(database);
                if (view.Create(sql))
                    while (view.GetRow()) {
                    }
            }
            data::sqlite::Command triggers(database);
            fuzzsupport::Check(triggers.Create("SELECT count(*) FROM sqlite_master WHERE type = 'trigger'")
                                   && triggers.GetRow() && triggers.GetInt(0) == 0,
                               "an opened package database carries no trigger of its own");
        }
    }
    testsupport::WriteFile(path, fuzzsupport::AsText(data, size));
    fuzzsupport::ReadAsCategory(path);
    return 0;
}
