#pragma once

#include <cstdint>
#include <string>

namespace quendelserver {

// The MD5 checksum of a file as 32 lower-case hexadecimal digits, and the
// number of bytes read. False when the file cannot be read.
bool Md5OfFile(const std::string& path, std::string& md5, uint64_t& size);

} // namespace quendelserver
