/*
 * Wraps dlopen, dlsym and dlclose around a single handle. Open replaces the handle, and Close or
 * the destructor releases it.
 */
#include "platform/DynamicLibrary.h"

#include "platform/Paths.h"

#include <dlfcn.h>
#include <unistd.h>

namespace platform {

DynamicLibrary::~DynamicLibrary()
{
    Close();
}

bool DynamicLibrary::Open(std::string_view file)
{
    Close();
    m_error.clear();
    std::string path(file);
    if (path.find('/') == std::string::npos) {
        // The folder is joined to the name with no separator added, and only the file's existence
        // is tested before it is used.
        const std::string own = Layout().libraryFolder + path;
        if (access(own.c_str(), F_OK) == 0)
            path = own;
    }
    // RTLD_NOW resolves every symbol at this point, so a missing dependency makes Open fail rather
    // than a later call. RTLD_LOCAL keeps the library's symbols out of later lookups.
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char* error = dlerror();
        m_error = error ? error : "cannot open " + path;
        return false;
    }
    return true;
}

void DynamicLibrary::Close()
{
    if (m_handle)
        dlclose(m_handle);
    m_handle = nullptr;
}

void* DynamicLibrary::Symbol(const char* name) const
{
    return m_handle ? dlsym(m_handle, name) : nullptr;
}

} // namespace platform
