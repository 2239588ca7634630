#pragma once

#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// gpsbabel, the map programs' converter, as an independent second reader and
// writer of GPX, KML and CSV files in tests.

// The gpsbabel program on the search path; empty when it is not installed
// (Debian package "gpsbabel"), in which case the tests that need it skip.
std::string GpsbabelProgram();

// Runs gpsbabel with `arguments` (no shell); its standard output, or none
// when it cannot start or exits with a status other than 0 (standard error
// then goes to the test's log).
std::optional<std::string> RunGpsbabel(const std::vector<std::string>& arguments);

// The track points gpsbabel reads from `path` (format `format`: "gpx",
// "kml", ...), one line each as its unicsv output gives them in UTC:
// "latitude,longitude,altitude,date,time" with the altitude, date and time
// empty where a point has none. None when gpsbabel fails.
std::optional<std::vector<std::string>> GpsbabelTrackPoints(const std::string& format,
                                                            const std::string& path);

} // namespace testsupport
