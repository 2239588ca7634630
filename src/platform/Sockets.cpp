#include "platform/Sockets.h"

#include <sys/socket.h>

namespace platform {

void SetExclusiveListenOptions(int socket)
{
    const int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

} // namespace platform
