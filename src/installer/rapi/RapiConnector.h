#pragma once

#include <cstdint>

namespace wizard {

class UserInterfaceServices;

// The state of one piece of work with the device: whether the link is
// connected and whether the agent was written to the device. Made by the
// operation that talks to the device; the target factory shares it with its
// file tasks, which only read it.
struct RapiConnector
{
    bool connected = false;
    bool agentDeployed = false;
};

// How long a connection attempt may take before the device counts as absent.
inline constexpr uint32_t kConnectWaitMs = 500;

// One connection attempt: sets and answers `connected`. Loads the link
// library first when nothing loaded it yet. Called on the user-interface
// thread (wizard, pages) and on worker threads (target tasks).
bool Connect(RapiConnector& connector, uint32_t waitMs = kConnectWaitMs);

// Connects, and while that fails asks "MB_TEXT_ERRCONNDEV" (caption
// "MB_CAP_ERRCONNDEV", Yes/No): Yes tries again, No gives up. Shows the wait
// cursor meanwhile unless the update page's look-up has run. Answers
// `connected`. User-interface thread.
bool ConnectWithRetry(RapiConnector& connector, UserInterfaceServices& ui, uint32_t waitMs = kConnectWaitMs);

// Set once by the update page's look-up step and never cleared; from then on
// connecting leaves the cursor alone.
void SetUpdateLookupRunning();
bool UpdateLookupRunning();

} // namespace wizard
