/*
 * Builds the logging sinks from the LOG section of the settings. Each sink kind reads keys
 * "<kind>.<Level>", whose values are channel specs handed to AttachSink. The debugger sink is
 * always created; the other sinks are created only when at least one of their level keys is
 * non-empty. The returned LogConfiguration owns every sink.
 */
#include "libs/common/debug/ConfigureLogging.h"

#include "libs/common/debug/DebugSink.h"
#include "libs/common/debug/FileSink.h"
#include "libs/common/debug/RingSink.h"
#include "libs/common/debug/StdErrSink.h"
#include "libs/common/file/FileSystem.h"
#include "libs/common/file/Path.h"
#include "libs/common/setting/ISetting.h"

namespace common::debug {
namespace {

const std::string kSection = "LOG";

std::string LevelKey(const std::string& kind, int level)
{
    // Example: kind "File" and LogError give the key "File.Error".
    return kind + "." + LevelName(level);
}

} // namespace

std::string ResolveLogPath(const std::string& logDirectory, const std::string& path)
{
    if (file::IsAbsolutePath(path))
        return path;
    // The empty third argument is passed through to ComposePath unchanged.
    return file::ComposePath(logDirectory, path, "");
}

bool AnyLevelConfigured(setting::ISetting& settings, const std::string& kind)
{
    // Covers levels 1 to 4, from LogError to LogDebug.
    for (int level = LogError; level <= LogDebug; ++level) {
        const setting::SettingText value = settings.GetString(kSection, LevelKey(kind, level), std::string());
        if (value.found && !value.text.empty())
            return true;
    }
    return false;
}

void AttachConfiguredLevels(setting::ISetting& settings, const std::string& kind, LogSink& sink)
{
    for (int level = LogError; level <= LogDebug; ++level)
        AttachSink(sink, settings.GetString(kSection, LevelKey(kind, level), std::string()).text, level);
}

LogConfiguration ConfigureLogging(setting::ISetting& settings)
{
    return ConfigureLogging(settings, file::ModuleFileStem());
}

LogConfiguration ConfigureLogging(setting::ISetting& settings, const std::string& baseName)
{
    LogConfiguration config;
    const std::string logDirectory = settings.Directory3();

    // Kept in the configuration even when no Debugger key is set; it is then linked but attached
    // to no channel.
    auto debugSink = std::make_unique<DebugSink>();
    AttachConfiguredLevels(settings, "Debugger", *debugSink);
    config.sinks.push_back(std::move(debugSink));

    if (AnyLevelConfigured(settings, "StdErr")) {
        auto sink = std::make_unique<StdErrSink>(settings.GetString(kSection, "StdErr.Colors", "RYwc").text);
        AttachConfiguredLevels(settings, "StdErr", *sink);
        config.sinks.push_back(std::move(sink));
    }

    if (AnyLevelConfigured(settings, "File")) {
        const std::string path = settings.GetString(kSection, "File.Path", baseName + ".log").text;
        // Setting File.Path to an empty value turns the file sink off even when its levels are
        // configured.
        if (!path.empty()) {
            auto sink = std::make_unique<FileSink>(ResolveLogPath(logDirectory, path));
            AttachConfiguredLevels(settings, "File", *sink);
            config.sinks.push_back(std::move(sink));
        }
    }

    if (AnyLevelConfigured(settings, "Ring")) {
        const std::string path = settings.GetString(kSection, "Ring.Path", baseName + ".err").text;
        const std::string spec = settings.GetString(kSection, "Ring.Spec", RingSink::kDefaultSpec).text;
        if (!path.empty()) {
            std::string error;
            auto sink = RingSink::Create(ResolveLogPath(logDirectory, path), spec, &error);
            if (sink) {
                AttachConfiguredLevels(settings, "Ring", *sink);
                config.sinks.push_back(std::move(sink));
            } else {
                // Only the last refused part is reported, and the ring sink is then left out.
                config.error = "Ring.Spec: " + error;
            }
        }
    }
    return config;
}

} // namespace common::debug
