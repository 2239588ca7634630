#pragma once

#include <string>

namespace common::setting {
class ISetting;
}

namespace quendelcli {

class ConsoleUi;
class Interruption;
class ProgressLine;
struct CliOptions;

// What every command works with, set up by CliApplication before it runs.
struct CliContext
{
    const CliOptions& options;
    std::string workDir; // with a trailing '/'
    common::setting::ISetting& settings;
    ConsoleUi& ui;
    ProgressLine& progress;
    Interruption& interruption;
};

} // namespace quendelcli
