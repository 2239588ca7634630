#include "quendel_wizard/LoadedTarget.h"

#include "installer/targets/CurrentTarget.h"
#include "quendel_wizard/LocalText.h"

namespace wizard {
namespace {

// A card and a device storage may carry the same path; the kind tells them apart.
std::string Identity(const CurrentTarget& target)
{
    return (target.device ? "device:" : "card:") + target.Root();
}

} // namespace

bool LoadedTarget::Stale() const
{
    return m_loaded != Identity(GetCurrentTarget());
}

void LoadedTarget::Remember()
{
    m_loaded = Identity(GetCurrentTarget());
}

QString LoadedTarget::LoadText()
{
    return LocalText(GetCurrentTarget().device ? "DLG_LOAD_FROM_DEVICE" : "DLG_LOAD_FROM_CARD");
}

} // namespace wizard
