/*
 * Runs catalogue-merge with no network. It checks that the file exists, parses it as a package
 * catalogue, and refuses one that carries the server's error message. It then opens or creates the
 * package database in the given folder and merges the parsed groups and packages into it. Each
 * failure logs one line and returns the synchronisation's result code; a missing file gives the
 * generic failure code instead.
 */
#include "quendel_cli/CatalogueMergeCommand.h"

#include "installer/localization/LocaleManager.h"
#include "libs/common/file/FileSystem.h"
#include "quendel_cli/CliContext.h"
#include "quendel_cli/CliLog.h"
#include "quendel_cli/CliOptions.h"
#include "quendel_cli/ExitCodes.h"
#include "updaterlib/PackageDatabase.h"
#include "updaterlib/PackageParser.h"
#include "updaterlib/SynchronizationService.h"
#include "updaterlib/UpdaterEvents.h"

#include <cstdio>
#include <filesystem>

namespace quendelcli {

using common::debug::LogError;
using updaterlib::SynchronizationService;

int RunCatalogueMerge(CliContext& context)
{
    // Both arguments exist: the parser accepts catalogue-merge only with exactly two.
    const std::string& directory = context.options.arguments[0];
    const std::string& file = context.options.arguments[1];
    if (!common::file::FileExists(file)) {
        QND_LOG(QuendelCli, LogError, "Catalogue '%s' not found", file);
        return kExitFailure;
    }
    updaterlib::PackageParser parser;
    std::error_code unknown;
    // A size that cannot be read only skips the reservation; it does not stop the merge.
    if (const std::uintmax_t size = std::filesystem::file_size(file, unknown); !unknown)
        parser.ReserveFor(size);
    if (!parser.ParseFile(file)) {
        QND_LOG(QuendelCli, LogError, "'%s' is no well-formed catalogue", file);
        return updaterlib::ValueOf(updaterlib::UpdaterResult::ParseFailed);
    }
    // A catalogue can be well formed and still hold only the server's error; such a catalogue is
    // not merged.
    if (!parser.ErrorMessage().empty()) {
        QND_LOG(QuendelCli, LogError, "The catalogue carries the server's message: %s",
                parser.ErrorMessage());
        return updaterlib::ValueOf(updaterlib::UpdaterResult::ServerError);
    }

    if (!common::file::DirectoryExists(directory) && !common::file::CreateDirectories(directory)) {
        QND_LOG(QuendelCli, LogError, "Cannot create folder '%s'", directory);
        return updaterlib::ValueOf(updaterlib::UpdaterResult::Database);
    }
    updaterlib::PackageDatabase database(&context.settings);
    if (database.Init(wizard::LocaleManager::Instance(), directory) != updaterlib::DbResult::Ok) {
        QND_LOG(QuendelCli, LogError, "Cannot open the package database in '%s'", directory);
        return updaterlib::ValueOf(updaterlib::UpdaterResult::Database);
    }
    // Counted before TakeGroups and TakePackages hand the lists to the database, so the summary
    // line does not depend on what the parser holds afterwards.
    const size_t packages = parser.Packages().size();
    const size_t groups = parser.Groups().size();
    if (database.UpdateDatabase(parser.TakeGroups(), parser.TakePackages()) != updaterlib::DbResult::Ok) {
        QND_LOG(QuendelCli, LogError, "Merging '%s' into '%s' failed", file, database.FilePath());
        return updaterlib::ValueOf(updaterlib::UpdaterResult::Database);
    }
    std::printf("Merged %zu packages in %zu groups into %s\n", packages, groups, database.FilePath().c_str());
    return kExitOk;
}

} // namespace quendelcli
