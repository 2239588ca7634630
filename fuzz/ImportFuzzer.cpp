// A GPX or delimited-text file imported into a new favourites category; the
// build names the imported file, whose extension chooses the reader.
#include "FuzzSupport.h"
#include "melcoralib/favorites/FavCat.h"
#include "support/TempDir.h"

#ifndef QND_FUZZ_IMPORT_NAME
#error "QND_FUZZ_IMPORT_NAME names the imported file"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::BeginRun();
    const std::string input = fuzzsupport::ScratchPath(QND_FUZZ_IMPORT_NAME);
    testsupport::WriteFile(input, fuzzsupport::AsText(data, size));
    const std::string path = fuzzsupport::ScratchPath("imported");

    melcoralib::favorites::FavCat category(nullptr);
    category.SetPath(path);
    fuzzsupport::Check(category.Create(), "a new category file is made");
    const int added = category.ImportFile(input);

    // A finished import has committed every favourite it counted.
    melcoralib::favorites::FavCat reopened;
    if (added >= 0)
        fuzzsupport::Check(reopened.Open(path) && reopened.GetCount("") == added,
                           "the category holds every favourite the import counted");
    return 0;
}
