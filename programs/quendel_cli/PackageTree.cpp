/*
 * Reads the updater service's groups and packages into a flat list of TreeGroup records and
 * compares version strings. TreeReader starts at the top level (-1) and, for each group, asks the
 * service for one model per chosen variant (0 install, 1 uninstall), merging rows by id. After the
 * walk it fills each package's own name from the package database. The stop callback is checked
 * before each child group, so a stopped read returns the groups gathered so far.
 */
#include "quendel_cli/PackageTree.h"

#include "updaterlib/GroupModel.h"
#include "updaterlib/Package.h"
#include "updaterlib/PackageDatabase.h"
#include "updaterlib/PackageModel.h"
#include "updaterlib/UpdaterService.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

namespace quendelcli {
namespace {

using updaterlib::GroupModel;
using updaterlib::PackageModel;

constexpr int kInstallVariant = 0;
constexpr int kUninstallVariant = 1;
constexpr int kTopLevel = -1;

// For Both the install variant comes first, so a group or package present in both keeps the
// install row's values.
std::vector<int> Variants(TreeView view)
{
    switch (view) {
    case TreeView::Install:
        return {kInstallVariant};
    case TreeView::Uninstall:
        return {kUninstallVariant};
    case TreeView::Both:
        break;
    }
    return {kInstallVariant, kUninstallVariant};
}

std::string Text(const updaterlib::SnapshotTable& table, int row, int column)
{
    // A null text becomes an empty string.
    const char* text = table.GetTextValue(row, column);
    return text ? text : "";
}

class TreeReader
{
public:
    TreeReader(updaterlib::UpdaterService& service, TreeView view, const std::function<bool()>& stopped)
        : m_service(service), m_variants(Variants(view)), m_stopped(stopped)
    {}

    std::vector<TreeGroup> Read()
    {
        _ReadGroups(kTopLevel, 0);
        _FillNames();
        return std::move(m_groups);
    }

private:
    void _ReadGroups(int parentId, int depth)
    {
        std::vector<TreeGroup> children;
        // seen drops an id already read from the other variant.
        std::set<int> seen;
        for (int variant : m_variants) {
            const auto model = m_service.CreateGroupModel(parentId, variant);
            for (int row = 0; model && row < model->GetRowCount(); ++row) {
                TreeGroup group;
                group.id = model->GetIntValue(row, GroupModel::kGroupId);
                if (!seen.insert(group.id).second)
                    continue;
                group.name = Text(*model, row, GroupModel::kGroupName);
                group.description = Text(*model, row, GroupModel::kDescription);
                group.depth = depth;
                children.push_back(std::move(group));
            }
        }
        // Each group is pushed before its subgroups, giving a depth-first pre-order: A (depth 0),
        // A1 (1), B (0).
        for (TreeGroup& child : children) {
            // On stop the remaining siblings and their subtrees are left out; each caller up the
            // recursion sees the same callback and stops too.
            if (m_stopped && m_stopped())
                return;
            // The id is copied before child is moved from.
            const int id = child.id;
            _ReadPackages(child);
            m_groups.push_back(std::move(child));
            _ReadGroups(id, depth + 1);
        }
    }

    void _ReadPackages(TreeGroup& group)
    {
        std::set<int> seen;
        for (int variant : m_variants) {
            const auto model = m_service.CreatePackageModel(group.id, variant);
            for (int row = 0; model && row < model->GetRowCount(); ++row) {
                TreePackage package;
                package.id = model->GetIntValue(row, PackageModel::kId);
                if (!seen.insert(package.id).second)
                    continue;
                package.display = Text(*model, row, PackageModel::kName);
                package.version = Text(*model, row, PackageModel::kVersion);
                package.size = static_cast<uint32_t>(model->GetIntValue(row, PackageModel::kSize));
                package.status = model->Status(row);
                package.order = model->Order(row);
                package.mandatory = model->GetIntValue(row, PackageModel::kMandatory) == 1;
                package.oldId = model->GetIntValue(row, PackageModel::kOldId);
                package.oldVersion = Text(*model, row, PackageModel::kOldVersion);
                package.oldSize =
                    static_cast<uint32_t>(std::max(model->GetIntValue(row, PackageModel::kOldSize), 0));
                // Zero or negative old ids become -1; a negative old size was raised to 0 above.
                if (package.oldId <= 0)
                    package.oldId = -1;
                group.packages.push_back(std::move(package));
            }
        }
    }

    // The models show the display name; commands take the package's own.
    void _FillNames()
    {
        const std::shared_ptr<updaterlib::PackageDatabase> database = m_service.Database();
        std::map<int, std::string> names;
        // Names stay empty when there is no database, no group was read, or the lookup fails.
        if (!database || m_groups.empty() || database->GetPackageNames(names) != updaterlib::DbResult::Ok)
            return;
        for (TreeGroup& group : m_groups)
            for (TreePackage& package : group.packages)
                if (auto it = names.find(package.id); it != names.end())
                    package.name = it->second;
    }

    updaterlib::UpdaterService& m_service;
    const std::vector<int> m_variants;
    // Held by reference; the reader lives only for one ReadPackageTree call, whose argument
    // outlives it.
    const std::function<bool()>& m_stopped;
    std::vector<TreeGroup> m_groups;
};

// True only for a non-empty string of ASCII digits.
bool IsNumber(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
    });
}

// Splits on every dot: "1..2" gives "1", "" and "2", and an empty version gives one empty part.
std::vector<std::string> Parts(const std::string& version)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t dot = version.find('.', start);
        parts.push_back(version.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos)
            return parts;
        start = dot + 1;
    }
}

} // namespace

std::vector<TreeGroup> ReadPackageTree(updaterlib::UpdaterService& service, TreeView view,
                                       const std::function<bool()>& stopped)
{
    return TreeReader(service, view, stopped).Read();
}

// Numeric parts compare by value and other parts by byte order; the first difference decides.
// Example: "1.10" against "1.9" compares "10" with "9", the longer number wins, so the result is
// 1.
int CompareVersions(const std::string& left, const std::string& right)
{
    const std::vector<std::string> a = Parts(left);
    const std::vector<std::string> b = Parts(right);
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        // A missing part counts as the smallest: 1.2 before 1.2.0.
        if (i >= a.size())
            return -1;
        if (i >= b.size())
            return 1;
        if (IsNumber(a[i]) && IsNumber(b[i])) {
            // Leading zeros are stripped but one digit kept: "007" becomes "7" and "000" becomes
            // "0", so a longer digit string is the larger number.
            const std::string x = a[i].substr(std::min(a[i].find_first_not_of('0'), a[i].size() - 1));
            const std::string y = b[i].substr(std::min(b[i].find_first_not_of('0'), b[i].size() - 1));
            if (x.size() != y.size())
                return x.size() < y.size() ? -1 : 1;
            if (const int order = x.compare(y))
                return order < 0 ? -1 : 1;
        } else if (const int order = a[i].compare(b[i])) {
            return order < 0 ? -1 : 1;
        }
    }
    return 0;
}

} // namespace quendelcli
