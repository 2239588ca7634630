// What screen readers get of the installer: the real program under Xvfb
// with a D-Bus session of its own, whose accessibility bus (at-spi2-core)
// carries Qt's answers, read as Orca reads them, with pyatspi. Through the
// wizard's steps, the main window with the demo catalogue, its favourites
// page, a question and the download dialog: every control shown has a name,
// no label holds a placeholder, the left column's buttons are push buttons,
// and every package row is a check box whose checked state is the row's
// tick, with what its image means as its description. Skipped, with the
// reason, where Xvfb, openbox, dbus-daemon, at-spi2-core or python3-pyatspi
// is missing.

#include "desktop/DesktopSupport.h"

#include <algorithm>
#include <set>
#include <sstream>
#include <unistd.h>

namespace {

using namespace desktoptest;

// One accessible object as the script prints it.
struct Node
{
    int depth = 0;
    int window = 0;
    std::string role;
    std::string name;
    std::string description;
    std::set<std::string> states;
    std::vector<std::string> above; // the roles of the objects above it

    bool Has(const std::string& state) const { return states.count(state) > 0; }
    bool Showing() const { return Has("showing"); }
    bool Under(const std::string& role) const
    {
        return std::find(above.begin(), above.end(), role) != above.end();
    }
};

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::stringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    if (!text.empty() && text.back() == separator)
        parts.emplace_back();
    return parts;
}

std::string Unescaped(const std::string& text)
{
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[++i];
            plain += next == 'n' ? '\n' : next == 't' ? '\t' : next;
        } else {
            plain += text[i];
        }
    }
    return plain;
}

// The roles a user operates or reads a value from, which screen readers announce by name.
bool IsControl(const std::string& role)
{
    static const std::set<std::string> controls = {
        "push button", "toggle button", "check box",    "radio button", "combo box", "list",
        "list box",    "tree",          "tree table",   "table",        "text",      "password text",
        "spin button", "slider",        "progress bar", "page tab",     "icon",      "image",
    };
    return controls.count(role) > 0;
}

// Texts that a template holds until the program sets them.
bool IsPlaceholder(const std::string& text)
{
    static const std::regex placeholder("Static|\\d+/\\d+|\\d+%");
    return std::regex_match(text, placeholder);
}

class AccessibilityTest : public WizardOnDesktop
{
protected:
    void SetUp() override
    {
        WizardOnDesktop::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : Which("python3");
        const std::string dbus = Which("dbus-daemon");
        if (dbus.empty())
            GTEST_SKIP() << "dbus-daemon is not installed (Debian: dbus-daemon)";
        if (!fs::exists("/usr/libexec/at-spi-bus-launcher")
            && !fs::exists("/usr/lib/at-spi2-core/at-spi-bus-launcher"))
            GTEST_SKIP() << "the accessibility bus is not installed (Debian: at-spi2-core)";
        if (m_python.empty()
            || RunTool({m_python, "-c", "import pyatspi; print('ok')"}, desktop.Environment()) != "ok\n")
            GTEST_SKIP() << "pyatspi is not installed (Debian: python3-pyatspi)";

        // A session bus of the test's own; the accessibility bus starts on it when Qt asks.
        int addressPipe[2];
        ASSERT_EQ(pipe(addressPipe), 0);
        std::vector<std::string> environment = desktop.Environment();
        environment.push_back("XDG_RUNTIME_DIR=" + (work / "runtime"));
        const bool started = m_bus.Start({dbus, "--session", "--nofork", "--print-address=3"}, environment,
                                         work / "dbus.log", addressPipe[1]);
        close(addressPipe[1]);
        char c = 0;
        while (started && read(addressPipe[0], &c, 1) == 1 && c != '\n')
            m_address += c;
        close(addressPipe[0]);
        ASSERT_FALSE(m_address.empty()) << "the session bus did not start: " << ReadFile(work / "dbus.log");
    }

    // Starts the program on the session bus, with Qt's accessibility on.
    bool StartOnTheBus()
    {
        WriteSettings();
        return StartWizard("1033",
                           {"DBUS_SESSION_BUS_ADDRESS=" + m_address, "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"});
    }

    // What screen readers get of the program now.
    std::vector<Node> Tree()
    {
        std::vector<std::string> environment = desktop.Environment();
        environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + m_address);
        environment.push_back("XDG_RUNTIME_DIR=" + (work / "runtime"));
        const std::string printed =
            RunTool({m_python, QND_ATSPI_SCRIPT, std::to_string(wizard.Pid()), "20"}, environment);
        std::vector<Node> nodes;
        for (const std::string& line : Split(printed, '\n')) {
            const std::vector<std::string> fields = Split(line, '\t');
            if (fields.size() == 2 && fields[0] == "error")
                ADD_FAILURE() << fields[1];
            if (fields.size() != 7)
                continue;
            Node node;
            node.depth = std::stoi(fields[0]);
            node.window = std::stoi(fields[1]);
            node.role = fields[2];
            node.name = Unescaped(fields[3]);
            node.description = Unescaped(fields[4]);
            for (const std::string& state : Split(fields[5], ','))
                node.states.insert(state);
            node.above = Split(fields[6], ',');
            nodes.push_back(std::move(node));
        }
        return nodes;
    }

    // Every control shown has a name; no label, shown or not, holds a placeholder.
    static void CheckNames(const std::vector<Node>& nodes, const std::string& what)
    {
        ASSERT_FALSE(nodes.empty()) << what;
        for (const Node& node : nodes) {
            if (node.Showing() && IsControl(node.role)) {
                EXPECT_FALSE(node.name.empty()) << what << ": a " << node.role << " without a name";
            }
            if (node.role == "label") {
                EXPECT_FALSE(IsPlaceholder(node.name)) << what << ": a label holds \"" << node.name << "\"";
            }
        }
    }

    // The rows of the package list shown: the check boxes in the tree named "Packages".
    static std::vector<Node> PackageRows(const std::vector<Node>& nodes)
    {
        std::vector<Node> rows;
        for (size_t i = 0; i < nodes.size(); ++i) {
            if (nodes[i].role != "tree" || nodes[i].name != "Packages" || !nodes[i].Showing())
                continue;
            for (size_t j = i + 1; j < nodes.size() && nodes[j].depth > nodes[i].depth; ++j)
                if (nodes[j].depth == nodes[i].depth + 1 && nodes[j].role != "table column header"
                    && nodes[j].role != "table cell")
                    rows.push_back(nodes[j]);
        }
        return rows;
    }

    std::string m_python;
    Child m_bus;
    std::string m_address;
};

TEST_F(AccessibilityTest, EveryControlIsNamedAndEveryPackageRowTellsItsTick)
{
    // The application's program comes slowly, so that the download dialog stays up.
    const std::string slowPath = "/files/quendel-app/3.2.0/Quendel.exe";
    testsupport::LocalHttpServer::Body slow;
    slow.content = ReadFile(work / "site/files/quendel-app/3.2.0/Quendel.exe");
    slow.chunk = 4096;
    slow.delayMs = 150;
    server->AddBody(slowPath, slow);
    ASSERT_TRUE(StartOnTheBus());

    ASSERT_FALSE(Window("DlgInstStep1").empty());
    std::vector<Node> nodes = Tree();
    CheckNames(nodes, "wizard step 1");
    EXPECT_TRUE(std::any_of(nodes.begin(), nodes.end(),
                            [](const Node& node) { return node.role == "radio button" && node.Showing(); }));
    desktop.Keys(Window("DlgInstStep1"), "Return");
    ASSERT_FALSE(Window("DlgInstStep2").empty());
    CheckNames(Tree(), "wizard step 2");
    desktop.Keys(Window("DlgInstStep2"), "Return");
    const std::string main = Window("QndWizardDlg");
    ASSERT_FALSE(main.empty());

    // The main window once the catalogue is there.
    std::vector<Node> rows;
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (rows.empty() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(300ms);
        nodes = Tree();
        rows = PackageRows(nodes);
    }
    ASSERT_FALSE(rows.empty()) << "no package rows";
    CheckNames(nodes, "main window");
    for (const char* button : {"Install", "Uninstall", "Favourites", "Tracks"}) {
        const auto found = std::find_if(nodes.begin(), nodes.end(), [&](const Node& node) {
            return node.name == button && node.Showing() && node.Under("dialog") && !node.Under("tree");
        });
        ASSERT_NE(found, nodes.end()) << button;
        EXPECT_EQ(found->role, "push button") << button << " is announced as a " << found->role;
    }
    // Each row is a check box, named, ticked as the page ticks at first: the
    // languages and the locked application, not the maps.
    std::map<std::string, Node> byName;
    for (const Node& row : rows) {
        EXPECT_EQ(row.role, "check box") << "the row \"" << row.name << "\" is a " << row.role;
        EXPECT_FALSE(row.name.empty());
        byName.emplace(row.name, row);
    }
    for (const char* ticked : {"Czech", "English", "German"}) {
        ASSERT_TRUE(byName.count(ticked)) << ticked;
        EXPECT_TRUE(byName[ticked].Has("checked")) << ticked << " is ticked";
    }
    const auto application = std::find_if(rows.begin(), rows.end(), [](const Node& row) {
        return row.name.rfind("Trevandor Car Navigation (", 0) == 0;
    });
    ASSERT_NE(application, rows.end());
    EXPECT_TRUE(application->Has("checked"));
    EXPECT_TRUE(application->Has("read only")) << "the application is locked";
    EXPECT_EQ(application->description, "Required, always installed");
    const auto austria = std::find_if(rows.begin(), rows.end(),
                                      [](const Node& row) { return row.name.rfind("Austria", 0) == 0; });
    ASSERT_NE(austria, rows.end());
    EXPECT_FALSE(austria->Has("checked")) << "a map is not ticked at first";

    // The favourites page: its list and buttons.
    desktop.Keys(main, "alt+f");
    std::this_thread::sleep_for(500ms);
    nodes = Tree();
    CheckNames(nodes, "favourites page");
    EXPECT_TRUE(std::any_of(nodes.begin(), nodes.end(), [](const Node& node) {
        return node.Showing() && node.name == "Favourites categories";
    }));
    desktop.Keys(main, "alt+i");
    std::this_thread::sleep_for(500ms);

    // A question: its icon is named.
    desktop.Keys(main, "Escape");
    ASSERT_FALSE(Window("MessageBox").empty());
    nodes = Tree();
    CheckNames(nodes, "question");
    EXPECT_TRUE(std::any_of(nodes.begin(), nodes.end(), [](const Node& node) {
        return node.Showing() && (node.role == "icon" || node.role == "image") && node.name == "Question";
    })) << "the question's icon";
    desktop.Keys(Window("MessageBox"), "Escape");
    ASSERT_TRUE(desktop.WaitGone(wizard.Pid(), "MessageBox"));

    // The download dialog: its bars are named.
    desktop.Keys(main, "alt+n");
    ASSERT_FALSE(Window("DlgDownload").empty());
    ASSERT_TRUE(server->WaitForBodySent(slowPath, 4096));
    nodes = Tree();
    CheckNames(nodes, "download dialog");
    EXPECT_EQ(std::count_if(nodes.begin(), nodes.end(),
                            [](const Node& node) { return node.Showing() && node.role == "progress bar"; }),
              2);
}

} // namespace
