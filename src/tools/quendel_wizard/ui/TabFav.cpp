#include "tools/quendel_wizard/ui/TabFav.h"

namespace wizard {

// Builds the favourites page from its template and adds nothing of its own.
TabFav::TabFav(AppContext& context, QWidget* parent) : TemplatePage(context, kTemplate, parent) {}

} // namespace wizard
