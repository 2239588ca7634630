#pragma once

#include "updaterlib/EngineValues.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace updaterlib {
class UpdaterService;
}

namespace quendelcli {

struct TreePackage
{
    int id = -1;
    std::string name;    // the package's own name, as install and remove take it
    std::string display; // its name in the user's language
    std::string version;
    uint32_t size = 0;
    updaterlib::PackageStatus status = updaterlib::PackageStatus::Default;
    updaterlib::PackageOrder order =
        updaterlib::PackageOrder::Undefined; // what a run asked for it, and a failed or stopped one left
    bool mandatory = false;
    // The installed version of the same name that this package would replace.
    int oldId = -1;
    std::string oldVersion;
    uint32_t oldSize = 0;
};

struct TreeGroup
{
    int id = -1;
    std::string name; // in the user's language
    std::string description;
    int depth = 0; // 0 for a top-level group
    std::vector<TreePackage> packages;
};

// The group tree as the install page builds it from the service's models, in
// its install view (what can still be installed, with the installed version
// it would replace) or its uninstall view (what is installed or prepared),
// or both merged: groups in depth-first order, each with its packages. A
// package listed under several groups appears under each.
// Main thread, on an open session's service.
enum class TreeView
{
    Install,
    Uninstall,
    Both,
};
// `stopped`, when given, is asked before each group: true ends the reading
// with the groups read so far.
std::vector<TreeGroup> ReadPackageTree(updaterlib::UpdaterService& service, TreeView view,
                                       const std::function<bool()>& stopped = {});

// Orders versions part by part ("." separates parts), numbers by value and
// other parts by text: negative, zero or positive like strcmp.
int CompareVersions(const std::string& left, const std::string& right);

} // namespace quendelcli
