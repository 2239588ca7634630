/*
 * Computes a file's MD5 by streaming it through OpenSSL's EVP digest in 64 KiB reads, counting the
 * bytes as it goes, then writes the digest out as lower-case hex.
 */
#include "quendel_server/Md5File.h"

#include "libs/common/file/File.h"

#include <memory>
#include <openssl/evp.h>

namespace quendelserver {

bool Md5OfFile(const std::string& path, std::string& md5, uint64_t& size)
{
    common::file::File file(path);
    file.SetLogErrors(false);
    if (!file.Open(common::file::File::kRead))
        return false;
    // The unique_ptr frees a non-null context with EVP_MD_CTX_free whichever return below is
    // taken.
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || !EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr))
        return false;
    // Reset only once the open and the digest setup have succeeded, so a failure before this point
    // leaves the caller's size as it was.
    size = 0;
    std::unique_ptr<char[]> buffer(new char[1 << 16]);
    for (;;) {
        size_t got = 0;
        if (!file.Read(buffer.get(), 1 << 16, &got))
            return false;
        if (got == 0)
            break;
        if (!EVP_DigestUpdate(context.get(), buffer.get(), got))
            return false;
        size += got;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_DigestFinal_ex(context.get(), digest, &length))
        return false;
    static const char kDigits[] = "0123456789abcdef";
    md5.clear();
    // Each digest byte becomes two digits, high nibble first: 0x3a gives "3a", and MD5's 16 bytes
    // give 32 digits.
    for (unsigned int i = 0; i < length; ++i) {
        md5 += kDigits[digest[i] >> 4];
        md5 += kDigits[digest[i] & 15];
    }
    return true;
}

} // namespace quendelserver
