#pragma once
// Errors found while building or reading a scene: a value with its context, made into text in
// one place (describe).
#include <string>

#include "host/HostExport.h"

namespace host {

struct SceneError {
    enum class Kind {
        Io,             // the file cannot be opened or read
        Syntax,         // malformed file (JSON syntax, importer failure)
        Schema,         // a field is missing, of the wrong type or has a bad value
        DuplicateName,  // two nodes of one name
        UnknownNode,    // a parent, member or connection names a node that does not exist
        IndexRange,     // an index or count outside its array
        Cycle,          // the DAG has a cycle
        Unsupported,    // the file holds something the scene model cannot express
    };
    Kind kind = Kind::Schema;
    std::string file;  // empty when the scene was built in code
    int line = 0;      // 0 when unknown
    std::string node;  // the node concerned, empty when none
    std::string what;  // what is wrong, in words
};

// One line: "FILE:LINE: node "NODE": WHAT" with the parts that are known.
HOST_API std::string describe(const SceneError& error);

}  // namespace host
