// The built plug-in library, loaded through the dynamic loader by a test that plays the host.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/MFnPlugin.h"
#include "host/MGlobal.h"
#include "host/app/HostApp.h"
#include "support/TestSupport.h"

namespace {

const std::string kPlugin = TESSARY_PLUGIN_FILE;
// History entries are compared with this whole text, so a change in its spacing or semicolons
// makes the counts below zero.
const std::string kScriptLine = "source \"TessaryWin.mel\";TessaryWin;";

// Counting, rather than looking the name up, also reveals a command registered twice.
long registrations(const std::string& name) {
    const std::vector<std::string> names = host::registeredCommands();
    return std::count(names.begin(), names.end(), name);
}

long scriptLinesRun() {
    const std::vector<std::string>& history = host::scriptHistory();
    return std::count(history.begin(), history.end(), kScriptLine);
}

// Tests load the library through this fixture, which resets the script history and script path but
// not the registered commands, so a test that registers one itself has to remove it.
class LoadedTessary : public ::testing::Test {
  protected:
    void SetUp() override {
        host::clearScriptHistory();
        host::setScriptPath({testsupport::sourcePath("scripts")});
    }
    void TearDown() override { host::setScriptPath({}); }

    // The pointer and the status report separately: a failed load gives null and keeps its text in
    // loadError_ for the assertion message. A later success does not clear that text.
    std::unique_ptr<host::LoadedPlugin> load(MStatus& status) {
        std::string error;
        std::unique_ptr<host::LoadedPlugin> plugin =
            host::LoadedPlugin::load(kPlugin, error, &status);
        if (!plugin) {
            loadError_ = error;
        }
        return plugin;
    }
    std::string loadError_;
};

TEST_F(LoadedTessary, LoadUnloadLoad) {
    testsupport::MessageCapture messages;
    MStatus status;
    std::unique_ptr<host::LoadedPlugin> plugin = load(status);
    ASSERT_TRUE(plugin) << loadError_;
    EXPECT_TRUE(status);
    EXPECT_EQ(plugin->apiVersion(), "650");
    EXPECT_EQ(registrations("Tessary"), 1);
    EXPECT_EQ(scriptLinesRun(), 1);
    EXPECT_TRUE(host::isProcedureDefined("TessaryWin"));
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(messages.messages().empty()) << messages.messages().front().second;

    EXPECT_TRUE(plugin->unload());
    plugin.reset();
    EXPECT_EQ(registrations("Tessary"), 0);
    EXPECT_EQ(host::scriptHistory().size(), 1u);  // nothing runs at unload

    plugin = load(status);
    ASSERT_TRUE(plugin) << loadError_;
    EXPECT_TRUE(status);
    EXPECT_EQ(registrations("Tessary"), 1);
    // The history was not cleared in between, so the second load brings the count from 1 to 2.
    EXPECT_EQ(scriptLinesRun(), 2);
    EXPECT_TRUE(plugin->unload());
    EXPECT_TRUE(messages.messages().empty());
}

TEST_F(LoadedTessary, ExportsThroughTheLoadedLibrary) {
    MStatus status;
    std::unique_ptr<host::LoadedPlugin> plugin = load(status);
    ASSERT_TRUE(plugin) << loadError_;
    testsupport::openWorkedExample();
    testsupport::TempDir dir;
    ASSERT_TRUE(
        MGlobal::executeCommand(("Tessary -t 1 -f \"" + dir.file("hull.mrf") + "\"").c_str()));
    // The comparison covers the whole file, byte for byte.
    EXPECT_EQ(testsupport::readFile(dir.file("hull.mrf")),
              testsupport::readFile(testsupport::sourcePath("tests/golden/worked-example.mrf")));
}

TEST_F(LoadedTessary, FailedRegistrationIsTheLoadStatus) {
    // Another plug-in takes the command name first, so Tessary's own registration collides with
    // it. The creator can return null because this test never runs the command.
    MObject other = MObject::makePlugin(7070);
    MFnPlugin otherFn(other);
    ASSERT_TRUE(otherFn.registerCommand("Tessary", [] { return static_cast<void*>(nullptr); }));

    MStatus status;
    {
        testsupport::MessageCapture messages;
        std::unique_ptr<host::LoadedPlugin> plugin = load(status);
        EXPECT_FALSE(plugin);
    }
    EXPECT_FALSE(status);
    EXPECT_EQ(scriptLinesRun(), 1);  // the script line runs all the same
    // The one registration left belongs to the other plug-in: the failed load neither added a
    // second nor removed the first.
    EXPECT_EQ(registrations("Tessary"), 1);
    EXPECT_TRUE(otherFn.deregisterCommand("Tessary"));
}

TEST_F(LoadedTessary, MissingScriptDoesNotFailTheLoad) {
    testsupport::TempDir empty;
    // This replaces the path from SetUp with an empty directory, and TearDown resets it.
    host::setScriptPath({empty.path()});
    MStatus status;
    {
        testsupport::MessageCapture messages;
        std::unique_ptr<host::LoadedPlugin> plugin = load(status);
        ASSERT_TRUE(plugin) << loadError_;
        EXPECT_TRUE(status);
        EXPECT_EQ(registrations("Tessary"), 1);
        EXPECT_EQ(scriptLinesRun(), 1);
        EXPECT_FALSE(messages.errors().empty());  // the host says the script is missing
    }
}

TEST(TessaryLibrary, ExportsExactlyTheThreeEntryPoints) {
    // The options list dynamic symbols the library defines, leaving out those it imports. Single
    // quotes keep the shell from splitting a path with spaces.
    const std::string command = "nm -D --defined-only '" + kPlugin + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe);
    std::set<std::string> names;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
        std::istringstream fields(line);
        std::string address, kind, name;
        // A symbol line holds an address, a kind letter and a name; lines with fewer fields are
        // skipped.
        if (fields >> address >> kind >> name) {
            names.insert(name);
        }
    }
    // Releasing the pipe first stops the deleter from closing it a second time, and closing it
    // here yields the exit status of the command.
    EXPECT_EQ(pclose(pipe.release()), 0);
    // Comparing whole sets makes an extra exported symbol fail as surely as a missing one.
    EXPECT_EQ(names,
              (std::set<std::string>{"MApiVersion", "initializePlugin", "uninitializePlugin"}));
}

TEST(TessaryLibrary, ApiVersionIsTheFourBytes650AndZero) {
    // RTLD_NOW resolves the library's undefined functions at once, so one that cannot be found
    // fails here.
    void* library = dlopen(kPlugin.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const void* version = dlsym(library, "MApiVersion");
    ASSERT_NE(version, nullptr);
    // The symbol's address is compared directly, so it must be the characters themselves, not a
    // pointer to them. The fourth byte checks the terminator.
    EXPECT_EQ(std::memcmp(version, "650\0", 4), 0);
    dlclose(library);
}

}  // namespace
