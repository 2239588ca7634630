#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// What every fuzz target shares: a scratch folder for readers that take files,
// and a log sink on every channel, so that each logging statement reached also
// formats its message from the fuzzed text. libFuzzer calls a target on one
// thread at a time.
namespace fuzzsupport {

// Starts one run: forgets the messages of the previous one.
void BeginRun();

// A fresh folder for this process, removed at exit; `name` joined onto it.
std::string ScratchPath(std::string_view name);

// Reports a broken expectation of a target and stops the run as a crash.
[[noreturn]] void Fail(const char* what);
inline void Check(bool holds, const char* what)
{
    if (!holds)
        Fail(what);
}

inline std::string AsText(const uint8_t* data, size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

} // namespace fuzzsupport
