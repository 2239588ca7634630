#include "installer/rapi/EmbeddedPrograms.h"

#include <cstddef>

// Defined in the source generated at build time from the built programs.
namespace wizard::embedded {
extern const unsigned char kAgentProgram[];
extern const size_t kAgentProgramSize;
extern const unsigned char kLauncherProgram[];
extern const size_t kLauncherProgramSize;
} // namespace wizard::embedded

namespace wizard {

std::span<const uint8_t> ProgramResource(int id)
{
    switch (id) {
    case kAgentProgramId:
        return {embedded::kAgentProgram, embedded::kAgentProgramSize};
    case kLauncherProgramId:
        return {embedded::kLauncherProgram, embedded::kLauncherProgramSize};
    default:
        return {};
    }
}

} // namespace wizard
