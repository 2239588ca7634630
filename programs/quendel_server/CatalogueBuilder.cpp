/*
 * Loads a packages folder into groups and packages, checks it, and writes the output that the
 * server hands out. Load resets all state, reads the optional group tree and then each package
 * manifest in sorted folder order, and checks group parents, group references and duplicate
 * packages. Every problem passes through _Fail, so Load succeeds only when no error was recorded.
 * Write needs a successful Load. It prepares the output folder, copies each file and checks its
 * MD5 again, then writes one catalogue per language. Both calls clear the errors first, so
 * Errors() shows only the last call's problems.
 */
#include "quendel_server/CatalogueBuilder.h"

#include "libs/common/debug/Log.h"
#include "libs/common/file/FileSystem.h"
#include "libs/common/file/Path.h"
#include "quendel_server/CatalogueWriter.h"
#include "quendel_server/ManifestReader.h"
#include "quendel_server/Md5File.h"
#include "quendel_server/TextFile.h"

#include <algorithm>
#include <map>
#include <set>

QND_DEFINE_LOG_CHANNEL(CatalogueBuilder)

namespace quendelserver {

using namespace common::debug;
namespace file = common::file;

namespace {

std::string WithTrailingSlash(std::string url)
{
    if (!url.ends_with('/'))
        url += '/';
    return url;
}

} // namespace

// Returns false so that callers can write return _Fail(...).
bool CatalogueBuilder::_Fail(const std::string& message)
{
    QND_LOG(CatalogueBuilder, LogError, "%s", message);
    m_errors.push_back(message);
    return false;
}

bool CatalogueBuilder::Load(const std::string& packagesDir)
{
    // State is reset first, so a failed load keeps nothing from an earlier one and leaves m_loaded
    // false.
    m_packagesDir = packagesDir;
    m_groups.clear();
    m_packages.clear();
    m_errors.clear();
    m_loaded = false;
    if (!file::DirectoryExists(packagesDir))
        return _Fail(packagesDir + ": not a folder");

    std::vector<std::string> problems;
    const std::string groupTreePath = packagesDir + "/" + kGroupTreeName;
    // Without a group tree there are no groups, and any package naming a group then fails in
    // _CheckPackages.
    if (file::FileExists(groupTreePath))
        ReadGroupTree(groupTreePath, m_groups, problems);

    std::vector<std::string> folders;
    for (file::DirectoryList list(packagesDir); list.Next();)
        if (list.IsDirectory() && !list.Name().starts_with('.'))
            folders.push_back(list.Name());
    // The file system's order is no order at all; catalogues should not change
    // between two builds of the same folder.
    std::sort(folders.begin(), folders.end());
    for (const std::string& name : folders) {
        const std::string folder = packagesDir + "/" + name;
        if (!file::FileExists(folder + "/" + kPackageManifestName)) {
            // A folder without a manifest is recorded, and loading goes on so that one run reports
            // as many problems as it can.
            problems.push_back(folder + ": no " + kPackageManifestName + " in this package folder");
            continue;
        }
        CataloguePackage package;
        // ReadPackageManifest appends its own problems, and the package is kept only when it
        // returns true.
        if (ReadPackageManifest(folder, package, problems))
            m_packages.push_back(std::move(package));
    }
    for (const std::string& problem : problems)
        _Fail(problem);
    // The checks run even after earlier problems, for the same reason.
    _CheckGroupTree(groupTreePath);
    _CheckPackages();
    // An empty folder is reported only when nothing else went wrong, so it is not reported twice.
    if (m_packages.empty() && m_errors.empty())
        _Fail(packagesDir + ": no package folders (a folder with a " + kPackageManifestName + ")");
    // Success means that no recorded error came from any step above.
    m_loaded = m_errors.empty();
    return m_loaded;
}

void CatalogueBuilder::_CheckGroupTree(const std::string& groupTreePath)
{
    std::map<std::string, const CatalogueGroup*> byName;
    // try_emplace keeps the first group of each name.
    for (const CatalogueGroup& group : m_groups)
        byName.try_emplace(group.name, &group);
    for (const CatalogueGroup& group : m_groups) {
        const std::string at = groupTreePath + ":" + std::to_string(group.line) + ": ";
        if (group.parent.empty())
            continue;
        if (!byName.contains(group.parent)) {
            _Fail(at + "parent '" + group.parent + "' of group '" + group.name + "' is not defined");
            continue;
        }
        // Walking up from a group must reach the top; meeting the group again
        // means its parents form a ring.
        std::set<std::string> seen = {group.name};
        // With a→b and b→a, the walk from a goes to b, then meets a and fails. In a ring that does
        // not pass through the group itself (a→b, b→c, c→b), the walk stops at the repeated name
        // and that ring is reported from b and from c. A missing parent further up stops the walk,
        // because that group reports its own missing parent.
        for (std::string up = group.parent; !up.empty();) {
            if (up == group.name) {
                _Fail(at + "group '" + group.name + "' is its own ancestor");
                break;
            }
            auto it = byName.find(up);
            if (!seen.insert(up).second || it == byName.end())
                break;
            up = it->second->parent;
        }
    }
}

void CatalogueBuilder::_CheckPackages()
{
    std::set<std::string> groupNames;
    for (const CatalogueGroup& group : m_groups)
        groupNames.insert(group.name);
    // The key is name and version, so the same name may appear with different versions.
    std::map<std::pair<std::string, std::string>, const CataloguePackage*> seen;
    for (const CataloguePackage& package : m_packages) {
        const std::string at = package.manifestPath + ":" + std::to_string(package.groupsLine) + ": ";
        for (const std::string& group : package.groups)
            if (!groupNames.contains(group))
                _Fail(at + "group '" + group + "' is not defined in " + m_packagesDir + "/" + kGroupTreeName);
        // A package with no group is only warned about, so Load can still succeed.
        if (package.groups.empty())
            QND_LOG(CatalogueBuilder, LogWarning,
                    "%s: belongs to no group; the installer lists only packages in groups",
                    package.manifestPath);
        auto [it, added] = seen.try_emplace({package.name, package.version}, &package);
        // The message names the earlier manifest, which is first in sorted folder order.
        if (!added)
            _Fail(package.manifestPath + ": package '" + package.name + "' version '" + package.version
                  + "' is also defined in " + it->second->manifestPath);
    }
}

std::vector<Language> CatalogueBuilder::CatalogueLanguages() const
{
    std::set<std::string, std::less<>> tags;
    const auto collect = [&](const LocalizedText& text) {
        for (const auto& [tag, value] : text.texts)
            tags.insert(tag);
    };
    for (const CatalogueGroup& group : m_groups) {
        collect(group.displayName);
        collect(group.description);
    }
    for (const CataloguePackage& package : m_packages) {
        collect(package.displayName);
        collect(package.description);
    }
    // The default language always comes first. Other known languages follow in KnownLanguages
    // order when at least one text uses their tag, and comparing lcid keeps the default from
    // appearing twice.
    std::vector<Language> languages = {kDefaultLanguage};
    for (const Language& language : KnownLanguages())
        if (language.lcid != kDefaultLanguage.lcid && tags.contains(language.tag))
            languages.push_back(language);
    return languages;
}

bool CatalogueBuilder::_PrepareOutput(const std::string& outDir)
{
    // A missing output folder is created; a plain file at that path is refused.
    if (!file::DirectoryExists(outDir)) {
        if (file::FileExists(outDir))
            return _Fail(outDir + ": exists and is not a folder");
        if (!file::CreateDirectories(outDir))
            return _Fail(outDir + ": cannot be created");
        return true;
    }
    // Only what the builder writes is replaced; anything else may be
    // somebody's work.
    const auto ours = [](const file::DirectoryList& entry) {
        const std::string& name = entry.Name();
        if (entry.IsDirectory())
            return name == "files";
        return name.starts_with("updates.") && name.ends_with(".xml");
    };
    std::vector<std::pair<std::string, bool>> earlier;
    // The whole listing is checked before anything is deleted, so one foreign entry leaves the
    // folder untouched.
    for (file::DirectoryList list(outDir); list.Next();) {
        if (!ours(list))
            return _Fail(outDir + ": holds '" + list.Name()
                         + "', which the builder did not write; give an empty folder or an earlier output");
        earlier.emplace_back(list.FullPath(), list.IsDirectory());
    }
    bool cleared = true;
    for (const auto& [path, isDirectory] : earlier)
        cleared = (isDirectory ? file::DeleteTree(path) : file::DeleteFile(path)) && cleared;
    return cleared || _Fail(outDir + ": the earlier output cannot be removed");
}

bool CatalogueBuilder::Write(const std::string& outDir, const std::string& baseUrl)
{
    // Errors are cleared so that Errors() reflects this write alone.
    m_errors.clear();
    if (!m_loaded)
        return _Fail("nothing loaded to write");
    if (!baseUrl.starts_with("http://") && !baseUrl.starts_with("https://"))
        return _Fail("the base address must start with http:// or https://, not '" + baseUrl + "'");
    if (!_PrepareOutput(outDir))
        return false;
    for (const CataloguePackage& package : m_packages) {
        for (const CatalogueFile& packageFile : package.files) {
            // The layout path uses raw names; only the addresses in the catalogue are
            // percent-encoded.
            const std::string target = outDir + "/" + PackageFileLayoutPath(package, packageFile);
            if (!file::CreateDirectories(file::PathDirectory(target))
                || !file::CopyFile(target, packageFile.sourcePath))
                return _Fail(target + ": cannot be written");
            // The catalogue promises the checksum taken when loading.
            std::string md5;
            uint64_t size = 0;
            // Each copy is hashed again, so the catalogue never lists a file whose content differs
            // from the checksum taken when loading.
            if (!Md5OfFile(target, md5, size) || md5 != packageFile.md5)
                return _Fail(packageFile.sourcePath + ": changed while the catalogue was being built");
        }
    }
    const std::string base = WithTrailingSlash(baseUrl);
    // One catalogue file is written per language that CatalogueLanguages returns.
    for (const Language& language : CatalogueLanguages()) {
        const std::string path = outDir + "/" + CatalogueFileName(language);
        if (!WriteWholeFile(path, WriteCatalogueXml(m_groups, m_packages, language, base)))
            return _Fail(path + ": cannot be written");
    }
    return true;
}

} // namespace quendelserver
