// The update page, which no button selects: its look-up lists nothing, and
// its update step hands over to the install page.

#include "UiTestSupport.h"
#include "installer/rapi/RapiConnector.h"
#include "quendel_wizard/InstallGrid.h"
#include "quendel_wizard/TabInstall.h"
#include "quendel_wizard/TabUpdate.h"

#include <QLabel>
#include <QTest>

namespace {

using namespace wizard;
using uitest::Click;
using uitest::Text;

using UpdatePageTest = uitest::UiTest;

TEST_F(UpdatePageTest, LookUpLeavesTheGridEmptyAndTheWaitCursorUp)
{
    TabUpdate page(Context(), nullptr, nullptr);
    EXPECT_EQ(page.TemplateId(), 138);
    EXPECT_EQ(page.ControlText(TabUpdate::kIdLookUp), Text("TAB_UPD_1"));
    EXPECT_EQ(page.ControlText(TabUpdate::kIdUpdate), Text("TAB_UPD_2"));
    EXPECT_FALSE(page.control(TabUpdate::kIdUpdate)->isEnabled());
    EXPECT_TRUE(page.ControlText(TabUpdate::kIdSize).startsWith(Text("TAB_UPD_SIZE")));
    EXPECT_EQ(page.control(TabUpdate::kIdGrid), page.Grid());

    // Shown first so that the clicks reach the page's buttons.
    page.show();
    Click(page.control(TabUpdate::kIdLookUp));
    EXPECT_EQ(page.Grid()->GroupCount(), 0);
    EXPECT_EQ(page.StatusLabel()->text(), Text("TAB_UPD_LOOKUP"));
    EXPECT_TRUE(page.control(TabUpdate::kIdUpdate)->isEnabled());
    // The look-up turns the wait cursor on once and never off, and the look-up is still reported
    // as running when the test checks.
    EXPECT_EQ(ui.busyCalls, std::vector<bool>{true}) << "nothing takes the wait cursor down";
    EXPECT_TRUE(UpdateLookupRunning());
}

TEST_F(UpdatePageTest, UpdateWithNothingSelectedHandsOverToTheInstallPage)
{
    TabInstall installPage(Context());
    // The install page starts in uninstall mode, so the check below shows that the update step
    // switched it out of that mode.
    installPage.SetMode(true);
    TabUpdate page(Context(), nullptr, &installPage);
    page.show();
    Click(page.control(TabUpdate::kIdLookUp));
    // The look-up enabled this button; with an empty grid, nothing is selected.
    Click(page.control(TabUpdate::kIdUpdate));
    EXPECT_TRUE(ui.asked.empty()) << "an empty selection always fits";
    EXPECT_FALSE(installPage.UninstallMode());
    // The status label still shows the look-up text after the update step.
    EXPECT_EQ(page.StatusLabel()->text(), Text("TAB_UPD_LOOKUP"));
}

} // namespace
