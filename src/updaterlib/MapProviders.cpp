#include "updaterlib/MapProviders.h"

namespace updaterlib {

int32_t MapProviderIndex(std::string_view code)
{
    // Starting at 1 means entry 0 is reached only as the fallback; "NQ", for example, gives 2.
    for (size_t i = 1; i < std::size(kMapProviders); ++i) {
        if (code == kMapProviders[i].code)
            return static_cast<int32_t>(i);
    }
    return 0;
}

} // namespace updaterlib
