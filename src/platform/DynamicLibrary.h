#pragma once

#include <string>
#include <string_view>

namespace platform {

// A shared library opened at run time; its functions are found by name.
// Closing it invalidates every function pointer taken from it. Used by one
// thread at a time.
class DynamicLibrary
{
public:
    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // Closes a library opened before. A name without '/' is searched for in
    // the program's library folder first (beside the program in a build) and
    // then where the system looks for libraries, as a program's own folder
    // comes first on Windows.
    bool Open(std::string_view file);
    void Close();
    bool IsOpen() const { return m_handle != nullptr; }

    // Null when the library is closed or has no such symbol.
    void* Symbol(const char* name) const;

    // The system's text for the last failed Open.
    const std::string& Error() const { return m_error; }

private:
    void* m_handle = nullptr;
    std::string m_error;
};

} // namespace platform
