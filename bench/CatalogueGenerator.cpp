/*
 * Builds the whole catalogue text in memory from generators with fixed seeds, so a given shape
 * always yields the same bytes. The file is written only when none exists or the one on disk
 * differs in size. Every call pays for generating the text, even when the file on disk is kept.
 */
#include "CatalogueGenerator.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace bench {

long long WriteCatalogue(const std::string& path, const CatalogueShape& shape)
{
    std::mt19937 random(7);
    std::string xml;
    // Reserves about 1200 bytes per package up front, so the string does not reallocate repeatedly
    // as it grows.
    xml.reserve(static_cast<size_t>(shape.packages) * 1200);
    xml += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<updates version=\"2\">\n<packages>\n";
    const int topGroups = 20;
    // The first 20 groups form the top level, and packages go only to the rest, so shape.groups
    // must exceed 20 for the modulo below. By default there are 480 lower groups, and package p
    // lands in g(20 + p % 480).
    const int lowerGroups = shape.groups - topGroups;
    char md5[33];
    for (int p = 0; p < shape.packages; ++p) {
        const int group = topGroups + p % lowerGroups;
        xml += "<package name=\"pkg" + std::to_string(p) + "\" version=\"1." + std::to_string(p % 7)
               + "\" type=\"map\" required=\"" + (p % 50 ? "false" : "true") + "\" recommended=\""
               + (p % 3 ? "0" : "1") + "\">\n";
        xml += "  <display-name xml:lang=\"cs\">Mapa číslo " + std::to_string(p) + "</display-name>\n";
        xml += "  <description>Podrobná mapa oblasti " + std::to_string(p)
               + " včetně bodů zájmu</description>\n";
        xml += "  <size>" + std::to_string(1000000 + random() % 100000000) + "</size>\n";
        xml += "  <baseurl>http://updates.example.invalid/maps/</baseurl>\n";
        xml += "  <in-group>g" + std::to_string(group) + "</in-group>\n";
        // A second group half the lower range away: package 0 goes to g20 and to g260.
        if (p % 10 == 0)
            xml += "  <in-group>g" + std::to_string(topGroups + (p + lowerGroups / 2) % lowerGroups)
                   + "</in-group>\n";
        xml += "  <country>C" + std::to_string(p % 90) + "</country>\n";
        xml += "  <map format=\"1A\" provider=\"OS\" release=\"2015\"/>\n";
        for (int f = 0; f < shape.filesPerPackage; ++f) {
            // Four 32-bit draws of eight hex digits each make 32 characters; md5 holds them plus
            // the terminating null.
            std::snprintf(md5, sizeof md5, "%08x%08x%08x%08x", static_cast<unsigned>(random()),
                          static_cast<unsigned>(random()), static_cast<unsigned>(random()),
                          static_cast<unsigned>(random()));
            const std::string name = "pkg" + std::to_string(p) + "_" + std::to_string(f) + ".dat";
            xml += "  <file><path dstdir=\"maps/pkg" + std::to_string(p) + "\">" + name + "</path><checksum>"
                   + md5 + "</checksum><url>http://updates.example.invalid/maps/" + name + "</url></file>\n";
        }
        xml += "</package>\n";
    }
    xml += "</packages>\n<groups>\n";
    for (int g = 0; g < shape.groups; ++g) {
        xml += "<group name=\"g" + std::to_string(g) + "\" type=\"map\">";
        xml += "<display-name>Skupina " + std::to_string(g) + "</display-name>";
        // A lower group hangs under the top group given by its number mod 20: g45 under g5.
        if (g >= topGroups)
            xml += "<in-group>g" + std::to_string(g % topGroups) + "</in-group>";
        xml += "</group>\n";
    }
    xml += "</groups>\n</updates>\n";

    std::error_code ec;
    // A missing file or one of another size is rewritten; the generated size is returned either
    // way.
    if (!std::filesystem::exists(path, ec)
        || std::filesystem::file_size(path, ec) != static_cast<std::uintmax_t>(xml.size())) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << xml;
    }
    return static_cast<long long>(xml.size());
}

} // namespace bench
