#pragma once

#include "libs/common/eventloop/Event.h"
#include "melcoralib/favorites/ImportReport.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace melcoralib::favorites {

class FavCat;

// How an import goes: bytes of the current file (state 0), a file starting
// (state 1; an empty name between files), a finished category handed to
// the collection (state 2; the event owns the category until a listener
// takes it), or what the import of a file stored and skipped (state 3).
class FavImportProgressEvent : public common::eventloop::Event
{
public:
    static constexpr int kProgress = 0;
    static constexpr int kFileStarted = 1;
    static constexpr int kCategoryDone = 2;
    static constexpr int kFileReport = 3;

    FavImportProgressEvent(int eventState, std::string fileName, int64_t fileTotal, int64_t bytesDelta);
    FavImportProgressEvent(std::unique_ptr<FavCat> finished);
    FavImportProgressEvent(std::string fileName, ImportReport fileReport);
    ~FavImportProgressEvent() override;

    const int state;
    const std::string name;
    std::unique_ptr<FavCat> category;
    const int64_t total;
    const int64_t delta;
    ImportReport report; // state 3

    // Cleared when the event is gone (delivered, or dropped undelivered).
    std::shared_ptr<std::atomic<bool>> pending;
};

} // namespace melcoralib::favorites
