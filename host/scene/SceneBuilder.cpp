// Checks a scene described in code and assembles it, or reports the first fault.
#include "host/scene/SceneBuilder.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/scene/Triangulate.h"
#include "platform/MessageText.h"

namespace host {
namespace {

std::string quoted(const std::string& text) {
    return messagetext::quoted(text);
}

std::string count(std::size_t n) {
    return std::to_string(n);
}

SceneError fault(SceneError::Kind kind, const std::string& node, std::string what, int line) {
    SceneError error;
    error.kind = kind;
    error.node = node;
    error.line = line;
    error.what = std::move(what);
    return error;
}

// Splits at the first dot, which is enough because a node name may hold none: "a.b.c" gives node
// "a" and attribute "b.c". Text without a dot, ".x" and "a." are refused, and the outputs are then
// left as they were.
bool splitPlug(const std::string& plug, std::string& node, std::string& attribute) {
    const std::size_t dot = plug.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == plug.size()) {
        return false;
    }
    node = plug.substr(0, dot);
    attribute = plug.substr(dot + 1);
    return true;
}

// Names of nodes and attributes: not empty, and free of the characters that separate path and
// plug parts or would not survive a script line.
bool validName(const std::string& name) {
    if (name.empty()) {
        return false;
    }
    for (const char c : name) {
        // Where char is signed, the bytes of non-ASCII characters are negative and would pass for
        // control characters without the cast.
        if (c == '|' || c == '.' || c == ' ' || static_cast<unsigned char>(c) < 0x20) {
            return false;
        }
    }
    return true;
}

// Whether the flat arrays agree in length, so that every polygon's corners can be looked up.
// Only code that fills them directly can get this wrong.
bool arraysFit(const MeshData& mesh) {
    const std::vector<std::size_t>& starts = mesh.polygonStarts;
    const std::size_t corners = mesh.vertices.size();
    // Without starts there may be no corners either; otherwise the starts must run from 0 to the
    // corner count.
    if (starts.empty() ? corners != 0 : starts.front() != 0 || starts.back() != corners) {
        return false;
    }
    // Equal neighbours pass here, as they only mean a polygon without corners, which is reported
    // later with its number. A falling start would make the unsigned corner count wrap to a huge
    // value.
    for (std::size_t p = 1; p < starts.size(); ++p) {
        if (starts[p] < starts[p - 1]) {
            return false;
        }
    }
    if (!mesh.normalIndices.empty() && mesh.normalIndices.size() != corners) {
        return false;
    }
    return std::all_of(mesh.uvIndices.begin(), mesh.uvIndices.end(), [&](const PolygonUVs& set) {
        return set.mapped.size() == mesh.polygonCount() && set.corners.size() == corners;
    });
}

// Whether every value lies in [low, high): the greatest distance from low, taken unsigned so
// that values below low count as far, in four independent running maxima, since most meshes
// have nothing to report.
bool allIn(const std::vector<int>& values, int low, std::size_t high) {
    // Widening to 64 bits first keeps the subtraction from overflowing. With low = -1, the value
    // -1 gives 0, 5 gives 6, and -2 gives the largest unsigned number, which fails against the
    // bound.
    const auto distance = [low](int v) {
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(v) - low);
    };
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::uint64_t c = 0;
    std::uint64_t d = 0;
    const std::size_t n = values.size();
    const int* v = values.data();
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        a = std::max(a, distance(v[i]));
        b = std::max(b, distance(v[i + 1]));
        c = std::max(c, distance(v[i + 2]));
        d = std::max(d, distance(v[i + 3]));
    }
    // Takes the up to three values left over when the length is not a multiple of four.
    for (; i < n; ++i) {
        a = std::max(a, distance(v[i]));
    }
    // The unsigned subtraction wraps to the right width for a negative low: with low = -1 and high
    // = 10 the bound is 11, so index 9 at distance 10 passes and index 10 at distance 11 does not.
    const std::uint64_t bound = static_cast<std::uint64_t>(high) -
                                static_cast<std::uint64_t>(static_cast<std::int64_t>(low));
    // An empty list has to pass by itself: with low and high both 0 the bound is 0, and 0 < 0
    // would refuse it.
    return n == 0 || std::max(std::max(a, b), std::max(c, d)) < bound;
}

// Whether a mesh whose arrays fit together certainly has no fault in its polygons, seen from
// whole arrays at once. False sends the mesh through the check polygon by polygon, which finds
// the first fault (or none: an unmapped polygon's corners are not looked at there).
bool plainlyFine(const MeshData& mesh, bool anyNormals) {
    const OddLists& odd = mesh.oddLists;
    const std::vector<std::size_t>& starts = mesh.polygonStarts;
    // Starting at the smallest legal count lets a mesh without polygons pass.
    std::size_t fewest = 3;
    for (std::size_t p = 1; p < starts.size(); ++p) {
        fewest = std::min(fewest, starts[p] - starts[p - 1]);
    }
    if (fewest < 3 || !allIn(mesh.vertices, 0, mesh.points.size())) {
        return false;
    }
    // The notes in oddLists have to be asked as well as the indices, because the arrays show only
    // padding where a list was missing or miscounted.
    if (anyNormals && (mesh.normalIndices.empty() || odd.withoutNormals != OddLists::kNone ||
                       odd.normalCount.polygon != OddLists::kNone ||
                       !allIn(mesh.normalIndices, 0, mesh.normals.size()))) {
        return false;
    }
    for (std::size_t s = 0; s < mesh.uvIndices.size(); ++s) {
        const PolygonUVs& set = mesh.uvIndices[s];
        // Sets beyond the mesh's own are harmless while no polygon has a list there. An empty list
        // that was given counts as one, so the test is for 0 and not for kMapped.
        if (s >= mesh.uvSets.size()) {
            if (std::any_of(set.mapped.begin(), set.mapped.end(),
                            [](std::uint8_t m) { return m != 0; })) {
                return false;
            }
            continue;
        }
        // This looks at the corners of unmapped polygons too, so a stray index there gives false
        // although the slower check will accept the mesh.
        if ((s < odd.uvCount.size() && odd.uvCount[s].polygon != OddLists::kNone) ||
            !allIn(set.corners, -1, mesh.uvSets[s].us.size())) {
            return false;
        }
    }
    return true;
}

// Checks one mesh's data. lineOf gives a polygon's line in the source.
template <typename LineOf>
std::optional<SceneError> checkMesh(const std::string& name, const MeshData& mesh, LineOf lineOf) {
    using Kind = SceneError::Kind;
    // Asking for one past the last polygon gives the line for faults of the mesh as a whole;
    // addNodes answers with the node's own line when no polygon line is recorded at that place.
    const int meshLine = lineOf(mesh.polygonCount());
    const std::size_t setCount = mesh.uvSets.size();
    std::set<std::string> setNames;
    for (std::size_t s = 0; s < setCount; ++s) {
        const UVSet& set = mesh.uvSets[s];
        if (set.name.empty()) {
            return fault(Kind::Schema, name, "UV set " + count(s) + " has no name", meshLine);
        }
        if (set.us.size() != set.vs.size()) {
            return fault(Kind::Schema, name,
                         "UV set " + quoted(set.name) + " has " + count(set.us.size()) + " u and " +
                             count(set.vs.size()) + " v values",
                         meshLine);
        }
        if (!setNames.insert(set.name).second) {
            return fault(Kind::Schema, name, "two UV sets are named " + quoted(set.name), meshLine);
        }
    }
    // The current set is not looked at when the mesh has no UV sets, where its value means
    // nothing.
    if (setCount > 0 && mesh.currentUVSet >= setCount) {
        return fault(Kind::IndexRange, name,
                     "current UV set " + count(mesh.currentUVSet) + " is out of range (" +
                         count(setCount) + " UV sets)",
                     meshLine);
    }

    const std::size_t polygons = mesh.polygonCount();
    // Must come before anything that reads corners through polygonStarts: plainlyFine and the loop
    // below index the arrays without checking their lengths again.
    if (!arraysFit(mesh)) {
        return fault(Kind::Schema, name, "the mesh's polygon arrays do not fit together", meshLine);
    }
    const OddLists& odd = mesh.oddLists;
    // Indices without any normal vectors count as well, so that they are reported as out of range
    // of 0 normals instead of being passed over.
    const bool anyNormals = !mesh.normals.empty() || !mesh.normalIndices.empty() ||
                            odd.normalCount.polygon != OddLists::kNone;
    const std::size_t listedSets = mesh.uvIndices.size();
    if (plainlyFine(mesh, anyNormals)) {
        return std::nullopt;
    }

    // Going polygon by polygon reports the fault of the lowest polygon. Within one polygon the
    // order is corner count, points, normals, then UVs.
    for (std::size_t p = 0; p < polygons; ++p) {
        const std::size_t first = mesh.polygonStarts[p];
        const std::size_t corners = mesh.polygonStarts[p + 1] - first;
        const auto failed = [&](Kind kind, const std::string& what) {
            return fault(kind, name, "polygon " + count(p) + what, lineOf(p));
        };
        const auto outOfRange = [&](std::size_t k, const char* what, int index, std::size_t size,
                                    const std::string& of) {
            return failed(Kind::IndexRange, " corner " + count(k) + ": " + what + " index " +
                                                std::to_string(index) + " is out of range (" +
                                                count(size) + " " + of + ")");
        };
        if (corners < 3) {
            return failed(Kind::Schema,
                          " has " + count(corners) + " corners; a polygon has at least 3");
        }
        for (std::size_t k = 0; k < corners; ++k) {
            const int v = mesh.vertices[first + k];
            // The sign is tested first, since a negative index cast to size_t would turn into a
            // huge one.
            if (v < 0 || static_cast<std::size_t>(v) >= mesh.points.size()) {
                return outOfRange(k, "point", v, mesh.points.size(), "points");
            }
        }
        if (anyNormals) {
            // A miscounted list was stored as -1 padding, so it must be reported by its count
            // before the index loop, which would otherwise complain about an index -1 that nobody
            // gave.
            const bool miscounted = p == odd.normalCount.polygon;
            if (p == odd.withoutNormals || (mesh.normalIndices.empty() && !miscounted)) {
                return failed(Kind::Schema, " has no normal indices but the mesh has normals");
            }
            if (miscounted) {
                return failed(Kind::Schema, " has " + count(odd.normalCount.given) +
                                                " normal indices for " + count(corners) +
                                                " corners");
            }
            // normalIndices is filled here: had it been empty, one of the two returns above would
            // have been taken, and arraysFit has compared its length with the corners.
            for (std::size_t k = 0; k < corners; ++k) {
                const int n = mesh.normalIndices[first + k];
                if (n < 0 || static_cast<std::size_t>(n) >= mesh.normals.size()) {
                    return outOfRange(k, "normal", n, mesh.normals.size(), "normals");
                }
            }
        }
        // Lists for sets the mesh does not have: the polygon's lists reach the last of them.
        std::size_t lists = 0;
        // Counts down from the last set listed to the first one the mesh lacks, and does not run
        // when there is none. With 4 sets listed and 2 in the mesh it looks at 3, then 2; a mark
        // in set 3 gives lists = 4.
        for (std::size_t s = listedSets; s-- > setCount;) {
            if (mesh.uvIndices[s].mapped[p] != 0) {
                lists = s + 1;
                break;
            }
        }
        if (lists > 0 && setCount == 0) {
            return failed(Kind::Schema, " has UV indices but the mesh has no UV set");
        }
        if (lists > 0) {
            return failed(Kind::Schema, " has UV indices for " + count(lists) +
                                            " sets; the mesh has " + count(setCount));
        }
        for (std::size_t s = 0; s < setCount && s < listedSets; ++s) {
            const PolygonUVs& uvs = mesh.uvIndices[s];
            // The corners of an unmapped polygon are not checked; settleUVs overwrites them with
            // -1 afterwards.
            if (uvs.mapped[p] != PolygonUVs::kMapped) {
                continue;
            }
            const std::string& setName = mesh.uvSets[s].name;
            if (s < odd.uvCount.size() && p == odd.uvCount[s].polygon) {
                return failed(Kind::Schema, " has " + count(odd.uvCount[s].given) +
                                                " UV indices for " + count(corners) +
                                                " corners in UV set " + quoted(setName));
            }
            const std::size_t size = mesh.uvSets[s].us.size();
            for (std::size_t k = 0; k < corners; ++k) {
                const int uv = uvs.corners[first + k];
                // -1 is allowed and marks a single unmapped corner within a mapped polygon.
                if (uv < -1 || (uv >= 0 && static_cast<std::size_t>(uv) >= size)) {
                    return outOfRange(k, "UV", uv, size, "UVs in " + quoted(setName));
                }
            }
        }
    }

    return std::nullopt;
}

// A checked mesh holds its UV indices as a scene does: one entry per set, no empty-list marks,
// and no index on the corners of a polygon that is not mapped.
void settleUVs(MeshData& mesh) {
    const std::size_t polygons = mesh.polygonCount();
    // Drops sets the mesh does not have, in which the check found no lists, and adds blank entries
    // for sets nobody listed.
    mesh.uvIndices.resize(mesh.uvSets.size());
    for (PolygonUVs& set : mesh.uvIndices) {
        // A blank entry just added has no marks yet, so its size differs from the polygon count
        // unless the mesh has no polygons, and then there is nothing to fill.
        if (set.mapped.size() != polygons) {
            set.mapped.assign(polygons, 0);
            set.corners.assign(mesh.vertices.size(), -1);
            continue;
        }
        for (std::size_t p = 0; p < polygons; ++p) {
            if (set.mapped[p] != PolygonUVs::kMapped) {
                set.mapped[p] = 0;
                std::fill(
                    set.corners.begin() + static_cast<std::ptrdiff_t>(mesh.polygonStarts[p]),
                    set.corners.begin() + static_cast<std::ptrdiff_t>(mesh.polygonStarts[p + 1]),
                    -1);
            }
        }
    }
    // The notes have served their purpose once the check has passed, and a built scene holds none.
    mesh.oddLists = OddLists{};
}

// A checked mesh without any normals gets one flat normal per polygon, used by all its corners.
void giveFlatNormals(MeshData& mesh) {
    if (!mesh.normals.empty() || !mesh.normalIndices.empty()) {
        return;
    }
    const std::size_t polygons = mesh.polygonCount();
    mesh.normals.reserve(polygons);
    mesh.normalIndices.resize(mesh.vertices.size());
    for (std::size_t p = 0; p < polygons; ++p) {
        const std::size_t first = mesh.polygonStarts[p];
        const std::size_t corners = mesh.polygonStarts[p + 1] - first;
        // Taking the address of the first corner is valid because a checked polygon has at least
        // three. The normals are added in polygon order, so normal p belongs to polygon p and the
        // corners of polygon 2 all hold index 2.
        mesh.normals.push_back(flatNormal(mesh.points, IndexList(&mesh.vertices[first], corners)));
        std::fill_n(mesh.normalIndices.begin() + static_cast<std::ptrdiff_t>(first), corners,
                    static_cast<int>(p));
    }
}

}  // namespace

// The stages of build(), each checking one kind of rule on the scene made so far.
class SceneAssembly {
  public:
    using Kind = SceneError::Kind;
    // Keeps a reference, so the builder must outlive the assembly, and its meshes and face lists
    // are moved from during the run.
    explicit SceneAssembly(SceneBuilder& builder) : b_(builder) {}

    SceneResult run() {
        if (b_.full_) {
            return fault(Kind::Unsupported, b_.pastLimit_.first,
                         "with this node the DAG passes " + std::to_string(kMaxDagPaths) +
                             " paths, the most a scene may have (every DAG node has a path)",
                         b_.pastLimit_.second);
        }
        scene_.nodes = std::move(b_.made_);
        indexNames();
        for (auto stage :
             {&SceneAssembly::addNodes, &SceneAssembly::linkParents, &SceneAssembly::checkDag,
              &SceneAssembly::setAttributes, &SceneAssembly::connect, &SceneAssembly::addMembers}) {
            if (std::optional<SceneError> error = (this->*stage)()) {
                return std::move(*error);
            }
        }
        return std::move(scene_);
    }

  private:
    static int parentLine(const SceneBuilder::Pending& pending) {
        return pending.parentLine != 0 ? pending.parentLine : pending.line;
    }

    // Node names are looked up in a list of node indices sorted by name, 4 bytes a node where a
    // map would take some 80.
    const std::string& nameOf(unsigned int i) const { return scene_.nodes[i].name; }
    void indexNames() {
        const std::size_t n = scene_.nodes.size();
        byName_.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            byName_[i] = static_cast<unsigned int>(i);
        }
        std::sort(byName_.begin(), byName_.end(), [this](unsigned int a, unsigned int b) {
            const int order = nameOf(a).compare(nameOf(b));
            return order != 0 ? order < 0 : a < b;
        });
        // The first node, in definition order, that repeats an earlier node's name: within a
        // run of one name the nodes stand in definition order.
        std::size_t run = 0;
        for (std::size_t k = 1; k < n; ++k) {
            if (nameOf(byName_[k]) != nameOf(byName_[run])) {
                run = k;
            } else if (byName_[k] < repeated_) {
                repeated_ = byName_[k];
                repeatedFirst_ = byName_[run];
            }
        }
    }
    std::optional<unsigned int> find(const std::string& name) const {
        const auto at = std::lower_bound(
            byName_.begin(), byName_.end(), name,
            [this](unsigned int i, const std::string& wanted) { return nameOf(i) < wanted; });
        if (at == byName_.end() || nameOf(*at) != name) {
            return std::nullopt;
        }
        return *at;
    }

    // The nodes were made as the scene holds them; here each is checked and completed in place.
    std::optional<SceneError> addNodes() {
        for (unsigned int i = 0; i < scene_.nodes.size(); ++i) {
            Node& node = scene_.nodes[i];
            const int line = b_.nodes_[i].line;
            if (node.name.empty()) {
                return fault(Kind::Schema, "",
                             "a node of type " + quoted(node.typeName) + " has no name", line);
            }
            if (!validName(node.name)) {
                return fault(Kind::Schema, node.name,
                             "a name may hold no '|', '.', space or control character", line);
            }
            if (node.typeName.empty()) {
                return fault(Kind::Schema, node.name, "the node has no type name", line);
            }
            if (i == repeated_) {
                const int first = b_.nodes_[repeatedFirst_].line;
                return fault(Kind::DuplicateName, node.name,
                             "the name is used twice" +
                                 (first > 0 ? " (already defined on line " + count(first) + ")"
                                            : std::string()),
                             line);
            }
            node.type = typeFromName(node.typeName);
            node.isDag = node.type == MFn::kTransform || node.type == MFn::kMesh;
            if (node.type == MFn::kMesh) {
                const auto given = b_.polygonLines_.find(i);
                const std::vector<int> none;
                const std::vector<int>& lines =
                    given != b_.polygonLines_.end() ? given->second : none;
                const auto lineOf = [&](std::size_t p) {
                    return p < lines.size() ? lines[p] : line;
                };
                MeshData& mesh = *node.mesh;
                if (std::optional<SceneError> error = checkMesh(node.name, mesh, lineOf)) {
                    return error;
                }
                settleUVs(mesh);
                if (b_.triangulate_) {
                    faceMaps_.emplace(i, triangulateMesh(mesh));
                }
                // After the split, so that each triangle gets a flat normal of its own.
                giveFlatNormals(mesh);
            }
            for (const std::string& attribute : standardAttributes(node.type)) {
                addAttribute(i, attribute);
            }
        }
        return std::nullopt;
    }

    std::optional<SceneError> linkParents() {
        // The child a node was last made a parent of: a parent named twice finds itself there.
        std::vector<unsigned int> lastChild(scene_.nodes.size(), ~0U);
        for (unsigned int child = 0; child < b_.nodes_.size(); ++child) {
            Node& node = scene_.nodes[child];
            const SceneBuilder::Pending& pending = b_.nodes_[child];
            const int line = parentLine(pending);
            for (std::size_t k = 0; k < pending.parentCount; ++k) {
                const std::string& parentName = b_.parentNames_[pending.firstParent + k];
                const std::optional<unsigned int> found = find(parentName);
                if (!found) {
                    return fault(Kind::UnknownNode, node.name,
                                 "unknown parent " + quoted(parentName), line);
                }
                const Node& parent = scene_.nodes[*found];
                if (parent.type != MFn::kTransform) {
                    return fault(Kind::Schema, node.name,
                                 "parent " + quoted(parentName) + " is a " + parent.typeName +
                                     "; only a transform can be a parent",
                                 line);
                }
                if (lastChild[*found] == child) {
                    return fault(Kind::Schema, node.name,
                                 "parent " + quoted(parentName) + " is listed twice", line);
                }
                lastChild[*found] = child;
                node.parents.push_back(*found);
                scene_.nodes[*found].children.push_back(child);
            }
            if (node.isDag && node.parents.empty()) {
                scene_.worldChildren.push_back(child);
            }
        }
        return std::nullopt;
    }

    // Cycles, then the limits, from one count of the DAG.
    std::optional<SceneError> checkDag() {
        DagMeasure dag = measureDag(scene_);
        std::size_t dagNodes = 0;
        for (const Node& node : scene_.nodes) {
            dagNodes += node.isDag ? 1 : 0;
        }
        if (dag.order.size() != dagNodes) {
            return cycle(dag);
        }
        unsigned long long total = 0;
        for (const unsigned int i : dag.order) {
            const Node& node = scene_.nodes[i];
            const int line = b_.nodes_[i].line;
            if (dag.depth[i] > kMaxDagDepth) {
                return fault(Kind::Unsupported, node.name,
                             "the node is more than " + count(kMaxDagDepth) +
                                 " levels deep, the deepest a scene may nest",
                             line);
            }
            total += dag.paths[i];
            if (total > kMaxDagPaths) {
                return fault(Kind::Unsupported, node.name,
                             "with this node the DAG passes " + std::to_string(kMaxDagPaths) +
                                 " paths, the most a scene may have (a node has the paths of "
                                 "all its parents together)",
                             line);
            }
        }
        paths_ = std::move(dag.paths);
        return std::nullopt;
    }

    // Every node left out of the DAG's order has a parent left out too, so following those
    // parents from any of them comes round to a node met before.
    std::optional<SceneError> cycle(const DagMeasure& dag) {
        std::vector<bool> ordered(scene_.nodes.size(), false);
        for (const unsigned int i : dag.order) {
            ordered[i] = true;
        }
        unsigned int start = 0;
        while (ordered[start] || !scene_.nodes[start].isDag) {
            ++start;
        }
        std::vector<unsigned int> trail;
        std::map<unsigned int, std::size_t> position;
        unsigned int at = start;
        while (position.count(at) == 0) {
            position[at] = trail.size();
            trail.push_back(at);
            for (const unsigned int parent : scene_.nodes[at].parents) {
                if (!ordered[parent]) {
                    at = parent;
                    break;
                }
            }
        }
        std::vector<unsigned int> loop(trail.begin() + static_cast<std::ptrdiff_t>(position[at]),
                                       trail.end());
        std::rotate(loop.begin(), std::min_element(loop.begin(), loop.end()), loop.end());
        std::string words;
        for (const unsigned int i : loop) {
            words += scene_.nodes[i].name + " -> ";
        }
        words += scene_.nodes[loop.front()].name;
        return fault(Kind::Cycle, scene_.nodes[loop.front()].name,
                     "cycle in the DAG (each node's parent follows it): " + words,
                     parentLine(b_.nodes_[loop.front()]));
    }

    std::optional<SceneError> setAttributes() {
        for (const SceneBuilder::PendingAttribute& pending : b_.attributes_) {
            const int line = pending.origin.line;
            const std::optional<unsigned int> found = find(pending.node);
            if (!found) {
                return fault(Kind::UnknownNode, pending.node,
                             "attribute " + quoted(pending.attribute) +
                                 " is set on a node that is not defined",
                             line);
            }
            if (!validName(pending.attribute)) {
                return fault(Kind::Schema, pending.node,
                             "bad attribute name " + quoted(pending.attribute), line);
            }
            Attribute* attribute = findOrAdd(*found, pending.attribute);
            if (const std::string* text = std::get_if<std::string>(&pending.value)) {
                attribute->kind = Attribute::Kind::Text;
                attribute->text = *text;
            } else {
                attribute->kind = Attribute::Kind::Number;
                attribute->number = std::get<double>(pending.value);
            }
        }
        return std::nullopt;
    }

    std::optional<SceneError> connect() {
        for (const SceneBuilder::PendingConnection& pending : b_.connections_) {
            const int line = pending.origin.line;
            unsigned int ends[2] = {0, 0};
            std::string attributes[2];
            const std::string* plugs[2] = {&pending.source, &pending.destination};
            for (int e = 0; e < 2; ++e) {
                std::string nodeName;
                if (!splitPlug(*plugs[e], nodeName, attributes[e])) {
                    return fault(
                        Kind::Schema, "",
                        "plug " + quoted(*plugs[e]) + " is not of the form \"node.attribute\"",
                        line);
                }
                const std::optional<unsigned int> found = find(nodeName);
                if (!found) {
                    return fault(Kind::UnknownNode, nodeName,
                                 "connection " + quoted(pending.source) + " -> " +
                                     quoted(pending.destination) + " names a missing node",
                                 line);
                }
                const Node& node = scene_.nodes[*found];
                if (attributeIndex_.count({*found, attributes[e]}) == 0) {
                    if (node.type != MFn::kUnknown) {
                        return fault(Kind::Schema, nodeName,
                                     "a node of type " + quoted(node.typeName) +
                                         " has no attribute " + quoted(attributes[e]),
                                     line);
                    }
                    addAttribute(*found, attributes[e]);
                }
                ends[e] = *found;
            }
            if (ends[0] == ends[1] && attributes[0] == attributes[1]) {
                return fault(Kind::Schema, scene_.nodes[ends[0]].name,
                             "plug " + quoted(pending.source) + " is connected to itself", line);
            }
            if (!destinations_.emplace(ends[1], attributes[1]).second) {
                return fault(
                    Kind::Schema, scene_.nodes[ends[1]].name,
                    "plug " + quoted(pending.destination) + " already has an incoming connection",
                    line);
            }
            scene_.connections.push_back(
                Connection{ends[0], attributes[0], ends[1], attributes[1]});
        }
        return std::nullopt;
    }

    std::optional<SceneError> addMembers() {
        for (SceneBuilder::PendingMember& pending : b_.members_) {
            const int line = pending.origin.line;
            const std::string member = "member " + quoted(pending.mesh);
            const std::optional<unsigned int> set = find(pending.set);
            if (!set) {
                return fault(Kind::UnknownNode, pending.set, "the set is not defined", line);
            }
            if (scene_.nodes[*set].type != MFn::kShadingEngine) {
                return fault(Kind::Schema, pending.set,
                             "members can only be added to a shadingEngine", line);
            }
            const std::optional<unsigned int> mesh = find(pending.mesh);
            if (!mesh) {
                return fault(Kind::UnknownNode, pending.set, member + " is not defined", line);
            }
            const Node& shape = scene_.nodes[*mesh];
            if (shape.type != MFn::kMesh) {
                return fault(Kind::Schema, pending.set,
                             member + " is a " + shape.typeName + ", not a mesh", line);
            }
            const unsigned long long instances = paths_[*mesh];
            if (pending.instance >= instances) {
                return fault(Kind::IndexRange, pending.set,
                             member + " instance " + count(pending.instance) +
                                 " is out of range (" + std::to_string(instances) + " instances)",
                             line);
            }
            if (pending.faces) {
                if (pending.faces->empty()) {
                    return fault(Kind::Schema, pending.set, member + " has an empty face list",
                                 line);
                }
                // Faces are named as the source has them, before any triangulation.
                const auto split = faceMaps_.find(*mesh);
                const std::size_t polygons = split != faceMaps_.end()
                                                 ? split->second.first.size() - 1
                                                 : shape.mesh->polygonCount();
                for (const unsigned int face : *pending.faces) {
                    if (face >= polygons) {
                        return fault(Kind::IndexRange, pending.set,
                                     member + " face " + count(face) + " is out of range (" +
                                         count(polygons) + " polygons)",
                                     line);
                    }
                }
                if (split != faceMaps_.end()) {
                    pending.faces = remapFaces(split->second, *pending.faces);
                }
            }
            scene_.nodes[*set].members.push_back(
                SetMember{*mesh, pending.instance, std::move(pending.faces)});
        }
        return std::nullopt;
    }

    // Attributes by node and name, so that a node of many attributes is not searched through
    // for each.
    Attribute* findOrAdd(unsigned int node, const std::string& name) {
        const auto found = attributeIndex_.find({node, name});
        if (found != attributeIndex_.end()) {
            // The index holds positions and not pointers, because both the node's attribute vector
            // and the scene's node vector move as they grow.
            return &scene_.nodes[node].attributes[found->second];
        }
        return &addAttribute(node, name);
    }
    // The name must be new to the node: emplace would keep the old position for a known name while
    // a second attribute was appended. The position is taken before the push, when the size is
    // still the new entry's place.
    Attribute& addAttribute(unsigned int node, const std::string& name) {
        std::vector<Attribute>& attributes = scene_.nodes[node].attributes;
        attributeIndex_.emplace(std::make_pair(node, name), attributes.size());
        attributes.push_back(Attribute{name, Attribute::Kind::Unset, "", 0.0});
        return attributes.back();
    }

    SceneBuilder& b_;
    Scene scene_;
    std::map<std::pair<unsigned int, std::string>, std::size_t> attributeIndex_;
    std::set<std::pair<unsigned int, std::string>> destinations_;
    std::vector<unsigned int> byName_;
    unsigned int repeated_ = ~0U;  // the first node that repeats a name, and the node it repeats
    unsigned int repeatedFirst_ = 0;
    // Paths from the world per node number; empty until checkDag has passed.
    std::vector<unsigned long long> paths_;
    std::map<unsigned int, FaceMap> faceMaps_;  // of the meshes triangulated, by node
};

namespace {

bool isDefault(const Transform& t) {
    return !t.matrix && t.translate == std::array<double, 3>{0.0, 0.0, 0.0} &&
           t.rotate == std::array<double, 3>{0.0, 0.0, 0.0} &&
           t.scale == std::array<double, 3>{1.0, 1.0, 1.0};
}

bool isDagType(const std::string& typeName) {
    return typeName == "transform" || typeName == "mesh";
}

}  // namespace

// Past kMaxDagPaths DAG nodes the scene is certain to be refused, since each has a path: the
// builder keeps that node's name and line for the error and takes nothing more, so that such a
// scene costs no more than the nodes before it.
SceneBuilder& SceneBuilder::add(std::string typeName, const std::string& name,
                                std::vector<std::string> parents, Origin origin) {
    if (isDagType(typeName) && ++dagNodes_ > kMaxDagPaths) {
        full_ = true;
        pastLimit_ = {name, origin.line};
        return *this;
    }
    Node node;
    node.name = name;
    node.typeName = std::move(typeName);
    made_.push_back(std::move(node));
    Pending pending;
    pending.firstParent = parentNames_.size();
    pending.parentCount = parents.size();
    pending.line = origin.line;
    pending.parentLine = origin.parentLine;
    nodes_.push_back(pending);
    for (std::string& parent : parents) {
        parentNames_.push_back(std::move(parent));
    }
    return *this;
}

SceneBuilder& SceneBuilder::transform(const std::string& name, std::vector<std::string> parents,
                                      Transform placement, Origin origin) {
    if (full_) {
        return *this;
    }
    add("transform", name, std::move(parents), std::move(origin));
    if (!full_ && !isDefault(placement)) {
        made_.back().transform = std::move(placement);
    }
    return *this;
}

SceneBuilder& SceneBuilder::mesh(const std::string& name, std::vector<std::string> parents,
                                 MeshData data, Origin origin) {
    if (full_) {
        return *this;
    }
    std::vector<int> polygonLines = std::move(origin.polygonLines);
    add("mesh", name, std::move(parents), std::move(origin));
    if (!full_) {
        made_.back().mesh = std::move(data);
        if (!polygonLines.empty()) {
            polygonLines_.emplace(made_.size() - 1, std::move(polygonLines));
        }
    }
    return *this;
}

SceneBuilder& SceneBuilder::node(const std::string& typeName, const std::string& name,
                                 Origin origin) {
    if (full_) {
        return *this;
    }
    return add(typeName, name, {}, std::move(origin));
}

SceneBuilder& SceneBuilder::attribute(const std::string& node, const std::string& attribute,
                                      const std::string& text, Origin origin) {
    if (full_) {
        return *this;
    }
    attributes_.push_back(PendingAttribute{node, attribute, text, std::move(origin)});
    return *this;
}

SceneBuilder& SceneBuilder::attribute(const std::string& node, const std::string& attribute,
                                      double number, Origin origin) {
    if (full_) {
        return *this;
    }
    attributes_.push_back(PendingAttribute{node, attribute, number, std::move(origin)});
    return *this;
}

SceneBuilder& SceneBuilder::connect(const std::string& sourcePlug,
                                    const std::string& destinationPlug, Origin origin) {
    if (full_) {
        return *this;
    }
    connections_.push_back(PendingConnection{sourcePlug, destinationPlug, std::move(origin)});
    return *this;
}

SceneBuilder& SceneBuilder::member(const std::string& set, const std::string& mesh,
                                   unsigned int instance,
                                   std::optional<std::vector<unsigned int>> faces, Origin origin) {
    if (full_) {
        return *this;
    }
    members_.push_back(PendingMember{set, mesh, instance, std::move(faces), std::move(origin)});
    return *this;
}

// Applies to all meshes of the scene, including those added before the call, because the switch is
// read during the build.
SceneBuilder& SceneBuilder::triangulate(bool on) {
    triangulate_ = on;
    return *this;
}

// Uses the builder up: its meshes and face lists are moved into the scene, even when a fault ends
// the build partway.
SceneResult SceneBuilder::build() && {
    return SceneAssembly(*this).run();
}

// Builds from a copy, so the same builder can be built again or extended, at the price of copying
// its mesh data.
SceneResult SceneBuilder::build() const& {
    SceneBuilder copy = *this;
    return std::move(copy).build();
}

}  // namespace host
