/*
 * Turns the --card or --device option into the installer's current target. ChooseTarget takes the
 * card branch whenever --card is non-empty, else the device branch. ChooseCard checks the folder
 * and measures it as a memory card; ChooseMountPoint asks the connected device for its storages
 * and matches one by path. Each branch fills a fresh CurrentTarget and hands it to
 * SetCurrentTarget only on success; each failure is logged and returns false before
 * SetCurrentTarget is reached.
 */
#include "quendel_cli/CliTarget.h"

#include "installer/rapi/RapiFunctions.h"
#include "installer/targets/CurrentTarget.h"
#include "installer/targets/TargetLists.h"
#include "libs/common/file/FileSystem.h"
#include "quendel_cli/CliContext.h"
#include "quendel_cli/CliLog.h"
#include "quendel_cli/CliOptions.h"
#include "quendel_cli/ConsoleUi.h"

#include <algorithm>
#include <cctype>

namespace quendelcli {

using common::debug::LogError;

namespace {

// Normalises both paths before comparing: slashes become backslashes, trailing backslashes go (a
// lone "\" stays), and a missing leading backslash is added. Example: "storage card/" becomes
// "\storage card", which equals "\Storage Card" once case is ignored.
bool SameDevicePath(const std::string& a, const std::string& b)
{
    auto trimmed = [](std::string path) {
        std::replace(path.begin(), path.end(), '/', '\\');
        while (path.size() > 1 && path.back() == '\\')
            path.pop_back();
        if (!path.starts_with('\\'))
            path.insert(path.begin(), '\\');
        return path;
    };
    const std::string left = trimmed(a);
    const std::string right = trimmed(b);
    // The four-iterator form of std::equal also answers false when the lengths differ.
    return std::equal(left.begin(), left.end(), right.begin(), right.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

bool ChooseCard(const std::string& folder)
{
    if (!common::file::DirectoryExists(folder)) {
        QND_LOG(QuendelCli, LogError, "Memory card folder '%s' not found", folder);
        return false;
    }
    // Only the first measured drive is used; an empty list means the folder exists but could not
    // be measured.
    const std::vector<wizard::LogicalDrive> cards = wizard::MemoryCardsFrom({}, {folder});
    if (cards.empty()) {
        QND_LOG(QuendelCli, LogError, "Memory card folder '%s' cannot be measured", folder);
        return false;
    }
    wizard::CurrentTarget target;
    target.device = false;
    target.kindChosen = true;
    target.drive = cards.front();
    wizard::SetCurrentTarget(target);
    return true;
}

bool ChooseMountPoint(CliContext& context, const std::string& path)
{
    if (!wizard::RapiAvailable()) {
        QND_LOG(QuendelCli, LogError, "No device link library (%s); --device needs one",
                wizard::kRapiLibraryVariable);
        return false;
    }
    const std::vector<wizard::MountPoint> mountPoints = wizard::ListDeviceMountPoints(context.ui);
    if (mountPoints.empty()) {
        QND_LOG(QuendelCli, LogError, "No device answered");
        return false;
    }
    // Collects the paths of the storages that did not match, comma separated, for the error
    // message.
    std::string offered;
    for (const wizard::MountPoint& mountPoint : mountPoints) {
        if (SameDevicePath(mountPoint.path, path)) {
            wizard::CurrentTarget target;
            target.device = true;
            target.kindChosen = true;
            target.mountPoint = mountPoint;
            wizard::SetCurrentTarget(target);
            return true;
        }
        offered += (offered.empty() ? "" : ", ") + mountPoint.path;
    }
    QND_LOG(QuendelCli, LogError, "The device has no storage '%s' (it has %s)", path, offered);
    return false;
}

} // namespace

bool ChooseTarget(CliContext& context)
{
    // The parser rejects --card together with --device, so at most one of them is set here.
    if (!context.options.card.empty())
        return ChooseCard(context.options.card);
    return ChooseMountPoint(context, context.options.device);
}

} // namespace quendelcli
