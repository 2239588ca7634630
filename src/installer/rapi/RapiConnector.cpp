/*
 * Connects to the device through the loaded link library, either once with a time limit or
 * repeatedly while the user agrees to retry. A process-wide flag, set once, stops later attempts
 * from touching the cursor.
 */
#include "installer/rapi/RapiConnector.h"

#include "installer/app/UserInterfaceServices.h"
#include "installer/localization/LocaleManager.h"
#include "installer/rapi/RapiFunctions.h"
#include "platform/PollWait.h"

#include <atomic>

namespace wizard {
namespace {

// Atomic so that any thread may set or read it without a lock.
std::atomic<bool> g_updateLookupRunning{false};

} // namespace

bool Connect(RapiConnector& connector, uint32_t waitMs)
{
    EnsureRapiLoaded();
    // Cleared first so that every failed path below leaves the connector marked as not connected.
    connector.connected = false;
    if (!RapiAvailable())
        return false;
    const RapiFunctions& rapi = Rapi();
    devlink::InitInfo init{devlink::kInitInfoSize, -1, devlink::kOk};
    if (rapi.CeRapiInitEx(&init) < 0)
        return false;
    if (platform::WaitReadable(init.event, static_cast<int>(waitMs)) != platform::WaitResult::Signalled)
        return false;
    if (init.result < 0) {
        rapi.CeRapiUninit();
        return false;
    }
    connector.connected = true;
    return true;
}

bool ConnectWithRetry(RapiConnector& connector, UserInterfaceServices& ui, uint32_t waitMs)
{
    // Decided once before the loop, so the busy cursor set here is the one cleared below even if
    // the flag is set meanwhile.
    const bool cursor = !UpdateLookupRunning();
    if (cursor)
        ui.SetBusy(true);
    while (!Connect(connector, waitMs)) {
        MessageRequest question;
        question.captionKey = "MB_CAP_ERRCONNDEV";
        question.textKey = "MB_TEXT_ERRCONNDEV";
        question.caption = LocaleManager::CurrentText("MB_CAP_ERRCONNDEV");
        question.text = LocaleManager::CurrentText("MB_TEXT_ERRCONNDEV");
        question.icon = MessageIcon::Question;
        question.buttons = MessageButtons::YesNo;
        // Any answer but Yes, including a closed box, ends the retries with the connector still
        // not connected.
        if (ui.ShowMessage(question) != kResultYes)
            break;
    }
    if (cursor)
        ui.SetBusy(false);
    return connector.connected;
}

void SetUpdateLookupRunning()
{
    g_updateLookupRunning = true;
}

bool UpdateLookupRunning()
{
    return g_updateLookupRunning;
}

} // namespace wizard
