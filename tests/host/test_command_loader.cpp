// Loading plug-in libraries through the dynamic loader, as the host does, and what load and unload
// leave behind in the command table.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/MGlobal.h"
#include "host/app/HostApp.h"
#include "support/TestSupport.h"

namespace {

using testsupport::MessageCapture;

// Loads small probe libraries from the build folder, one per variant, and watches the command
// table and the messages around load and unload. The caller owns the returned handle, and
// unloading it, or letting it go, takes the plug-in's command out of the table. A failed load
// returns null and gives its reason in a string, not in the message log. A variant name becomes
// part of the file name, so "good" is the library probe_good plus the platform's suffix.
std::string probePlugin(const std::string& variant) {
    return std::string(TESSARY_BINARY_DIR) + "/tests/plugins/probe_" + variant +
           TESSARY_PROBE_PLUGIN_SUFFIX;
}

bool isRegistered(const std::string& name) {
    const auto names = host::registeredCommands();
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(PluginLoader, GoodPluginServesItsCommandUntilUnloadedAndLoadsAgain) {
    const std::string path = probePlugin("good");
    // The second round shows that an unload leaves nothing behind that stops the same file from
    // loading again.
    for (int round = 0; round < 2; ++round) {
        // Both outputs start with the opposite of what a good load gives, so the load must have
        // written them.
        std::string error = "stale";
        MStatus initialized = MStatus::kFailure;
        auto plugin = host::LoadedPlugin::load(path, error, &initialized);
        ASSERT_NE(plugin, nullptr) << error;
        EXPECT_EQ(error, "");
        EXPECT_TRUE(initialized);
        EXPECT_EQ(plugin->apiVersion(), "650");
        EXPECT_EQ(plugin->path(), path);
        EXPECT_TRUE(isRegistered("LoaderProbe"));

        MessageCapture log;
        EXPECT_TRUE(MGlobal::executeCommand("LoaderProbe -n \"round trip\""));
        EXPECT_EQ(log.of(host::MessageKind::Info),
                  std::vector<std::string>{"LoaderProbe ran: round trip"});

        // The probe's uninitializePlugin fails unless it is handed its own plug-in object.
        EXPECT_TRUE(plugin->unload());
        EXPECT_FALSE(isRegistered("LoaderProbe"));
        EXPECT_TRUE(log.errors().empty());
        // The handle still exists but holds nothing to unload, so a second call must fail.
        EXPECT_EQ(plugin->unload(), MStatus::kFailure);
    }
}

TEST(PluginLoader, DroppingTheHandleUnloads) {
    std::string error;
    {
        auto plugin = host::LoadedPlugin::load(probePlugin("good"), error);
        ASSERT_NE(plugin, nullptr) << error;
        EXPECT_TRUE(isRegistered("LoaderProbe"));
    }
    // The handle went out of scope without a call to unload, so its destructor must have done the
    // work.
    EXPECT_FALSE(isRegistered("LoaderProbe"));
}

struct LoadFailure {
    std::string path;
    std::string why;  // after `cannot load plug-in "PATH": `; empty: the loader's own text
    bool initializeRan;
};

TEST(PluginLoader, FailedLoadNamesTheFileAndLeavesNoCommand) {
    const LoadFailure cases[] = {
        {probePlugin("no_api"), "symbol \"MApiVersion\" not found", false},
        {probePlugin("no_uninit"), "symbol \"uninitializePlugin\" not found", false},
        {probePlugin("init_fails"), "initializePlugin failed: probe refused", true},
        {probePlugin("does_not_exist"), "", false},
    };
    for (const LoadFailure& c : cases) {
        std::string error;
        // Starts as success, so the check for failure below also shows that it is set when
        // initializePlugin was not reached.
        MStatus initialized = MStatus::kSuccess;
        MessageCapture log;
        EXPECT_EQ(host::LoadedPlugin::load(c.path, error, &initialized), nullptr) << c.path;
        const std::string prefix = "cannot load plug-in \"" + c.path + "\": ";
        ASSERT_EQ(error.rfind(prefix, 0), 0u) << error;
        if (!c.why.empty()) {
            EXPECT_EQ(error.substr(prefix.size()), c.why);
        } else {
            // The loader's wording differs between platforms, so the test asks just for some text
            // on a single line.
            EXPECT_GT(error.size(), prefix.size());
            EXPECT_EQ(error.find('\n'), std::string::npos);
        }
        EXPECT_FALSE(initialized) << c.path;
        if (c.initializeRan) {
            EXPECT_EQ(initialized.errorString(), "probe refused");
        }
        // A command registered before initializePlugin failed must not outlive the library.
        EXPECT_FALSE(isRegistered("LoaderProbe")) << c.path;
        // The error string carries the reason, and showing it is left to the caller.
        EXPECT_TRUE(log.messages().empty()) << c.path;
    }
}

TEST(PluginLoader, CommandLeftRegisteredAtUnloadIsRemovedWithAWarning) {
    std::string error;
    auto plugin = host::LoadedPlugin::load(probePlugin("keeps_command"), error);
    ASSERT_NE(plugin, nullptr) << error;
    // Starts after the load, so the warning can come from the unload alone.
    MessageCapture log;
    // A command left behind is worth a warning but does not make the unload fail.
    EXPECT_TRUE(plugin->unload());
    EXPECT_FALSE(isRegistered("LoaderProbe"));
    EXPECT_EQ(log.of(host::MessageKind::Warning),
              std::vector<std::string>{"Plug-in \"" + plugin->path() +
                                       "\" left command \"LoaderProbe\" registered; it is "
                                       "removed."});
    // An entry that stayed would lead to code in a library that is no longer loaded.
    EXPECT_FALSE(MGlobal::executeCommand("LoaderProbe"));
}

}  // namespace
