#pragma once

namespace platform {

// Options for a listening socket: the address may be reused right after a
// previous server closed (TIME_WAIT), but the port is never shared with a
// second listener, so a busy port makes the bind fail.
void SetExclusiveListenOptions(int socket);

} // namespace platform
