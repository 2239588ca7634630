#include "quendel_cli/TargetsCommand.h"

#include "installer/rapi/RapiFunctions.h"
#include "installer/targets/TargetLists.h"
#include "platform/MountTable.h"
#include "platform/WaitHandle.h"
#include "quendel_cli/CliContext.h"
#include "quendel_cli/CliLog.h"
#include "quendel_cli/CliOptions.h"
#include "quendel_cli/ConsoleUi.h"
#include "quendel_cli/ExitCodes.h"
#include "quendel_cli/Interruption.h"

#include <cinttypes>
#include <cstdio>
#include <optional>
#include <string>

namespace quendelcli {

using common::debug::LogError;

namespace {

// One target as `targets` lists it: kind, root, free and total bytes.
std::string TargetLine(const char* kind, const std::string& root, const wizard::BaseStorage& storage)
{
    return std::string(kind) + "\t" + root + "\t" + std::to_string(storage.freeSize) + "\t"
           + std::to_string(storage.totalSize) + "\n";
}

// The memory cards as `targets` lists them, with a heading.
std::string CardListing(const std::vector<wizard::LogicalDrive>& cards)
{
    std::string text = "kind\troot\tfree\ttotal\n";
    for (const wizard::LogicalDrive& card : cards)
        text += TargetLine("card", card.root, card);
    return text;
}

// Lists the memory cards, and again whenever the list changes, each listing
// followed by an empty line, until interrupted. Woken only by the mount
// table's changes, the card folders' coming and going and the interruption,
// never by a timer.
int WatchCards(CliContext& context)
{
    platform::MountTableWatch watch(wizard::ConfiguredCardFolders());
    platform::WaitHandle stop(true);
    if (!watch.IsValid() || !stop.IsValid()) {
        QND_LOG(QuendelCli, LogError, "The mount table cannot be watched");
        return kExitFailure;
    }
    InterruptionScope scope(context.interruption, [&stop] { stop.Set(); });
    std::optional<std::string> shown;
    for (;;) {
        // A card's size changes as it fills; only a card coming or going is
        // news, also where a configured folder stays when its card is out.
        // One reading of the mount table for the list and its mount states.
        const std::vector<platform::MountEntry> table = platform::ReadMountTable();
        std::vector<wizard::LogicalDrive> cards = wizard::ListMemoryCards(table);
        std::string roots;
        for (const wizard::LogicalDrive& card : cards)
            roots += card.root + (wizard::IsMountRoot(table, card.root) ? "\tmounted\n" : "\n");
        if (roots != shown) {
            std::printf("%s\n", CardListing(cards).c_str());
            std::fflush(stdout);
            shown = roots;
        }
        switch (watch.Wait(stop.Handle(), -1)) {
        case platform::MountTableWatch::Result::Changed:
            break;
        case platform::MountTableWatch::Result::Woken:
            return kExitOk;
        case platform::MountTableWatch::Result::TimedOut:
        case platform::MountTableWatch::Result::Failed:
            QND_LOG(QuendelCli, LogError, "Watching the mount table failed");
            return kExitFailure;
        }
    }
}

} // namespace

int RunTargets(CliContext& context)
{
    if (context.options.watch)
        return WatchCards(context);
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

    std::printf("%s", CardListing(cards).c_str());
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
        std::printf("%s", TargetLine("device", mountPoint.path, mountPoint).c_str());
    std::fflush(stdout);
    return kExitOk;
}

} // namespace quendelcli
