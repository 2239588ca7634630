/*
 * Compares storages by kind alone and tests whether a required size fits.
 */
#include "installer/targets/BaseStorage.h"

namespace wizard {

bool BaseStorage::equals(const BaseStorage& other) const
{
    return kind == other.kind;
}

bool FitsSize(const BaseStorage& storage, uint64_t required)
{
    return storage.freeSize >= required && storage.totalSize >= required;
}

} // namespace wizard
