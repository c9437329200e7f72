/*
 * Turns the objects named for an export, or their absence, into the list of mesh paths to take.
 * The DAG is first flattened into a depth-first list of entries, and an entry's position in that
 * list is its identity from then on: matching, duplicate checks and the result all work on
 * positions. chooseMeshPaths gets the list and a parallel list of paths from walkDag, lets
 * selectMeshPaths pick positions, and maps these back to paths. Without objects it walks the
 * meshes directly. A problem with an object is kept in the Selection, and describeProblem turns it
 * into text.
 */
#include "extract/MeshSelection.h"

#include <string>
#include <utility>

#include "host/MFnMesh.h"
#include "host/MStatus.h"
#include "platform/MessageText.h"

namespace {

// The names of an object, from the top down; anchored when it starts at the world. An empty
// name anywhere ("a||b", "a|") leaves no names: such an object matches nothing.
struct Pattern {
    std::vector<std::string> names;
    bool anchored = false;
};

// Splits at each bar: "|ship|hull" starts at 1 and gives {ship, hull}, anchored, while
// "hull|hullShape" gives two names and is not anchored. An empty string gives an empty first name
// and so no names.
Pattern patternOf(const std::string& object) {
    Pattern pattern;
    std::size_t start = 0;
    if (!object.empty() && object[0] == '|') {
        pattern.anchored = true;
        start = 1;
    }
    for (;;) {
        const std::size_t bar = object.find('|', start);
        const std::string name = object.substr(start, bar == std::string::npos ? bar : bar - start);
        if (name.empty()) {
            return Pattern{};
        }
        pattern.names.push_back(name);
        if (bar == std::string::npos) {
            return pattern;
        }
        start = bar + 1;
    }
}

struct Match {
    // The same position as the last one in chain.
    std::size_t entry;
    std::vector<std::size_t> chain;  // the entries of the names matched, from the top
};

// Compares nodes rather than walk positions, so two instance paths of one chain count as the same.
// Both matches must come from one pattern, which gives their chains equal length.
bool sameNodes(const std::vector<DagEntry>& walk, const Match& a, const Match& b) {
    for (std::size_t i = 0; i < a.chain.size(); ++i) {
        if (!(walk[a.chain[i]].node == walk[b.chain[i]].node)) {
            return false;
        }
    }
    return true;
}

std::string fullPathAt(const std::vector<DagEntry>& walk, const std::vector<std::size_t>& stack) {
    std::string path;
    for (std::size_t entry : stack) {
        path += '|';
        path += walk[entry].name.asChar();
    }
    return path;
}

}  // namespace

Selection selectMeshPaths(const std::vector<DagEntry>& walk, const MStringArray& objects) {
    Selection selection;
    // Shared by all objects, so a mesh reached through two of them is exported once, at its first
    // place.
    std::vector<bool> taken(walk.size(), false);
    for (unsigned int o = 0; o < objects.length(); ++o) {
        const Pattern pattern = patternOf(objects[o].asChar());
        const std::size_t k = pattern.names.size();
        // Every path that ends with the object's names, and of them one per node (chain).
        std::vector<Match> matches;
        std::vector<std::size_t> distinct;  // indices into matches
        std::vector<std::string> distinctPaths;
        std::vector<std::size_t> stack;  // the entries on the path to the current one
        // With no names the comparison below would succeed for every path, so the walk is skipped
        // and the object ends as UnknownObject.
        for (std::size_t i = 0; i < walk.size() && k != 0; ++i) {
            // Cuts the stack back to the ancestors of this entry: at depth 3 the first two stay
            // and the entry becomes the third. This holds only because the walk is depth-first.
            // The test for 0 keeps the unsigned subtraction from wrapping.
            stack.resize(walk[i].depth > 0 ? walk[i].depth - 1 : 0);
            stack.push_back(i);
            // An anchored pattern must cover the whole path: "|ship|hull" can match only at depth
            // 2.
            if (stack.size() < k || (pattern.anchored && stack.size() != k)) {
                continue;
            }
            const std::size_t first = stack.size() - k;
            bool equal = true;
            for (std::size_t n = 0; n < k && equal; ++n) {
                equal = pattern.names[n] == walk[stack[first + n]].name.asChar();
            }
            if (!equal) {
                continue;
            }
            Match match{i, std::vector<std::size_t>(stack.begin() + first, stack.end())};
            bool known = false;
            // If "hull" is one node instanced under a and b, both paths enter matches but only the
            // first enters distinct, so it is not ambiguous. Two different nodes called "hull"
            // give two distinct entries.
            for (std::size_t d : distinct) {
                known = known || sameNodes(walk, matches[d], match);
            }
            if (!known) {
                // The index this match gets when it is pushed below; an index stays valid when
                // matches reallocates.
                distinct.push_back(matches.size());
                distinctPaths.push_back(fullPathAt(walk, stack));
            }
            matches.push_back(std::move(match));
        }
        if (matches.empty()) {
            selection.problem = Selection::Problem::UnknownObject;
        } else if (distinct.size() > 1) {
            selection.problem = Selection::Problem::Ambiguous;
            for (const std::string& path : distinctPaths) {
                selection.matches.emplace_back(path.c_str());
            }
        }
        bool any = false;
        for (const Match& match : matches) {
            if (selection.problem != Selection::Problem::None) {
                break;
            }
            const std::size_t at = match.entry;
            const auto take = [&](std::size_t entry) {
                // Set even when the mesh was taken before, so that naming an object twice is not
                // reported as NoMeshBelow.
                any = true;
                if (!taken[entry]) {
                    taken[entry] = true;
                    selection.taken.push_back(entry);
                }
            };
            if (walk[at].mesh) {
                take(at);
                continue;
            }
            // In depth-first order everything below an entry follows it directly with a greater
            // depth. From depth 2, following depths 3, 4, 3, 2 give three descendants and stop at
            // the last.
            for (std::size_t j = at + 1; j < walk.size() && walk[j].depth > walk[at].depth; ++j) {
                if (walk[j].mesh && !walk[j].intermediate) {
                    take(j);
                }
            }
        }
        if (selection.problem == Selection::Problem::None && !any) {
            selection.problem = Selection::Problem::NoMeshBelow;
        }
        // The first problem ends the selection and discards what earlier objects took, so a caller
        // never gets a partial list.
        if (selection.problem != Selection::Problem::None) {
            selection.taken.clear();
            selection.object = objects[o];
            return selection;
        }
    }
    return selection;
}

std::vector<DagEntry> walkDag(std::vector<MDagPath>* paths) {
    std::vector<DagEntry> walk;
    if (paths != nullptr) {
        paths->clear();
    }
    MStatus status;
    // kInvalid sets no type filter: transforms are needed too, as their names and depths make up
    // the paths.
    MItDag dag(MItDag::kDepthFirst, MFn::kInvalid, &status);
    MDagPath path;
    for (; !dag.isDone(); dag.next()) {
        dag.getPath(path);
        DagEntry entry;
        entry.depth = path.length();
        entry.node = path.node();
        const MFnDagNode node(path);
        entry.name = node.name();
        entry.mesh = entry.node.hasFn(MFn::kMesh);
        entry.intermediate = entry.mesh && node.isIntermediateObject();
        if (paths != nullptr) {
            // Pushes a placeholder for other nodes so that (*paths)[i] keeps belonging to walk[i];
            // chooseMeshPaths indexes one with positions from the other.
            paths->push_back(entry.mesh ? path : MDagPath());
        }
        walk.push_back(std::move(entry));
    }
    return walk;
}

MeshChoice chooseMeshPaths(const MStringArray& objects, bool all) {
    MeshChoice choice;
    if (objects.length() != 0) {
        std::vector<MDagPath> paths;
        const std::vector<DagEntry> walk = walkDag(&paths);
        choice.selection = selectMeshPaths(walk, objects);
        // On a problem taken is empty, so paths stays empty as well. noMesh is not set on this
        // route; the outcome is in selection.problem.
        for (std::size_t entry : choice.selection.taken) {
            choice.paths.push_back(paths[entry]);
        }
        for (const DagEntry& entry : walk) {
            choice.meshesMet += entry.mesh ? 1u : 0u;
        }
        return choice;
    }
    MStatus status;
    MItDag dag(MItDag::kDepthFirst, MFn::kMesh, &status);
    MDagPath path;
    for (; !dag.isDone(); dag.next()) {
        dag.getPath(path);
        ++choice.meshesMet;
        // Without all, the loop only counts; path is left holding the last mesh visited.
        if (!all) {
            continue;
        }
        if (!MFnDagNode(path).isIntermediateObject()) {
            choice.paths.push_back(path);
        } else if (!choice.onlyIntermediate) {
            choice.onlyIntermediate = true;
            choice.firstIntermediate = path;
        }
    }
    // With no mesh met, path was never filled and must not be exported.
    if (!all && choice.meshesMet != 0) {
        choice.paths.push_back(path);
    }
    choice.noMesh = choice.paths.empty();
    // During the loop the flag means that some intermediate mesh was met. Combined with noMesh it
    // means that there were no others; firstIntermediate may stay set when the flag is cleared.
    choice.onlyIntermediate = choice.onlyIntermediate && choice.noMesh;
    return choice;
}

std::string describeProblem(const Selection& selection) {
    const std::string object = messagetext::quoted(std::string(selection.object.asChar()));
    switch (selection.problem) {
        case Selection::Problem::UnknownObject:
            return "no object matches " + object;
        case Selection::Problem::NoMeshBelow:
            return object + " has no mesh to export";
        case Selection::Problem::Ambiguous: {
            std::string text = object + " matches more than one object:";
            for (const MString& match : selection.matches) {
                text += " ";
                text += match.asChar();
            }
            return text;
        }
        case Selection::Problem::None:
            break;
    }
    return "the objects chose nothing";
}
