// The navigator launcher that device models with their own navigation menu
// start instead of their maker's program. It looks for the installed car
// navigation application on the device's storages (the folders at the top of
// the device root other than "Windows") and starts it with the arguments it
// was given. Exit code 1 when none is installed.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The application folders the installer may have used, newest first.
constexpr const char* kInstallFolders[] = {
    "Trevandor Car Navigation",
    "Program Files/Melcora Software/Quendel",
    "RozAza/RozAza",
};
constexpr const char* kProgram = "Quendel.exe";

std::vector<fs::path> Storages(const fs::path& deviceRoot)
{
    std::vector<fs::path> storages;
    std::error_code ec;
    for (fs::directory_iterator it(deviceRoot, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_directory(typeError) && strcasecmp(it->path().filename().c_str(), "Windows") != 0)
            storages.push_back(it->path());
    }
    std::sort(storages.begin(), storages.end());
    return storages;
}

} // namespace

int main(int argc, char** argv)
{
    for (const fs::path& storage : Storages(".")) {
        for (const char* folder : kInstallFolders) {
            const fs::path program = storage / folder / kProgram;
            std::error_code ec;
            if (!fs::is_regular_file(program, ec))
                continue;
            std::vector<char*> arguments;
            std::string programText = program.string();
            arguments.push_back(programText.data());
            for (int i = 1; i < argc; ++i)
                arguments.push_back(argv[i]);
            arguments.push_back(nullptr);
            if (chdir((storage / folder).c_str()) == 0)
                execv(kProgram, arguments.data());
            std::fprintf(stderr, "Cannot start %s\n", programText.c_str());
            return 1;
        }
    }
    std::fprintf(stderr, "Car Navigation is not installed on this device\n");
    return 1;
}
