#include "quendel_cli/TargetsCommand.h"

#include "quendel_cli/CliContext.h"
#include "quendel_cli/CliLog.h"
#include "quendel_cli/CliOptions.h"
#include "quendel_cli/ConsoleUi.h"
#include "quendel_cli/ExitCodes.h"
#include "tools/quendel_wizard/rapi/RapiFunctions.h"
#include "tools/quendel_wizard/targets/TargetLists.h"

#include <cinttypes>
#include <cstdio>

namespace quendelcli {

using common::debug::LogError;

namespace {

void PrintTarget(const char* kind, const std::string& root, const wizard::BaseStorage& storage)
{
    std::printf("%s\t%s\t%" PRIu64 "\t%" PRIu64 "\n", kind, root.c_str(), storage.freeSize,
                storage.totalSize);
}

} // namespace

int RunTargets(CliContext& context)
{
    std::vector<wizard::LogicalDrive> cards = wizard::ListMemoryCards();
    const std::string& given = context.options.card;
    if (!given.empty()) {
        const std::vector<wizard::LogicalDrive> named = wizard::MemoryCardsFrom({}, {given});
        if (named.empty()) {
            QND_LOG(QuendelCli, LogError, "Memory card folder '%s' cannot be measured", given);
            return kExitFailure;
        }
        bool listed = false;
        for (const wizard::LogicalDrive& card : cards)
            listed = listed || card.equals(named.front());
        if (!listed)
            cards.push_back(named.front());
    }

    std::printf("kind\troot\tfree\ttotal\n");
    for (const wizard::LogicalDrive& card : cards)
        PrintTarget("card", card.root, card);
    std::fflush(stdout);

    if (!wizard::RapiAvailable()) {
        std::fprintf(stderr, "quendel-cli: no device link library (%s); memory cards only\n",
                     wizard::kRapiLibraryVariable);
        return kExitOk;
    }
    const std::vector<wizard::MountPoint> mountPoints = wizard::ListDeviceMountPoints(context.ui);
    if (mountPoints.empty())
        std::fprintf(stderr, "quendel-cli: no device answered\n");
    for (const wizard::MountPoint& mountPoint : mountPoints)
        PrintTarget("device", mountPoint.path, mountPoint);
    std::fflush(stdout);
    return kExitOk;
}

} // namespace quendelcli
