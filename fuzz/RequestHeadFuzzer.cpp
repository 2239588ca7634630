// A request as any client may send it to quendel-server: its head read by the
// server's reader with its limits, then answered from a small served folder
// (a catalogue and a file, with a link out of the folder and a dot file
// beside them). Whatever comes, the reader keeps no more than its limits
// allow, and the answer is one the server may give, from inside the folder.
#include "FuzzSupport.h"
#include "quendel_server/RequestHead.h"
#include "quendel_server/ServedFolder.h"
#include "quendel_server/UpdateAnswer.h"
#include "support/TempDir.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <filesystem>
#include <set>

namespace {

using namespace quendelserver;

constexpr const char* kInside = "inside the folder";

// Built once per process: what is served, and what must never be.
const std::string& Site()
{
    static const std::string site = [] {
        const std::string root = fuzzsupport::ScratchPath("site");
        testsupport::WriteFile(root + "/updates.xml", "<updates/>\n");
        testsupport::WriteFile(root + "/updates.1029.xml", "<updates/>\n");
        testsupport::WriteFile(root + "/files/a.bin", kInside);
        testsupport::WriteFile(root + "/.hidden", "a dot file");
        testsupport::WriteFile(fuzzsupport::ScratchPath("secret.txt"), "outside");
        std::error_code ec;
        std::filesystem::create_symlink(fuzzsupport::ScratchPath("secret.txt"), root + "/files/out", ec);
        return root;
    }();
    return site;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::BeginRun();
    static const ServedFolder folder(Site());

    // All that has arrived, as a connection reads it.
    RequestHead head;
    boost::beast::error_code ec;
    const size_t used = head.put(boost::asio::buffer(data, size), ec);
    if (ec || !head.is_header_done())
        return 0;
    fuzzsupport::Check(used <= size, "the reader uses no more than it was given");
    fuzzsupport::Check(head.target.size() <= kMaxTargetBytes, "the target kept is bounded");
    fuzzsupport::Check(head.range.size() <= kMaxKeptValue && head.ifRange.size() <= kMaxKeptValue
                           && head.ifNoneMatch.size() <= kMaxKeptValue
                           && head.ifModifiedSince.size() <= kMaxKeptValue
                           && head.acceptEncoding.size() <= kMaxKeptValue,
                       "the field values kept are bounded");

    const UpdateAnswer answer = AnswerRequest(head, folder, true);
    static const std::set<int> possible = {200, 206, 304, 400, 404, 405, 416};
    fuzzsupport::Check(possible.contains(answer.status), "the status is one the server gives");
    if (answer.file) {
        fuzzsupport::Check(answer.first + answer.contentLength <= answer.file->Size(),
                           "the part sent lies inside the file");
        std::string start(answer.file->Size(), '\0');
        answer.file->ReadAt(start.data(), start.size(), 0);
        fuzzsupport::Check(start == kInside || start == "<updates/>\n",
                           "only the folder's own files are sent");
    }
    return 0;
}
