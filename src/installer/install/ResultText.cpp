/*
 * Turns the result of an updater command, or a refused package, into one line of text for the
 * user, built from localized texts looked up by key. ResultText picks the wording by the result
 * code and fills in the package, file, place, server or status where they are known; a cause
 * reported by the target replaces that wording for any failure. Line assembles each sentence from
 * a main text, the labelled values that are not empty, and what to do.
 */
#include "installer/install/ResultText.h"

#include "installer/localization/LocaleManager.h"
#include "libs/common/network/http/HttpEvent.h"
#include "platform/LastError.h"

#include <utility>
#include <vector>

namespace wizard {

namespace {

using common::network::http::HttpEvent;

// Tells a missing catalogue apart from the other server statuses.
constexpr int32_t kHttpNotFound = 404;

std::string Text(const char* key)
{
    return LocaleManager::CurrentText(key);
}

// "what (label value, label value). to do."
std::string Line(const char* what, const std::vector<std::pair<const char*, std::string>>& names,
                 const char* toDo)
{
    std::string line = Text(what);
    std::string named;
    for (const auto& [label, value] : names) {
        if (value.empty())
            continue;
        named += (named.empty() ? "" : ", ") + Text(label) + " " + value;
    }
    if (!named.empty())
        line += " (" + named + ")";
    line += ".";
    if (toDo)
        line += " " + Text(toDo) + ".";
    return line;
}

std::string SynchronizationText(const SessionTaskResult& result, const ResultPlaces& places)
{
    const int32_t status = result.httpStatus;
    // Unreachable and stalled are checked before the status number, so their own wording wins; a
    // status of 0 or less shows no status label.
    if (HttpEvent::IsUnreachable(status))
        return Line("DLG_RES_NOSERVER", {{"DLG_RES_SERVER", places.server}}, "DLG_RES_NOSERVER_DO");
    if (HttpEvent::IsStalled(status))
        return Line("DLG_RES_STALLED", {{"DLG_RES_SERVER", places.server}}, "DLG_RES_STALLED_DO");
    if (status == kHttpNotFound)
        return Line("DLG_RES_NOCATALOGUE", {{"DLG_RES_SERVER", places.server}}, "DLG_RES_NOCATALOGUE_DO");
    return Line(
        "DLG_RES_SERVERSTATUS",
        {{"DLG_RES_SERVER", places.server}, {"DLG_RES_STATUS", status > 0 ? std::to_string(status) : ""}},
        "DLG_RES_SERVERSTATUS_DO");
}

// Downloads and checks go to the working folder; only processing writes the target.
const std::string& FailedPlace(const SessionTaskResult& result, const ResultPlaces& places)
{
    // A path reported by the engine wins; otherwise processing failed on the target, and the other
    // commands failed in the working folder.
    if (!result.detail.path.empty())
        return result.detail.path;
    return result.kind == updaterlib::TaskKind::Processing ? places.target : places.workDir;
}

// What a file-system failure is called and what to do about it, by the
// system error behind it.
std::pair<const char*, const char*> FileSystemKeys(int32_t systemError)
{
    // Any code not listed, including 0, gets the general input/output wording.
    switch (static_cast<uint32_t>(systemError)) {
    case platform::kErrorWriteProtect:
        return {"DLG_RES_READONLY", "DLG_RES_READONLY_DO"};
    case platform::kErrorAccessDenied:
        return {"DLG_RES_ACCESS", "DLG_RES_ACCESS_DO"};
    case platform::kErrorPathNotFound:
        return {"DLG_RES_GONE", "DLG_RES_GONE_DO"};
    case platform::kErrorCantResolveFilename:
        return {"DLG_RES_LINK", "DLG_RES_LINK_DO"};
    default:
        return {"DLG_RES_IO", "DLG_RES_IO_DO"};
    }
}

std::string FileSystemText(const SessionTaskResult& result, const ResultPlaces& places)
{
    const auto [what, toDo] = FileSystemKeys(result.detail.systemError);
    return Line(what,
                {{"DLG_RES_PACKAGE", result.detail.package},
                 {"DLG_RES_FILE", result.detail.file},
                 {"DLG_RES_PLACE", FailedPlace(result, places)}},
                toDo);
}

// The target's own account of a failed write, with the package it belongs to
// and what to do as the result's general text would say it.
std::string CauseText(const SessionTaskResult& result)
{
    // Example: cause "Cannot write a.dll." with package P gives "Cannot write a.dll (Package P).";
    // the final period is dropped so the parenthesis falls inside the sentence.
    std::string line = result.cause;
    if (!result.detail.package.empty()) {
        if (line.ends_with('.'))
            line.pop_back();
        line += " (" + Text("DLG_RES_PACKAGE") + " " + result.detail.package + ").";
    }
    const char* toDo = nullptr;
    // Only NoSpace and Io add what to do; for other codes the cause and package stand alone.
    if (result.code == updaterlib::UpdaterResult::NoSpace)
        toDo = "DLG_RES_NOSPACE_DO";
    else if (result.code == updaterlib::UpdaterResult::Io)
        toDo = FileSystemKeys(result.detail.systemError).second;
    if (toDo)
        line += " " + Text(toDo) + ".";
    return line;
}

} // namespace

std::string ResultText(const SessionTaskResult& result, const ResultPlaces& places)
{
    const updaterlib::ResultDetail& detail = result.detail;
    const bool synchronization = result.kind == updaterlib::TaskKind::Synchronization;
    // A non-empty cause wins for any failure; with Ok, it is ignored and the text stays empty.
    if (result.code != updaterlib::UpdaterResult::Ok && !result.cause.empty())
        return CauseText(result);
    switch (result.code) {
    case updaterlib::UpdaterResult::Ok:
        // An empty text means there is nothing to tell.
        return {};
    case updaterlib::UpdaterResult::NoDownloadManager:
    case updaterlib::UpdaterResult::CacheFileIsRoot:
    case updaterlib::UpdaterResult::CacheDirFailed:
    case updaterlib::UpdaterResult::OldCacheFileFailed:
    case updaterlib::UpdaterResult::RequestRefused:
        // These codes all concern the working folder, which is named as the place.
        return Line("DLG_RES_CACHE", {{"DLG_RES_PLACE", places.workDir}}, "DLG_RES_CACHE_DO");
    case updaterlib::UpdaterResult::DownloadFailed:
        // A download failure while synchronizing concerns the catalogue server; at any other time
        // it concerns a package file.
        if (synchronization)
            return SynchronizationText(result, places);
        return Line("DLG_RES_DOWNLOAD",
                    {{"DLG_RES_PACKAGE", detail.package},
                     {"DLG_RES_FILE", detail.file},
                     {"DLG_RES_STATUS", result.httpStatus > 0 ? std::to_string(result.httpStatus) : ""}},
                    "DLG_RES_DOWNLOAD_DO");
    case updaterlib::UpdaterResult::ParseFailed:
        return Line("DLG_RES_BADCATALOGUE", {{"DLG_RES_SERVER", places.server}}, "DLG_RES_BADCATALOGUE_DO");
    case updaterlib::UpdaterResult::Database:
    case updaterlib::UpdaterResult::ReadFailed:
        // The place is the engine's path as it stands, without FailedPlace's fallback, so an empty
        // path names no place.
        return Line("DLG_RES_DATABASE", {{"DLG_RES_PACKAGE", detail.package}, {"DLG_RES_PLACE", detail.path}},
                    "DLG_RES_DATABASE_DO");
    case updaterlib::UpdaterResult::Busy:
        return Line("DLG_RES_BUSY", {}, "DLG_RES_BUSY_DO");
    case updaterlib::UpdaterResult::Integrity:
        return Line("DLG_RES_CHECKSUM", {{"DLG_RES_PACKAGE", detail.package}, {"DLG_RES_FILE", detail.file}},
                    "DLG_RES_CHECKSUM_DO");
    case updaterlib::UpdaterResult::Io:
        return FileSystemText(result, places);
    case updaterlib::UpdaterResult::NoSpace:
        return Line("DLG_RES_NOSPACE",
                    {{"DLG_RES_PACKAGE", detail.package},
                     {"DLG_RES_FILE", detail.file},
                     {"DLG_RES_PLACE", FailedPlace(result, places)}},
                    "DLG_RES_NOSPACE_DO");
    case updaterlib::UpdaterResult::Cancelled:
        return Line("DLG_RES_CANCELLED", {}, nullptr);
    case updaterlib::UpdaterResult::ServerError:
        // The server's own message is shown as it stands.
        return result.message;
    case updaterlib::UpdaterResult::RefusedByCard:
        // The refusal names the file and the card's rule.
        return result.message;
    case updaterlib::UpdaterResult::CatalogueTooLarge:
        return Text("DLG_TI_SYNCERR_TOOLARGE");
    case updaterlib::UpdaterResult::DatabaseDamaged:
        return Line("DLG_RES_DAMAGED", {{"DLG_RES_PLACE", detail.path}}, "DLG_RES_DAMAGED_DO");
    default:
        // An unknown code shows its number so that it can be identified.
        return Line("DLG_RES_UNKNOWN", {{"DLG_RES_CODE", std::to_string(updaterlib::ValueOf(result.code))}},
                    "DLG_RES_UNKNOWN_DO");
    }
}

std::string RefusedText(const updaterlib::RefusedPackage& refused)
{
    // Any reason not listed below is worded as the default.
    const char* reason = "DLG_RES_REFUSED_LEAVES";
    switch (refused.reason) {
    case updaterlib::kRefusedReplacesDatabase:
        reason = "DLG_RES_REFUSED_DATABASE";
        break;
    case updaterlib::kRefusedTooDeep:
        reason = "DLG_RES_REFUSED_DEEP";
        break;
    case updaterlib::kRefusedNoFileName:
        reason = "DLG_RES_REFUSED_NONAME";
        break;
    default:
        break;
    }
    std::string line =
        Text("DLG_RES_REFUSED") + " " + refused.name + " " + refused.version + ": " + Text(reason);
    if (!refused.detail.empty())
        line += " (" + refused.detail + ")";
    return line + ".";
}

std::string RefusedSummary(size_t count)
{
    // The count follows the localized text, e.g. 3 gives "<text> 3."
    return Text("DLG_RES_REFUSED_COUNT") + " " + std::to_string(count) + ".";
}

} // namespace wizard
