/*
 * Gives a card drive its storage kind and compares two storages by kind, letter and root.
 */
#include "installer/targets/LogicalDrive.h"

#include <utility>

namespace wizard {

LogicalDrive::LogicalDrive(std::string letter, std::string root)
    : BaseStorage(kLogicalDrive), letter(std::move(letter)), root(std::move(root))
{}

bool LogicalDrive::equals(const BaseStorage& other) const
{
    // The cast is null for any other storage type, so such a comparison is false.
    const auto* drive = dynamic_cast<const LogicalDrive*>(&other);
    return BaseStorage::equals(other) && drive && drive->letter == letter && drive->root == root;
}

} // namespace wizard
