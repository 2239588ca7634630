/*
 * Builds the events an import job posts to the collection, one constructor per kind of event; each
 * sets the state and zeroes the counters its kind does not use. The destructor clears the shared
 * pending flag, so its holder learns when the event is gone.
 */
#include "melcoralib/favorites/FavImportProgressEvent.h"

#include "melcoralib/favorites/FavCat.h"

namespace melcoralib::favorites {

FavImportProgressEvent::FavImportProgressEvent(int eventState, std::string fileName, int64_t fileTotal,
                                               int64_t bytesDelta)
    : state(eventState), name(std::move(fileName)), total(fileTotal), delta(bytesDelta)
{}

// The category is moved in, and a listener takes it by moving it out of `category`.
FavImportProgressEvent::FavImportProgressEvent(std::unique_ptr<FavCat> finished)
    : state(kCategoryDone), category(std::move(finished)), total(0), delta(0)
{}

FavImportProgressEvent::FavImportProgressEvent(std::string fileName, ImportReport fileReport)
    : state(kFileReport), name(std::move(fileName)), total(0), delta(0), report(std::move(fileReport))
{}

// Defined here, where FavCat is complete: an undelivered hand-over closes the category.
FavImportProgressEvent::~FavImportProgressEvent()
{
    if (pending)
        pending->store(false, std::memory_order_release);
}

} // namespace melcoralib::favorites
