/*
 * Writes an HTTP download into a file so that a broken-off download can continue. Open opens the
 * file for update; if the file already has bytes and a usable validator is stored beside it, Open
 * keeps the file's size as the resume offset. Prepare then asks the server for the rest with Range
 * and If-Range. At the body's start, OnBodyStart restarts from zero, continues at the resume
 * offset after hashing the part on disk, or refuses. OnBodyData feeds the MD5, so Finish yields
 * the digest and size of the whole file. Calls come in the order Open, Prepare, body callbacks,
 * Finish.
 */
#include "updaterlib/PartialDownload.h"

#include "libs/common/debug/Log.h"
#include "libs/common/file/File.h"
#include "libs/common/file/FileStreamSolid.h"
#include "libs/common/file/FileSystem.h"
#include "libs/common/network/http/HttpRequest.h"

#include <algorithm>
#include <exception>
#include <vector>

QND_DEFINE_LOG_CHANNEL(PartialDownload)

namespace updaterlib {

using namespace common::debug;
using common::file::File;
using common::network::http::HttpBodyAction;
using common::network::http::HttpBodyStart;

namespace {

// Longer validators are not kept; no server sends one.
constexpr size_t kMaxValidator = 1024;
// Each read of an existing part takes at most 1 MiB: a 2.5 MiB part is read as 1, 1 and 0.5 MiB.
constexpr size_t kReadChunk = 1024 * 1024;

// A validator goes back to the server as a header value: one line of
// printable characters.
bool UsableValidator(const std::string& validator)
{
    // Bytes below 0x20 and 0x7f are rejected; the unsigned cast lets bytes from 0x80 up pass.
    return !validator.empty() && validator.size() <= kMaxValidator
           && std::all_of(validator.begin(), validator.end(),
                          [](char c) { return static_cast<unsigned char>(c) >= 0x20 && c != 0x7f; });
}

std::string ReadValidator(const std::string& path)
{
    File file(path);
    file.SetLogErrors(false);
    if (!file.Open(File::kRead))
        return {};
    // One byte more than allowed is read, so an over-long file comes back over the limit and is
    // rejected rather than cut to a valid-looking prefix.
    std::string text(kMaxValidator + 1, '\0');
    size_t got = 0;
    if (!file.Read(text.data(), text.size(), &got))
        return {};
    text.resize(got);
    return UsableValidator(text) ? text : std::string();
}

} // namespace

PartialDownload::PartialDownload(std::string path) : m_path(std::move(path)) {}

PartialDownload::~PartialDownload() = default;

std::string PartialDownload::ValidatorPath(const std::string& path)
{
    return path + kValidatorSuffix;
}

void PartialDownload::Forget(const std::string& path)
{
    const std::string validatorPath = ValidatorPath(path);
    // Deleting the validator is enough to stop any later resume, since Open needs it to set an
    // offset.
    if (common::file::FileExists(validatorPath))
        common::file::DeleteFile(validatorPath);
}

bool PartialDownload::Open()
{
    m_stream = std::make_shared<common::file::FileStreamSolid>(m_path, File::kUpdate);
    if (!m_stream->IsOpen()) {
        m_lastError = m_stream->GetFile().LastError();
        return false;
    }
    // A non-empty file without a usable validator stays at offset 0 and is rewritten from the
    // start.
    const int64_t size = m_stream->GetFile().Size();
    const std::string validator = ReadValidator(ValidatorPath(m_path));
    if (size > 0 && !validator.empty()) {
        m_resumeOffset = static_cast<uint64_t>(size);
        m_validator = validator;
    }
    return true;
}

std::shared_ptr<std::iostream> PartialDownload::Output() const
{
    return m_stream;
}

void PartialDownload::Prepare(common::network::http::HttpRequest& request)
{
    request.SetOutput(m_stream);
    // shared_from_this requires this object to be owned by a shared_ptr when Prepare is called.
    request.SetBodyListener(shared_from_this());
    // Offset 0 sends a plain request for the whole body.
    if (m_resumeOffset == 0)
        return;
    request.AddHeader("Range", "bytes=" + std::to_string(m_resumeOffset) + "-");
    // The rest only if the server still has the version the part came from;
    // otherwise it sends all of it.
    request.AddHeader("If-Range", m_validator);
}

HttpBodyAction PartialDownload::OnBodyStart(const HttpBodyStart& start)
{
    // Error bodies are discarded rather than written into the file.
    if (start.status < 200 || start.status > 299)
        return HttpBodyAction::Discard;
    try {
        // Offset 0 covers a fresh download and a server that ignored the range because the
        // validator no longer matched. Either way the file is emptied and hashing starts over with
        // the new validator.
        if (start.offset == 0) {
            m_stream->seekp(0);
            if (m_stream->fail() || !m_stream->GetFile().Truncate())
                return HttpBodyAction::Refuse;
            m_md5.Reset();
            _KeepValidator(start.validator);
            m_hashing = true;
            return HttpBodyAction::Write;
        }
        // Continues only at exactly the offset asked for. The bytes on disk go into the hash
        // first, so Finish covers the whole file.
        if (m_resumeOffset > 0 && start.offset == static_cast<int64_t>(m_resumeOffset)) {
            if (!_HashExistingPart()) {
                // The part cannot be read back, so its validator is dropped and the next attempt
                // starts over.
                Forget(m_path);
                return HttpBodyAction::Refuse;
            }
            m_stream->seekp(static_cast<std::streamoff>(m_resumeOffset));
            if (m_stream->fail())
                return HttpBodyAction::Refuse;
            m_hashing = true;
            QND_LOG(PartialDownload, LogInfo, "Download of %s resumed at %llu bytes", m_path,
                    static_cast<unsigned long long>(m_resumeOffset));
            return HttpBodyAction::Write;
        }
    } catch (const std::exception&) {
        // The stream's state says what failed; File has logged it.
        return HttpBodyAction::Refuse;
    }
    QND_LOG(PartialDownload, LogWarning, "Download of %s: the server sent bytes from %lld on, not from %llu",
            m_path, static_cast<long long>(start.offset), static_cast<unsigned long long>(m_resumeOffset));
    // Any other start offset cannot be joined to the file; forgetting the validator makes the next
    // attempt start from zero.
    Forget(m_path);
    return HttpBodyAction::Refuse;
}

void PartialDownload::OnBodyData(const char* data, size_t size)
{
    // Bytes of a discarded or refused body are not hashed.
    if (m_hashing)
        m_md5.Update(data, size);
}

bool PartialDownload::Finish(melcoralib::core::Md5::Digest& digest, uint64_t& size)
{
    // False when no body was accepted. Hashing is switched off, so a second Finish also returns
    // false.
    if (!m_hashing)
        return false;
    m_hashing = false;
    size = m_md5.Size();
    return m_md5.Finish(digest);
}

bool PartialDownload::_HashExistingPart()
{
    File file(m_path);
    if (!file.Open(File::kRead))
        return false;
    std::vector<char> buffer(kReadChunk);
    // Reads exactly m_resumeOffset bytes, no more, even if the file has grown.
    uint64_t left = m_resumeOffset;
    while (left > 0) {
        size_t got = 0;
        if (!file.Read(buffer.data(), static_cast<size_t>(std::min<uint64_t>(left, buffer.size())), &got))
            return false;
        // Zero bytes before the offset is reached means the file is shorter than when Open
        // measured it.
        if (got == 0) {
            QND_LOG(PartialDownload, LogWarning, "File %s shrank while a download continued it", m_path);
            return false;
        }
        m_md5.Update(buffer.data(), got);
        left -= got;
    }
    return true;
}

void PartialDownload::_KeepValidator(const std::string& validator)
{
    const std::string path = ValidatorPath(m_path);
    // An unusable or missing validator is not stored and any old one is deleted, so this download
    // cannot be resumed later.
    if (!UsableValidator(validator)) {
        Forget(m_path);
        return;
    }
    File file(path);
    if (!file.Open(File::kWrite) || !file.Write(validator.data(), validator.size())) {
        // Only a later continuation is lost: without the file the next attempt starts over.
        file.Close();
        Forget(m_path);
    }
}

} // namespace updaterlib
