#pragma once

#include <cstdint>
#include <string_view>

namespace quendelserver {

// What a "Range" request header asks of a file of a known size.
struct ByteRange
{
    enum Kind
    {
        Whole,         // no usable single range: send everything
        Part,          // send bytes first..last
        Unsatisfiable, // the range starts at or past the end
    };
    Kind kind = Whole;
    uint64_t first = 0;
    uint64_t last = 0; // inclusive
};

// Understands one "bytes=" range: "a-b", "a-" and the suffix form "-n"; an
// end past the file is cut to the file. Several ranges, other units and
// anything unreadable give Whole, which a server may always answer with.
ByteRange ResolveByteRange(std::string_view header, uint64_t size);

} // namespace quendelserver
