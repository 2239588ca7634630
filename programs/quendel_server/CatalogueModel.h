#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quendelserver {

// A text people read, by language tag; the English text is under "en".
struct LocalizedText
{
    std::map<std::string, std::string, std::less<>> texts;

    // The text in a language, else the English one, else empty.
    const std::string& In(std::string_view tag) const;
};

// One file of a package as the builder found it.
struct CatalogueFile
{
    std::string path;       // where it goes below the package's target folder, '/' separated
    std::string sourcePath; // the file in the package folder
    int line = 0;           // its manifest line, for messages
    uint64_t size = 0;
    std::string md5; // 32 lower-case hexadecimal digits
};

struct CataloguePackage
{
    std::string manifestPath;
    std::string folder;
    std::string name;
    std::string version;
    std::string type; // as spelled in the catalogue: "app", "map", ...
    bool required = false;
    bool recommended = false;
    std::vector<std::string> groups;
    int groupsLine = 0;
    LocalizedText displayName;
    LocalizedText description;
    std::string country;
    std::string brand;
    std::string trial;
    // Map attributes as the catalogue writes them; empty when not given.
    std::string mapFormat;   // hexadecimal
    std::string mapProvider; // two-letter provider code
    std::string mapRelease;  // decimal
    std::string targetDir;
    std::vector<CatalogueFile> files;
    uint64_t size = 0; // sum of the file sizes
};

struct CatalogueGroup
{
    std::string name;
    int line = 0;
    std::string parent;
    std::string type; // empty when not given
    bool requiredOne = false;
    LocalizedText displayName;
    LocalizedText description;
};

} // namespace quendelserver
