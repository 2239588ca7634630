// A favourites category file found on a card, possibly corrupted: opened,
// then read as the favourites pages read it (counts, records, areas, icons).
#include "CategoryReading.h"
#include "FuzzSupport.h"
#include "support/TempDir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::BeginRun();
    const std::string path = fuzzsupport::ScratchPath("Category");
    testsupport::WriteFile(path, fuzzsupport::AsText(data, size));
    fuzzsupport::ReadAsCategory(path);
    return 0;
}
