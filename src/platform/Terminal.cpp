/*
 * Tells whether a stdio stream is attached to a terminal; a null stream gives false.
 */
#include "platform/Terminal.h"

#include <unistd.h>

namespace platform {

bool IsTerminal(std::FILE* stream)
{
    const int descriptor = stream ? fileno(stream) : -1;
    return descriptor >= 0 && isatty(descriptor) == 1;
}

} // namespace platform
