#pragma once

#include "tools/quendel_wizard/ui/TemplatePage.h"

namespace wizard {

// The favourites page, page 2 of the main window, whose button stays hidden.
// Its categories and controls join with the favourites library.
class TabFav : public TemplatePage
{
    Q_OBJECT

public:
    static constexpr int kTemplate = 157;

    explicit TabFav(AppContext& context, QWidget* parent = nullptr);
};

} // namespace wizard
