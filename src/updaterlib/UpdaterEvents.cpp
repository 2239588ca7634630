#include "updaterlib/UpdaterEvents.h"

namespace updaterlib {

const char* PreparationMessage(int32_t code)
{
    switch (code) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case kResultDatabase:
    case kResultReadFailed:
    case 10:
    case 11:
    case 12:
    case 13:
    case 15:
    case 16:
        return "internal error";
    case kResultDownloadFailed:
        return "download failed";
    case kResultBusy:
        return "something went wrong and we don't know what";
    case kResultIntegrity:
        return "file integrity check failed";
    case kResultIo:
        return "I/O";
    case kResultNoSpace:
        return "not enough free space";
    case kResultCancelled:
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
