#include "tools/quendel_wizard/ui/TabTracks.h"

namespace wizard {

TabTracks::TabTracks(AppContext& context, QWidget* parent) : TemplatePage(context, kTemplate, parent) {}

} // namespace wizard
