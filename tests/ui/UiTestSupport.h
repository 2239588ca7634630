#pragma once

#include "installer/app/ProcessSetup.h"
#include "installer/localization/LocaleManager.h"
#include "installer/support/ScriptedUi.h"
#include "quendel_wizard/AppContext.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

class QAbstractButton;

namespace uitest {

// The project's translation files.
std::string LocalesFolder();

// A visible top-level window of type `Window`, the latest shown; null when none.
template <class Window> Window* VisibleWindow()
{
    Window* found = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<Window*>(widget); window && window->isVisible())
            found = window;
    return found;
}

// A mouse click on a button, which does nothing unless the button is enabled and shown.
void Click(QWidget* button);

// Acts on the windows of the code under test as they come up. Each step
// waits for a visible window of its type and runs once, in order, from the
// event loop of whatever modal run is going on. A step that waits more than
// `limitMs`, or a dialog still up `limitMs` after the last step, fails the
// test and posts a quit, which ends every modal run, so that a test never hangs.
class DialogScript : public QObject
{
public:
    explicit DialogScript(int limitMs = 20000);
    ~DialogScript() override;

    template <class Window> DialogScript& Then(std::function<void(Window&)> act)
    {
        m_steps.push_back({Window::staticMetaObject.className(),
                           [] { return static_cast<QWidget*>(VisibleWindow<Window>()); },
                           [act](QWidget* window) { act(*static_cast<Window*>(window)); }});
        return *this;
    }

    // Fails the test when a window of type `Window` shows, and closes it
    // with Cancel.
    template <class Window> DialogScript& Forbid()
    {
        m_forbidden.push_back({Window::staticMetaObject.className(),
                               [] { return static_cast<QWidget*>(VisibleWindow<Window>()); },
                               {}});
        return *this;
    }

    bool Finished() const { return m_steps.empty(); }
    // The window type the script waits for next, for failure messages.
    std::string Waiting() const { return m_steps.empty() ? std::string() : m_steps.front().name; }

private:
    struct Step
    {
        std::string name;
        std::function<QWidget*()> find;
        std::function<void(QWidget*)> act;
    };
    void Poll();

    std::deque<Step> m_steps;
    std::vector<Step> m_forbidden;
    bool m_actScheduled = false; // an act is queued and has not started yet
    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_limitMs;
};

// A run of the installer's windows: fresh configuration and card folders,
// the translation files, scripted message boxes, no device link, English.
class UiTest : public ::testing::Test
{
protected:
    UiTest();
    ~UiTest() override;

    // The process's arguments after the program path.
    void StartWith(const std::vector<std::string>& arguments);

    wizard::ProcessSetup& Process() { return *m_setup; }
    wizard::AppContext& Context() { return *m_context; }

    // The card folder's entry as step 2 lists it.
    QString CardEntryPrefix() const;

    testsupport::TempDir config;
    testsupport::TempDir work;
    testsupport::TempDir card;
    testsupport::ScopedEnv configHome{"XDG_CONFIG_HOME", config.Path()};
    testsupport::ScopedEnv cardDirs{"QND_CARD_DIRS", card.Path()};
    testsupport::ScopedEnv allLocale{"LC_ALL", std::nullopt};
    testsupport::ScopedEnv messagesLocale{"LC_MESSAGES", std::nullopt};
    testsupport::ScopedEnv lang{"LANG", "en_US.UTF-8"};
    wizardtest::ScriptedUi ui;
    wizard::LocaleManager locale{LocalesFolder()};

private:
    std::unique_ptr<wizard::ProcessSetup> m_setup;
    std::unique_ptr<wizard::AppContext> m_context;
};

// The text of `key` in the selected language, as the windows show it.
QString Text(const char* key);

} // namespace uitest
