#pragma once

#include <cstdint>
#include <string_view>

namespace updaterlib {

// A map-data provider as the navigation engine knows it: the two-letter code
// the catalogue uses and the name the navigation application shows.
struct MapProvider
{
    const char* code;
    const char* name;
};

// The navigation engine's fixed table; a package's `mapProvider` is an index into it.
inline constexpr MapProvider kMapProviders[] = {
    {"??", "Unknown"},         {"TA", "TomTom"},
    {"NQ", "Navteq"},          {"EM", "Emapa"},
    {"OS", "OpenStreetMap"},   {"CD", "CEDA"},
    {"NA", "Navigo"},          {"SN", "SatNav"},
    {"MG", "MapGeoSystem"},    {"AG", "AutoGuide"},
    {"CG", "CyprusGisCenter"}, {"NT", "Navturk"},
    {"WO", "World Ocean Map"}, {"CM", "Test Common Format Map"},
    {"TR", "TR112"},           {"NC", "NavCities"},
    {"SM", "SofiMap"},         {"NO", "Trevandor"},
    {"EN", "Eranav"},
};

// The index of an exactly matching code; 0 (unknown) for any other text.
int32_t MapProviderIndex(std::string_view code);

} // namespace updaterlib
