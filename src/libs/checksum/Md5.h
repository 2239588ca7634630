#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct evp_md_ctx_st;

namespace melcoralib::core {

// An MD5 digest (RFC 1321) computed piece by piece.
//
// Threads: one thread at a time.
class Md5
{
public:
    static constexpr size_t kDigestSize = 16;
    using Digest = std::array<unsigned char, kDigestSize>;

    Md5();
    ~Md5();
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;

    // Starts a new digest; false when the library has no context to give.
    bool Reset();
    bool Update(const void* data, size_t size);
    // The digest of everything since the last Reset; Reset before the next Update.
    bool Final(Digest& digest);

private:
    evp_md_ctx_st* m_context;
    bool m_ready = false;
};

} // namespace melcoralib::core
