// The device agent's answer file, read from the device in blocks: split into
// header and data, then read as the list of the device's storages, which the
// wizard shows and proposes from.
#include "FuzzSupport.h"
#include "installer/rapi/DeviceAgent.h"
#include "installer/targets/TargetLists.h"
#include "platform/Utf.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::BeginRun();
    // The device hands the file over in blocks of this size.
    constexpr size_t kBlock = 256;
    std::u16string answer;
    for (size_t offset = 0; offset < size; offset += kBlock)
        answer += wizard::AgentAnswerBlockText(data + offset, std::min(kBlock, size - offset));

    const wizard::AgentAnswer split = wizard::SplitAgentAnswer(platform::Utf16ToUtf8(answer));
    const std::vector<wizard::MountPoint> storages = wizard::ParseMountPoints(split.data);
    for (const wizard::MountPoint& storage : storages)
        wizard::MountPointEntryText(storage);
    const int proposed =
        wizard::ProposeMountPoint(storages, storages.empty() ? 0 : storages.front().totalSize);
    fuzzsupport::Check(storages.empty() ? proposed == -1 : proposed >= 0 && proposed < int(storages.size()),
                       "the proposed storage is one of the list");
    return 0;
}
