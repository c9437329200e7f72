// Points and lines of an imported file have no place in the host's meshes: the import leaves them
// out and says how many, the same whether the file is read in this process or in the child.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host/scene/Scene.h"
#include "host/scene/SceneError.h"
#include "scenefiles/ImportConversion.h"
#include "support/TestSupport.h"
#ifndef _WIN32
#include "scenefiles/ImportChild.h"
#endif

namespace {

struct Case {
    const char* file;
    const char* text;
    const char* warning;  // after the file's quoted name; nullptr: no warning
    bool hasMesh;         // polygons remain
};

const Case kCases[] = {
    {"pond.ply",
     "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
     "property float z\nend_header\n0 0 0\n1 0 0\n0 1 0\n",
     ": 3 points are left out: the host's meshes hold polygons only", false},
    {"wire.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2\nl 2 3\n",
     ": 2 lines are left out: the host's meshes hold polygons only", false},
    {"one.obj", "v 0 0 0\nv 1 0 0\nl 1 2\n",
     ": 1 line is left out: the host's meshes hold polygons only", false},
    {"mixed.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\nl 1 4\np 4\n",
     ": 1 point and 1 line are left out: the host's meshes hold polygons only", true},
    {"faces.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", nullptr, true},
};

using Import = std::function<scenefiles::SceneRead(const std::string&)>;

void check(const Import& import) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.file);
        testsupport::TempDir dir;
        const std::string path = dir.file(c.file);
        testsupport::writeFile(path, c.text);
        testsupport::MessageCapture messages;
        scenefiles::SceneRead result = import(path);
        ASSERT_TRUE(result.scene()) << host::describe(*result.error());
        std::vector<std::string> expected;
        if (c.warning != nullptr) {
            expected.push_back("\"" + path + "\"" + c.warning);
        }
        EXPECT_EQ(result.warnings, expected);
        EXPECT_TRUE(messages.messages().empty());  // the program shows them, not the reader
        bool mesh = false;
        for (const host::Node& node : result.scene()->nodes) {
            mesh = mesh || node.typeName == "mesh";
        }
        EXPECT_EQ(mesh, c.hasMesh);
    }
}

TEST(LeftOutPrimitives, ImportSaysWhatItLeftOut) {
    check([](const std::string& path) { return scenefiles::importScene(path); });
}

#ifndef _WIN32
TEST(LeftOutPrimitives, TheChildSaysTheSame) {
    check([](const std::string& path) { return scenefiles::importInChild(path, {}); });
}
#endif

}  // namespace
