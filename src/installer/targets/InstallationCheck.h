#pragma once

namespace wizard {

class UserInterfaceServices;

enum class Installation
{
    Present, // the target holds a package database
    Missing,
    Unknown, // the device could not be reached and the user gave up
};

// Whether the current target already holds an installation: its package
// database "packages" in the install folder. A device is connected first,
// asking to retry while that fails; a card is looked up on the PC.
// User-interface thread.
Installation FindInstallation(UserInterfaceServices& ui);

} // namespace wizard
