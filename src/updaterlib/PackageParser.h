#pragma once

#include "libs/common/xml/XmlParserBase.h"
#include "updaterlib/Package.h"
#include "updaterlib/UpdaterEvents.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updaterlib {

// Turns the package catalogue "updates.xml" into packages (with their files
// and group names), groups, and the server's error message, if any. Elements
// are known by name wherever they occur; one that needs an open package, file
// or group and finds none is ignored. A package whose file would land outside
// its folder is refused, and so are groups nested deeper than kMaxGroupDepth
// with the packages in them; an element with more than kMaxElementText bytes
// of text fails the parse. One parser per document, used by one thread.
class PackageParser : public common::xml::XmlParserBase
{
public:
    // Levels of groups below the top, which counts as 1; a real catalogue has a few.
    static constexpr int kMaxGroupDepth = 32;
    // Bytes of text in one element; a real catalogue's longest is a description.
    static constexpr size_t kMaxElementText = 1 << 20;

    PackageParser();
    ~PackageParser() override;

    void OnStartElement(const char* name, const char** attributes) override;
    void OnEndElement(const char* name) override;
    void OnCharacterData(const char* text, int length) override;

    // Asked at every element: true ends the parse as a failure, so that a
    // user's stop does not wait for the end of a large catalogue.
    void SetStopCheck(std::function<bool()> stopRequested) { m_stopRequested = std::move(stopRequested); }
    bool Stopped() const { return m_stopped; }
    // Room for the packages of a document of `bytes`, made before the parse:
    // a list that doubles as it fills holds its old and its new block at
    // once, a third more memory at the peak of a large catalogue. The room
    // a smaller document leaves unused is never touched, so never resident.
    void ReserveFor(uint64_t bytes);

    const std::vector<Package>& Packages() const { return m_packages; }
    const std::vector<PackageGroup>& Groups() const { return m_groups; }
    // The packages left out, with the reason, in document order.
    const std::vector<RefusedPackage>& Refused() const { return m_refused; }
    // Hand the lists over, leaving them empty: a large catalogue is not copied.
    std::vector<Package> TakePackages() { return std::move(m_packages); }
    std::vector<PackageGroup> TakeGroups() { return std::move(m_groups); }
    // Empty when the document carries no error, or an empty one.
    const std::string& ErrorMessage() const { return m_errorMessage; }
    const std::string& ErrorTitle() const { return m_errorTitle; }
    int ErrorCode() const { return m_errorCode; }
    const std::string& CatalogueVersion() const { return m_version; }

    // "app" and "application" 1, "skin" 2, "map" 3, "voice" 4, "font" 5,
    // "app-data" 6, "l10n" and "l18n" 8; anything else 0.
    static int32_t ParseType(const char* text);
    // Leading blanks, then digits of `base` (hexadecimal may start with 0x) up
    // to the first other character; no digits give 0.
    static uint32_t ParseUnsigned(const char* text, int base);
    // A relative path that stays below its folder: no leading separator, no
    // drive letter, no ".." component.
    static bool IsSafeRelativePath(std::string_view path);
    // A file record whose folder and path stay below the folder they are
    // joined to and whose path names a file there: the only kind the
    // installer reads, writes or deletes.
    static bool IsSafeFileRecord(const PackageFile& file);
    // Whether a file's path ends in a file name: not empty, not "." and not
    // ending in a separator.
    static bool NamesAFile(std::string_view path);

private:
    enum class Element
    {
        Other,
        Ignored,
        Updates,
        Packages,
        Groups,
        Package,
        Size,
        BaseUrl,
        DisplayName,
        Description,
        InGroup,
        Country,
        Trial,
        Brand,
        Map,
        File,
        Path,
        Checksum,
        Url,
        Group,
        Error,
    };

    static Element _Kind(const char* name);
    void _FinishPackage();
    // At the end of the document: refuses the groups nested too deeply and the packages in them.
    void _RefuseDeepGroups();

    std::optional<Package> m_package;
    std::optional<PackageFile> m_file;
    std::optional<PackageGroup> m_group;
    std::vector<Package> m_packages;
    std::vector<PackageGroup> m_groups;
    std::vector<RefusedPackage> m_refused;
    std::string m_version;
    std::string m_language;
    std::string m_errorMessage;
    std::string m_errorTitle;
    int m_errorCode = 0;
    std::function<bool()> m_stopRequested;
    bool m_stopped = false;
};

} // namespace updaterlib
