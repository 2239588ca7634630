#pragma once

#include "libs/checksum/BackgroundMd5.h"
#include "libs/common/network/http/HttpBodyListener.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

namespace common::file {
class FileStreamSolid;
}
namespace common::network::http {
class HttpRequest;
}

namespace updaterlib {

// The "~" file that a package file's download fills, and what it takes to
// continue it after a break: the validator (ETag or Last-Modified) of the
// answer that began it, kept in a small file beside it ("<file>~.resume").
// The bytes are hashed as they arrive, those already there included when a
// download continues (read once for it), so that the file's MD5 is known
// when the download ends without reading the file again.
//
// Where an answer's body starts decides what happens to the file:
//  - a 206 that continues at the file's end: the part there is hashed and
//    the body appended;
//  - any other success: the file starts again from nothing and the answer's
//    validator is kept (a server that ignores the range, or a resource that
//    changed since, answers 200);
//  - a 206 elsewhere: refused, and the validator forgotten, so that the next
//    attempt asks for the whole file;
//  - an error answer: its body is not the file's and is not written.
//
// Threads: made, opened and given to a request on the service thread;
// OnBodyStart and OnBodyData on the transport thread while the transfer runs;
// Finish on the service thread once the transfer has reported its end (the
// transport has let go of the file then).
class PartialDownload : public common::network::http::HttpBodyListener,
                        public std::enable_shared_from_this<PartialDownload>
{
public:
    static constexpr const char* kValidatorSuffix = ".resume";

    explicit PartialDownload(std::string path);
    ~PartialDownload() override;
    PartialDownload(const PartialDownload&) = delete;
    PartialDownload& operator=(const PartialDownload&) = delete;

    // Opens the file for writing, made when missing and not cut, and reads
    // what a broken-off download left. False when the file cannot be opened.
    bool Open();
    // The system error of a failed Open.
    uint32_t LastError() const { return m_lastError; }
    // The bytes a continuation asks for from here on; 0 to start from nothing
    // (nothing there, or nothing known to name the version it belongs to).
    uint64_t ResumeOffset() const { return m_resumeOffset; }
    const std::string& Validator() const { return m_validator; }
    // The stream the transport writes to.
    std::shared_ptr<std::iostream> Output() const;
    // Makes `request` write into the file, asking for the rest of it when
    // there is something to continue.
    void Prepare(common::network::http::HttpRequest& request);

    common::network::http::HttpBodyAction
    OnBodyStart(const common::network::http::HttpBodyStart& start) override;
    void OnBodyData(const char* data, size_t size) override;

    // After a transfer that succeeded: the MD5 and the size of what the file
    // holds; false when they are not known (a failed read or hash, or a
    // transfer that never began a body).
    bool Finish(melcoralib::core::Md5::Digest& digest, uint64_t& size);

    // The file that keeps the validator of the download at `path`.
    static std::string ValidatorPath(const std::string& path);
    // Deletes that file: the download at `path` is complete or gone.
    static void Forget(const std::string& path);

private:
    bool _HashExistingPart();
    void _KeepValidator(const std::string& validator);

    const std::string m_path;
    std::shared_ptr<common::file::FileStreamSolid> m_stream;
    uint32_t m_lastError = 0;
    uint64_t m_resumeOffset = 0;
    std::string m_validator;
    melcoralib::core::BackgroundMd5 m_md5;
    bool m_hashing = false; // a body began and every byte of the file went through m_md5
};

} // namespace updaterlib
