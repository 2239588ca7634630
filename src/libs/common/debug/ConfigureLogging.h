#pragma once

#include "libs/common/debug/LogSink.h"

#include <memory>
#include <string>
#include <vector>

namespace common::setting {
class ISetting;
}

namespace common::debug {

// The sinks made by the configuration step. Keeping this object alive keeps
// them attached; the application keeps it until the process ends.
struct LogConfiguration
{
    std::vector<std::unique_ptr<LogSink>> sinks;
    // Why a part of the configuration was refused (an invalid ring spec);
    // empty when everything was configured.
    std::string error;
};

// Reads the LOG section and creates and attaches the debugger, standard-error,
// file and flight-recorder sinks. `baseName` names the default log files;
// relative file paths are resolved in the settings' log directory (Directory3).
LogConfiguration ConfigureLogging(setting::ISetting& settings, const std::string& baseName);

// The executable's stem, the default `baseName`.
LogConfiguration ConfigureLogging(setting::ISetting& settings);

// An absolute path unchanged; a relative one inside `logDirectory`.
std::string ResolveLogPath(const std::string& logDirectory, const std::string& path);

// For levels 1 to 4, attaches the sink with the spec read from "<kind>.<Level>".
void AttachConfiguredLevels(setting::ISetting& settings, const std::string& kind, LogSink& sink);

// Whether any of the four "<kind>.<Level>" keys holds a non-empty spec.
bool AnyLevelConfigured(setting::ISetting& settings, const std::string& kind);

} // namespace common::debug
