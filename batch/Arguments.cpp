#include "batch/Batch.h"

#include <optional>
#include <string>

namespace batch {
namespace {

Arguments usageError(std::string what) {
    Arguments a;
    a.action = Arguments::Action::UsageError;
    a.error = std::move(what);
    return a;
}

// A whole number or a decimal of at least 0, in plain digits.
std::optional<double> amount(const std::string& text, bool whole) {
    if (text.empty() || text.size() > 12 ||
        text.find_first_not_of(whole ? "0123456789" : "0123456789.") != std::string::npos ||
        text.find('.') != text.rfind('.') || text == ".") {
        return std::nullopt;
    }
    return std::stod(text);
}

}  // namespace

const char* usageText() {
    return "usage: tessary-batch [options] SCENE [-c LINE]...\n"
           "  -c, --command LINE     a line of host script to run once the scene is loaded; may\n"
           "                         repeat, run in order\n"
           "  -T, --triangulate      split every polygon of more than three corners into\n"
           "                         triangles when reading SCENE, so the export keeps every\n"
           "                         face (it writes more faces than the scene has polygons)\n"
           "  -q, --quiet            show errors only, no warnings or information\n"
           "  -p, --plugin FILE      the plug-in library to load (default: the Tessary plug-in of\n"
           "                         this build or install)\n"
           "  -s, --script-path DIR  a folder where `source` looks for scripts; may repeat\n"
           "                         (default: the bundled scripts/)\n"
           "      --scene-json OUT   write the scene read to OUT in the JSON scene format\n"
           "      --import-memory MB the memory the importer of a non-JSON scene may use\n"
           "                         (default: half the machine's memory; 0: no limit)\n"
           "      --import-time SECONDS  the time it may take (default: 300; 0: no limit)\n"
           "  -h, --help             show this text\n"
           "      --version          show the version\n"
           "SCENE is a .json scene, or any file the importer reads (.obj, .gltf, .fbx, .dae, "
           ".ply, ...),\n"
           "read in a separate process: a crash or a hang of the importer is an error for the "
           "file.\n"
           "\n"
           "The plug-in adds the command Tessary, which writes meshes of the scene as one:\n"
           "  Tessary [-f FILE] [-t KIND] [-a] [-h] [OBJECT ...]\n"
           "    -f, -filename FILE   output path (default C:\\Output.mrf, used as given)\n"
           "    -t, -filetype KIND   0 XML document, 1 binary file (the default; 2 or more mean "
           "1)\n"
           "    -a, -all             every mesh of the scene\n"
           "    -h, -help            show the command's help; nothing is written\n"
           "    OBJECT               a mesh or a node above meshes, by name or DAG path\n"
           "                         (default: the last mesh of the walk)\n"
           "\n"
           "Example:\n"
           "  tessary-batch examples/hull.json -c 'Tessary -t 0 -f hull.xml' "
           "-c 'Tessary -f hull.mrf'\n"
           "\n"
           "Exit status: 0 every line succeeded, 1 a line failed, 2 the run could not start.\n";
}

Arguments parseArguments(const std::vector<std::string>& args) {
    Arguments result;
    Options& o = result.options;
    bool sceneGiven = false;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            if (sceneGiven) {
                return usageError("more than one scene given (\"" + o.scene + "\" and \"" + arg +
                                  "\")");
            }
            o.scene = arg;
            sceneGiven = true;
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            result.action = Arguments::Action::Help;
            return result;
        }
        if (arg == "--version") {
            result.action = Arguments::Action::Version;
            return result;
        }
        if (arg == "-T" || arg == "--triangulate") {
            o.triangulate = true;
            continue;
        }
        if (arg == "-q" || arg == "--quiet") {
            o.quiet = true;
            continue;
        }
        // Options with a value: "-c LINE", "--command LINE" or "--command=LINE".
        std::string name = arg;
        std::optional<std::string> value;
        const auto equals = arg.find('=');
        if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
        }
        const bool command = name == "-c" || name == "--command";
        const bool plugin = name == "-p" || name == "--plugin";
        const bool scripts = name == "-s" || name == "--script-path";
        const bool json = name == "--scene-json";
        const bool memory = name == "--import-memory";
        const bool time = name == "--import-time";
        if (!command && !plugin && !scripts && !json && !memory && !time) {
            return usageError("unknown option \"" + name + "\"");
        }
        if (!value) {
            if (i + 1 == args.size()) {
                return usageError("option \"" + name + "\" needs a value");
            }
            value = args[++i];
        }
        if (command) {
            o.commands.push_back(*value);
        } else if (plugin) {
            o.plugin = *value;
        } else if (json) {
            o.sceneJson = *value;
        } else if (memory || time) {
            const std::optional<double> number = amount(*value, memory);
            if (!number) {
                return usageError("option \"" + name + "\" needs " +
                                  (memory ? "a whole number of MB" : "a number of seconds") +
                                  ", not \"" + *value + "\"");
            }
            if (memory) {
                o.importMemoryMB = static_cast<std::uint64_t>(*number);
            } else {
                o.importSeconds = *number;
            }
        } else {
            o.scriptPaths.push_back(*value);
        }
    }
    if (!sceneGiven) {
        return usageError("no scene file given");
    }
    return result;
}

}  // namespace batch
