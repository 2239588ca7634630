/*
 * Maps a preparation result to the short message a preparation's TaskDoneEvent carries when no
 * message is given. Several failure codes share one generic text, and any code not listed here
 * yields an empty string.
 */
#include "updaterlib/UpdaterEvents.h"

namespace updaterlib {

const char* PreparationMessage(UpdaterResult code)
{
    // Codes 10 to 16 and 24 to 26 have texts though the engine never makes them.
    switch (ValueOf(code)) {
    case ValueOf(UpdaterResult::NoDownloadManager):
    case ValueOf(UpdaterResult::CacheFileIsRoot):
    case ValueOf(UpdaterResult::CacheDirFailed):
    case ValueOf(UpdaterResult::OldCacheFileFailed):
    case ValueOf(UpdaterResult::RequestRefused):
    case ValueOf(UpdaterResult::Database):
    case ValueOf(UpdaterResult::ReadFailed):
    // Bare numbers and ValueOf of named codes are case labels of the same integer switch, so
    // ValueOf must be usable in a constant expression.
    case 10:
    case 11:
    case 12:
    case 13:
    case 15:
    case 16:
        return "internal error";
    case ValueOf(UpdaterResult::DownloadFailed):
        return "download failed";
    case ValueOf(UpdaterResult::Busy):
        return "something went wrong and we don't know what";
    case ValueOf(UpdaterResult::Integrity):
        return "file integrity check failed";
    case ValueOf(UpdaterResult::Io):
        return "I/O";
    case ValueOf(UpdaterResult::NoSpace):
        return "not enough free space";
    case ValueOf(UpdaterResult::Cancelled):
        return "cancelled";
    case 24:
        return "unknown";
    case 25:
        return "network access was denied";
    case 26:
        return "version change check";
    default:
        return "";
    }
}

} // namespace updaterlib
