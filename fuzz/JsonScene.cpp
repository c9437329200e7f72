// The whole path of a JSON scene, on arbitrary text: read, build, open, and export the scene's
// mesh in both kinds to a scratch file. Beyond the sanitizers and libFuzzer's memory limit it
// checks what callers rely on: an error names the file, a line inside the text and what is
// wrong; a document a plain JSON parse refuses is never taken as a scene (but for a number
// beyond a double's range, which the reader takes as infinity); and an opened scene exports or
// reports why not, never aborts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "command/ExportDriver.h"
#include "host/app/HostApp.h"
#include "host/scene/SceneError.h"
#include "scenefiles/JsonScene.h"

namespace {

const char* const kFile = "fuzz.json";

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "fuzz_json_scene: %s\n", what);
    std::abort();
}

void require(bool ok, const char* what) {
    if (!ok) {
        fault(what);
    }
}

// One scratch file for every run of the process, removed when it ends.
const std::string& scratchFile() {
    static const struct Scratch {
        std::string path;
        Scratch()
            : path((std::filesystem::temp_directory_path() /
                    ("fuzz_json_scene." + std::to_string(std::rand()) + ".out"))
                       .string()) {}
        ~Scratch() {
            std::error_code ec;
            std::filesystem::remove(path, ec);
        }
    } scratch;
    return scratch.path;
}

// Whether nlohmann's parse takes the text, or refuses it first for a number beyond a double's
// range (its error 406).
bool plainJsonTakes(const std::string& text) {
    struct Acceptor : nlohmann::json_sax<nlohmann::json> {
        bool null() override { return true; }
        bool boolean(bool /*value*/) override { return true; }
        bool number_integer(number_integer_t /*value*/) override { return true; }
        bool number_unsigned(number_unsigned_t /*value*/) override { return true; }
        bool number_float(number_float_t /*value*/, const string_t& /*text*/) override {
            return true;
        }
        bool string(string_t& /*value*/) override { return true; }
        bool binary(binary_t& /*value*/) override { return true; }
        bool start_object(std::size_t /*size*/) override { return true; }
        bool key(string_t& /*name*/) override { return true; }
        bool end_object() override { return true; }
        bool start_array(std::size_t /*size*/) override { return true; }
        bool end_array() override { return true; }
        bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                         const nlohmann::detail::exception& error) override {
            beyondRange = error.id == 406;
            return false;
        }
        bool beyondRange = false;
    } acceptor;
    return nlohmann::json::sax_parse(text, &acceptor) || acceptor.beyondRange;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    // The export's messages would drown libFuzzer's own.
    host::setMessageSink([](host::MessageKind, const std::string&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const int lines = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));

    host::SceneResult result = scenefiles::parseJsonScene(text, kFile);
    // Splitting polygons must never turn a good scene into an error, nor a bad one into a scene.
    require((scenefiles::parseJsonScene(text, kFile, true).scene() != nullptr) ==
                (result.scene() != nullptr),
            "triangulating changed whether the scene reads");
    if (const host::SceneError* e = result.error()) {
        require(e->file == kFile, "an error does not name the file");
        require(e->line >= 0 && e->line <= lines, "an error's line is outside the text");
        require(!e->what.empty(), "an error without words");
        require(!host::describe(*e).empty(), "an error without text");
        return 0;
    }
    require(plainJsonTakes(text), "a scene from text that is not JSON");

    host::openScene(std::move(*result.scene()));
    for (const std::uint32_t kind : {0u, 1u}) {
        // A scene without a mesh, or one the format cannot hold, fails with a message; either
        // way the export returns.
        (void)exportMesh(MString(scratchFile()), kind);
    }
    host::newScene();
    return 0;
}
