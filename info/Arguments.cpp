/*
 * Turns the command line into an Arguments value in one pass from left to right. Options set
 * fields, other words collect as files, and the first mistake ends the pass with a usage error.
 * Checks that need the whole line, on the number of files, run after the loop.
 */
#include "info/Info.h"
#include "platform/MessageText.h"

namespace info {

namespace {

// Starts from a fresh Arguments, so options and files gathered before the mistake are dropped.
Arguments usageError(std::string what) {
    Arguments a;
    a.action = Arguments::Action::UsageError;
    a.error = std::move(what);
    return a;
}

// The size test comes first because the unsigned subtraction would wrap for a string shorter than
// the tail.
bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

const char* usageText() {
    return "usage: tessary-info [--json] FILE...\n"
           "       tessary-info [--json] --to OUT.glb|OUT.gltf FILE\n"
           "Shows what Tessary mesh files (.mrf binary or .xml) hold: their kind, counts, the\n"
           "bounds of the positions, the texture names (XML), whether they validate, and every\n"
           "problem found with its byte offset or line. A file of another format (glTF, OBJ,\n"
           "a JSON scene, ...) is named as such, not read as a mesh.\n"
           "  --json          one JSON object per file, one per line\n"
           "  --to OUT        also convert the file to glTF 2.0: .glb, or .gltf with the data\n"
           "                  embedded\n"
           "  -h, --help      show this text\n"
           "      --version   show the version\n"
           "Exit status: 0 every file validates, 1 one does not (or the conversion failed),\n"
           "2 usage error.\n";
}

Arguments parseArguments(const std::vector<std::string>& args) {
    Arguments result;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" and an empty argument count as file names, as does everything after "--".
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            result.files.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "-h" || arg == "--help") {
            // Returning at once means later arguments go unchecked: "--help --bogus" shows the
            // help, "--bogus --help" is an error.
            result.action = Arguments::Action::Help;
            return result;
        } else if (arg == "--version") {
            result.action = Arguments::Action::Version;
            return result;
        } else if (arg == "--json") {
            result.json = true;
        } else if (arg == "--to" || arg.rfind("--to=", 0) == 0) {
            std::string out;
            if (arg == "--to") {
                if (i + 1 == args.size()) {
                    return usageError("--to needs a file name");
                }
                // The next argument is taken whatever it looks like, and ++i keeps it out of the
                // files.
                out = args[++i];
            } else {
                out = arg.substr(5);
            }
            // This also rejects the empty name of "--to=", so an empty gltfOut can only mean no
            // conversion.
            if (!endsWith(out, ".glb") && !endsWith(out, ".gltf")) {
                return usageError("--to writes .glb or .gltf, not " + messagetext::quoted(out));
            }
            result.gltfOut = out;
        } else {
            return usageError("unknown option " + messagetext::quoted(arg));
        }
    }
    if (result.files.empty()) {
        return usageError("no file given");
    }
    if (!result.gltfOut.empty() && result.files.size() != 1) {
        return usageError("--to converts one file, " + std::to_string(result.files.size()) +
                          " given");
    }
    return result;
}

}  // namespace info
