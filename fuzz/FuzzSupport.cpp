/*
 * Keeps one scratch folder and one capturing log sink for the whole process, each made on first
 * use; every run clears the sink's messages, and a broken expectation prints one line and aborts.
 */
#include "FuzzSupport.h"

#include "support/CaptureSink.h"
#include "support/TempDir.h"

#include <cstdio>
#include <cstdlib>

namespace fuzzsupport {
namespace {

testsupport::TempDir& Scratch()
{
    static testsupport::TempDir dir;
    return dir;
}

testsupport::CaptureSink& Sink()
{
    static testsupport::CaptureSink sink("ALL", common::debug::LogDebug);
    return sink;
}

} // namespace

void BeginRun()
{
    Sink().Clear();
}

std::string ScratchPath(std::string_view name)
{
    return Scratch() / std::string(name);
}

void Fail(const char* what)
{
    std::fprintf(stderr, "Broken expectation: %s\n", what);
    // abort, not exit, so that libFuzzer counts the run as a crash and keeps its input.
    std::abort();
}

} // namespace fuzzsupport
