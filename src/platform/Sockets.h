#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

class RegularFile;

// Options for a listening socket: the address may be reused right after a
// previous server closed (TIME_WAIT), but the port is never shared with a
// second listener, so a busy port makes the bind fail.
void SetExclusiveListenOptions(int socket);

// A peer that closed its end makes a write fail instead of ending the
// process with SIGPIPE (sending a file cannot ask for that per call).
void IgnoreBrokenPipe();

// Sends what it can of `size` bytes on a non-blocking socket: the count
// sent; 0 when the socket takes nothing now; -1 when it failed. With
// `moreFollows` the system may hold a short piece back to send it with what
// comes next (a response head before its body) instead of on its own.
long long SendBytes(int socket, const void* data, size_t size, bool moreFollows);

// Sends up to `count` bytes of `file` from `offset` on a non-blocking socket
// and moves `offset` on by what went out: the count sent; 0 when the socket
// takes nothing now (wait until it is writable); -1 when the socket failed
// or the file ended before `offset + count`.
long long SendFilePart(int socket, const RegularFile& file, uint64_t& offset, size_t count);

} // namespace platform
