/*
 * Turns the command line into an Arguments value in two passes. parseArguments first walks the
 * words from left to right, filling Options through a table of setters and returning at once on
 * help, version or the first mistake. Only when every word is consumed does checkOutputs compare
 * the options with one another, since they may come in any order and an -o can follow the scene it
 * applies to. File clashes are found by comparing fileKey values, so two spellings of one path
 * count as the same file. No scene is opened here, which leaves the names made from {mesh} to be
 * checked by the run itself.
 */
#include "batch/Batch.h"
#include "platform/MessageText.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace batch {
namespace {

// Starts from a fresh Arguments, so the options gathered before the mistake are dropped and the
// caller gets only the action and the text.
Arguments usageError(std::string what) {
    Arguments a;
    a.action = Arguments::Action::UsageError;
    a.error = std::move(what);
    return a;
}

// A whole number or a decimal of at least 0, in plain digits.
std::optional<double> amount(const std::string& text, bool whole) {
    // The digit test comes before stod, which would otherwise accept signs, exponents and leading
    // blanks. Both find and rfind give npos when there is no point, so "300" passes, as do "1."
    // and ".5", while "1.2.3" and a lone "." do not. Twelve characters hold at most 999999999999,
    // which a double keeps exactly and which still fits 64 bits once the run shifts the megabytes
    // left by 20.
    if (text.empty() || text.size() > 12 ||
        text.find_first_not_of(whole ? "0123456789" : "0123456789.") != std::string::npos ||
        text.find('.') != text.rfind('.') || text == ".") {
        return std::nullopt;
    }
    return std::stod(text);
}

// What the patterns ask for that can be told before any scene is read: every pattern is
// well formed, no two scenes (nor -o and --scene-json of one) give the same file, and none
// gives a scene's own file.
std::string checkOutputs(const Options& o) {
    // The pattern is checked before anything is expanded, because expandPattern reports no errors
    // of its own. The text returned is the first problem found; an empty one means the options
    // agree.
    if (o.output) {
        const std::string bad = checkPattern(*o.output, o.eachMesh);
        if (!bad.empty()) {
            return "-o " + messagetext::quoted(*o.output) + ": " + bad;
        }
        // Without the field every mesh of a scene would expand to one and the same file name.
        if (o.eachMesh && o.output->find("{mesh}") == std::string::npos) {
            return "--each-mesh needs {mesh} in the -o pattern";
        }
    } else if (o.eachMesh || o.allMeshes || !o.meshes.empty()) {
        return std::string(o.eachMesh    ? "--each-mesh"
                           : o.allMeshes ? "--all"
                                         : "--mesh") +
               " needs -o PATTERN";
    }
    if (o.allMeshes && (o.eachMesh || !o.meshes.empty())) {
        return std::string("--all cannot go with ") + (o.eachMesh ? "--each-mesh" : "--mesh");
    }
    if (o.sceneJson) {
        // The JSON is written once for a scene, not once for a mesh, so {mesh} is refused here
        // even when --each-mesh is on.
        const std::string bad = checkPattern(*o.sceneJson, false);
        if (!bad.empty()) {
            return "--scene-json " + messagetext::quoted(*o.sceneJson) + ": " + bad;
        }
    }
    // A slip in a pattern must not replace a scene with what is made of it.
    std::map<std::string, std::string> scenes;  // file -> the scene as given
    for (const std::string& scene : o.scenes) {
        // emplace keeps the first entry, so a scene listed twice is no error at this point and is
        // quoted later as it was first typed.
        scenes.emplace(fileKey(scene), scene);
    }
    // Returns the whole message or an empty text, so each caller can pass it straight on. The
    // lookup uses the key, while the message shows both names as they were given or expanded.
    const auto overwrites = [&scenes](const char* option, const std::string& file) {
        const auto at = scenes.find(fileKey(file));
        return at == scenes.end()
                   ? std::string()
                   : std::string(option) + " gives " + messagetext::quoted(file) +
                         ", which would overwrite the scene " + messagetext::quoted(at->second);
    };
    if (o.depfile) {
        const std::string bad = overwrites("--depfile", *o.depfile);
        if (!bad.empty()) {
            return bad;
        }
    }
    std::map<std::string, std::size_t> taken;  // file -> the place of the scene that writes it
    for (std::size_t i = 0; i < o.scenes.size(); ++i) {
        const std::string& scene = o.scenes[i];
        const PatternFields fields = sceneFields(scene);
        // The loop runs over the addresses of the two options, so that comparing the pointer with
        // &o.output tells which one is in hand and which option name the message needs. With
        // --each-mesh the -o pattern is passed over, as mesh names are not known yet, but
        // --scene-json is still checked.
        for (const std::optional<std::string>* pattern : {&o.output, &o.sceneJson}) {
            if (!*pattern || (pattern == &o.output && o.eachMesh)) {
                continue;
            }
            const std::string file = expandPattern(**pattern, fields);
            const std::string bad = overwrites(pattern == &o.output ? "-o" : "--scene-json", file);
            if (!bad.empty()) {
                return bad;
            }
            // When the key is already there, emplace changes nothing and returns the earlier
            // entry, whose value is the index of the scene that claimed the file. For a/hull.json
            // and b/hull.json with -o out/{stem}.mrf, scene 0 claims out/hull.mrf, and scene 1
            // finds it taken with at->second equal to 0, so both scenes are named in the message.
            const auto [at, added] = taken.emplace(fileKey(file), i);
            if (added) {
                continue;
            }
            // One scene's two patterns: no field tells them apart.
            if (at->second == i) {
                return "-o and --scene-json both give " + messagetext::quoted(file);
            }
            return messagetext::quoted(file) + " would be written for both " +
                   messagetext::quoted(o.scenes[at->second]) + " and " +
                   messagetext::quoted(scene) + " (tell them apart with {stem} or {dir})";
        }
    }
    return {};
}

}  // namespace

// The text is fixed and knows nothing of the parser's tables: an option or a default changed there
// has to be changed here by hand. Adjacent literals are joined without a separator, so each
// printed line must carry its own \n.
const char* usageText() {
    return "usage: tessary-batch [options] SCENE... [-c LINE]... [-o PATTERN]\n"
           "Each SCENE is read in turn into a fresh scene; the plug-in is loaded once.\n"
           "  -c, --command LINE     a line of host script to run on each scene; may repeat, run\n"
           "                         in order; a failing line ends that scene's work\n"
           "  -o, --output PATTERN   export each scene, after the lines, to the file PATTERN\n"
           "                         names: {stem} the scene's file name without extension,\n"
           "                         {dir} its folder; .xml gives the XML document, anything\n"
           "                         else the binary file\n"
           "      --mesh OBJECT      export this mesh or the meshes below this node (a name, a\n"
           "                         partial or a full path); may repeat: combined in one file\n"
           "      --all              export every mesh of the scene, combined in one file\n"
           "      --each-mesh        one file per mesh (all, or those of --mesh), named by\n"
           "                         {mesh} in PATTERN: the mesh's name, then _2, _3, ...\n"
           "  -T, --triangulate      split every polygon of more than three corners into\n"
           "                         triangles when reading SCENE, so the export keeps every\n"
           "                         face (it writes more faces than the scene has polygons)\n"
           "  -q, --quiet            show errors only, no warnings or information\n"
           "  -p, --plugin FILE      the plug-in library to load (default: the Tessary plug-in of\n"
           "                         this build or install)\n"
           "  -s, --script-path DIR  a folder where `source` looks for scripts; may repeat\n"
           "                         (default: the bundled scripts/)\n"
           "      --scene-json PATTERN  write each scene read in the JSON scene format\n"
           "      --depfile FILE     once every scene's lines succeeded, write FILE for make or\n"
           "                         Ninja: each file written depends on each file read (the\n"
           "                         scenes and every file they pulled in: buffers, materials)\n"
           "      --import-memory MB the memory the importer of a non-JSON scene may use\n"
           "                         (default: half the machine's memory; 0: no limit)\n"
           "      --import-time SECONDS  the time it may take (default: 300; 0: no limit)\n"
           "  -h, --help             show this text\n"
           "      --version          show the version\n"
           "SCENE is a .json scene, or any file the importer reads (.obj, .gltf, .fbx, .dae, "
           ".ply, ...),\n"
           "read in a separate process: a crash or a hang of the importer is an error for the "
           "file.\n"
           "A scene that fails does not stop the run; a summary at the end names each one.\n"
           "\n"
           "The plug-in adds the command Tessary (Tessary -h shows its help):\n"
           "  Tessary [-f FILE] [-t KIND] [-a] [-h] [OBJECT ...]\n"
           "    -f, -filename FILE   output path (default C:\\Output.mrf, used as given)\n"
           "    -t, -filetype KIND   0 XML document, 1 binary file (the default; 2 or more mean "
           "1)\n"
           "    -a, -all             every mesh of the scene, combined into one\n"
           "    -h, -help            show the command's help; nothing is written\n"
           "    OBJECT               a mesh, or a node above meshes; several are combined\n"
           "  Without objects or -a it writes the last mesh the walk meets.\n"
           "\n"
           "Examples:\n"
           "  tessary-batch examples/hull.json -c 'Tessary -t 0 -f hull.xml' "
           "-c 'Tessary -f hull.mrf'\n"
           "  tessary-batch assets/*.gltf -o 'out/{stem}.mrf'\n"
           "  tessary-batch ship.json --each-mesh -o 'out/{stem}-{mesh}.xml'\n"
           "\n"
           "Exit status: the highest of its scenes: 0 every line succeeded, 1 a line or an\n"
           "export failed, 2 a scene could not be read or the run could not start.\n";
}

// The first word that decides the outcome wins: "--bad -h" is a usage error, while "-h --bad"
// shows the help. In "-c -h" the second word is taken as the value of -c and is never seen as a
// request for help.
Arguments parseArguments(const std::vector<std::string>& args) {
    Arguments result;
    Options& o = result.options;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An empty word and a single "-" are too short to be options and count as scene names.
        // After "--" everything does, which is how a scene whose name starts with a dash can be
        // given.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            o.scenes.push_back(arg);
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
        // Switches: options without a value.
        const std::pair<const char*, bool Options::*> switches[] = {
            {"-T", &Options::triangulate},  {"--triangulate", &Options::triangulate},
            {"-q", &Options::quiet},        {"--quiet", &Options::quiet},
            {"--all", &Options::allMeshes}, {"--each-mesh", &Options::eachMesh},
        };
        bool switched = false;
        for (const auto& [flag, member] : switches) {
            if (arg == flag) {
                o.*member = true;
                switched = true;
            }
        }
        if (switched) {
            continue;
        }
        // Options with a value: "-c LINE", "--command LINE" or "--command=LINE".
        std::string name = arg;
        std::optional<std::string> value;
        const auto equals = arg.find('=');
        // Only long options are split, and at the first equals sign, so "--command=a=b" gives the
        // value "a=b". A short "-c=x" stays whole and matches no name. An equals sign with nothing
        // after it gives an empty value, which differs from no value: the next word is then not
        // consumed.
        if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
        }
        // Each takes the value and returns what is wrong with it, or an empty text.
        using Take = std::function<std::string(const std::string&)>;
        // Assigns, so the last use of a repeated option stands, whereas add below keeps every use
        // in order. The references held by these functions point into result and name, which both
        // outlive the table built for this word.
        const auto keep = [](std::optional<std::string>& into) {
            return Take([&into](const std::string& v) {
                into = v;
                return std::string();
            });
        };
        const auto add = [](std::vector<std::string>& into) {
            return Take([&into](const std::string& v) {
                into.push_back(v);
                return std::string();
            });
        };
        const auto number = [&name](bool whole, auto& into) {
            return Take([&name, whole, &into](const std::string& v) {
                const std::optional<double> n = amount(v, whole);
                if (!n) {
                    return "option " + messagetext::quoted(name) + " needs " +
                           (whole ? "a whole number of MB" : "a number of seconds") + ", not " +
                           messagetext::quoted(v);
                }
                // The target type is read from the optional itself, so the same code stores a
                // whole number of megabytes as a 64-bit integer and the seconds as a double.
                into = static_cast<std::decay_t<decltype(*into)>>(*n);
                return std::string();
            });
        };
        const std::pair<std::vector<const char*>, Take> withValue[] = {
            {{"-c", "--command"}, add(o.commands)},
            {{"-o", "--output"}, keep(o.output)},
            {{"--mesh"}, add(o.meshes)},
            {{"-p", "--plugin"}, keep(o.plugin)},
            {{"-s", "--script-path"}, add(o.scriptPaths)},
            {{"--scene-json"}, keep(o.sceneJson)},
            {{"--depfile"}, keep(o.depfile)},
            {{"--import-memory"}, number(true, o.importMemoryMB)},
            {{"--import-time"}, number(false, o.importSeconds)},
        };
        const Take* take = nullptr;
        for (const auto& [names, taker] : withValue) {
            for (const char* n : names) {
                // The loop does not stop at a match, which is harmless because no name stands
                // twice in the table. Comparing a std::string with a const char* compares the
                // text, not the pointer.
                take = name == n ? &taker : take;
            }
        }
        if (take == nullptr) {
            return usageError("unknown option " + messagetext::quoted(name));
        }
        if (!value) {
            if (i + 1 == args.size()) {
                return usageError("option " + messagetext::quoted(name) + " needs a value");
            }
            // The next word is taken whatever it looks like, even with a leading dash, and
            // advancing i keeps the main loop from reading it again.
            value = args[++i];
        }
        const std::string wrong = (*take)(*value);
        if (!wrong.empty()) {
            return usageError(wrong);
        }
    }
    if (o.scenes.empty()) {
        return usageError("no scene file given");
    }
    const std::string outputs = checkOutputs(o);
    if (!outputs.empty()) {
        return usageError(outputs);
    }
    return result;
}

}  // namespace batch
