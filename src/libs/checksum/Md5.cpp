/*
 * Wraps an OpenSSL EVP MD5 context, with m_ready tracking whether the context may take more input.
 */
#include "libs/checksum/Md5.h"

#include <openssl/evp.h>

namespace melcoralib::core {

Md5::Md5() : m_context(EVP_MD_CTX_new())
{
    Reset();
}

Md5::~Md5()
{
    EVP_MD_CTX_free(m_context);
}

bool Md5::Reset()
{
    // A context that could not be allocated leaves m_ready false, so every later call fails.
    m_ready = m_context && EVP_DigestInit_ex(m_context, EVP_md5(), nullptr) == 1;
    return m_ready;
}

bool Md5::Update(const void* data, size_t size)
{
    if (!m_ready)
        return false;
    m_ready = EVP_DigestUpdate(m_context, data, size) == 1;
    return m_ready;
}

bool Md5::Final(Digest& digest)
{
    if (!m_ready)
        return false;
    // Cleared before finalising, so Update and Final fail until Reset starts a new digest.
    m_ready = false;
    unsigned int size = 0;
    return EVP_DigestFinal_ex(m_context, digest.data(), &size) == 1 && size == kDigestSize;
}

} // namespace melcoralib::core
