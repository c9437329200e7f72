// Which walk paths a list of objects stands for, over walks written out by hand: here two nodes
// may share a name, as they may in a real host, so that ambiguity can be shown.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "extract/MeshSelection.h"
#include "host/MDagPath.h"
#include "support/TestSupport.h"

namespace {

// Handles to distinct live nodes: node handles compare equal only within the open scene.
std::vector<MObject> liveNodes() {
    host::SceneBuilder builder;
    for (int i = 0; i < 10; ++i) {
        builder.transform("n" + std::to_string(i));
    }
    host::openScene(testsupport::build(builder));
    std::vector<MObject> nodes;
    for (MItDag dag; !dag.isDone(); dag.next()) {
        nodes.push_back(dag.currentItem());
    }
    return nodes;
}

// One line per path: its depth as indentation (two spaces a level), then "name#node", then "m"
// for a mesh or "i" for an intermediate mesh. Paths of one node share its number.
std::vector<DagEntry> walkOf(const std::string& text) {
    const std::vector<MObject> nodes = liveNodes();
    std::vector<DagEntry> walk;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t indent = line.find_first_not_of(' ');
        if (indent == std::string::npos) {
            continue;
        }
        std::istringstream words(line.substr(indent));
        std::string node;
        std::string kind;
        words >> node >> kind;
        const std::size_t hash = node.find('#');
        DagEntry entry;
        entry.depth = static_cast<unsigned int>(indent / 2 + 1);
        entry.name = node.substr(0, hash).c_str();
        entry.node = nodes.at(std::stoul(node.substr(hash + 1)));
        entry.mesh = kind == "m" || kind == "i";
        entry.intermediate = kind == "i";
        walk.push_back(entry);
    }
    return walk;
}

// Two "shape" meshes under different transforms, an instanced "inst" (node 5), and a
// construction-history mesh "orig" under "b".
const char* const kWalk = R"(
a#1
  shape#2 m
  inst#5 m
b#3
  shape#4 m
  orig#6 i
  c#7
    inst#5 m
d#8
)";

struct Case {
    const char* objects;
    std::vector<std::size_t> taken;
    Selection::Problem problem = Selection::Problem::None;
    const char* object = "";
    std::vector<std::string> matches = {};
};

TEST(MeshSelection, ObjectsStandForTheirMeshPaths) {
    using P = Selection::Problem;
    const Case cases[] = {
        {"a", {1, 2}},
        {"b", {4, 7}},  // the intermediate mesh left out
        {"orig", {5}},  // and taken when named
        {"b|orig", {5}},
        {"inst", {2, 7}},  // every instance, in walk order
        {"c|inst", {7}},
        {"|b|c|inst", {7}},
        {"b|c", {7}},
        {"|a|shape |b|shape", {1, 4}},
        {"b a b|shape inst", {4, 7, 1, 2}},
        {"shape", {}, P::Ambiguous, "shape", {"|a|shape", "|b|shape"}},
        {"a shape", {}, P::Ambiguous, "shape", {"|a|shape", "|b|shape"}},
        {"c|shape", {}, P::UnknownObject, "c|shape"},
        {"|c", {}, P::UnknownObject, "|c"},
        {"a|", {}, P::UnknownObject, "a|"},
        {"|", {}, P::UnknownObject, "|"},
        {"d", {}, P::NoMeshBelow, "d"},
        {"a d", {}, P::NoMeshBelow, "d"},
    };
    const std::vector<DagEntry> walk = walkOf(kWalk);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.objects);
        MStringArray objects;
        std::istringstream words(c.objects);
        for (std::string word; words >> word;) {
            objects.append(word.c_str());
        }
        const Selection selection = selectMeshPaths(walk, objects);
        EXPECT_EQ(selection.taken, c.taken);
        EXPECT_EQ(selection.problem, c.problem);
        EXPECT_EQ(std::string(selection.object.asChar()), c.object);
        std::vector<std::string> matches;
        for (const MString& match : selection.matches) {
            matches.emplace_back(match.asChar());
        }
        EXPECT_EQ(matches, c.matches);
    }
    // The message names every node matched, as the walk meets them.
    MStringArray shape;
    shape.append("shape");
    EXPECT_EQ(describeProblem(selectMeshPaths(walk, shape)),
              "\"shape\" matches more than one object: |a|shape |b|shape");
}

// Two paths through one chain of nodes (an instanced transform) are one match, not two.
TEST(MeshSelection, InstancedChainIsOneMatch) {
    const std::vector<DagEntry> walk = walkOf(R"(
x#1
  p#3
    s#4 m
y#2
  p#3
    s#4 m
)");
    MStringArray objects;
    objects.append("p|s");
    const Selection selection = selectMeshPaths(walk, objects);
    EXPECT_EQ(selection.problem, Selection::Problem::None);
    EXPECT_EQ(selection.taken, (std::vector<std::size_t>{2, 5}));
}

}  // namespace
