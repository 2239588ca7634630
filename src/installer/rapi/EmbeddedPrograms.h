#pragma once

#include <cstdint>
#include <span>

namespace wizard {

// The programs the installer carries for the device, by resource id.
inline constexpr int kAgentProgramId = 155;
inline constexpr int kLauncherProgramId = 159;

// The bytes of a carried program; empty for an unknown id.
std::span<const uint8_t> ProgramResource(int id);

} // namespace wizard
