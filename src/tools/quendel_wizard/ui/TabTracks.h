#pragma once

#include "tools/quendel_wizard/ui/TemplatePage.h"

namespace wizard {

// The tracks page, page 3 of the main window, whose button stays hidden. Its
// track list and exports join in a later step.
class TabTracks : public TemplatePage
{
    Q_OBJECT

public:
    static constexpr int kTemplate = 161;

    explicit TabTracks(AppContext& context, QWidget* parent = nullptr);
};

} // namespace wizard
