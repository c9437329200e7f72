// Loads one JSON scene file one way and prints the seconds it took, for scripts/bench-json-load,
// which runs each way as a process of its own so that each has its own peak memory.
//   tessary-json-load WAY FILE
// WAY is one of:
//   reader     scenefiles::readJsonScene, as the batch program reads a scene
//   reference  the reader it replaced (tests/scenefiles/ReferenceJsonScene.cpp) on the file read
//              into a string, as that reader was given it
//   nlohmann   the nlohmann library's SAX parse with a handler that keeps nothing
//   rapidjson  RapidJSON's SAX parse, numbers as text, with a handler that keeps nothing
//   simdjson   simdjson's on-demand parse visiting every value (numbers as doubles), where the
//              build has the library
#include <rapidjson/filereadstream.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "bench/JsonDiscard.h"
#include "scenefiles/JsonScene.h"
#include "tests/scenefiles/ReferenceJsonScene.h"

#ifdef TESSARY_HAVE_SIMDJSON
#include <simdjson.h>
#endif

namespace {

std::string fileText(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct RapidDiscard : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, RapidDiscard> {
    std::size_t values = 0;
    bool Default() {
        ++values;
        return true;
    }
};

// What the scene's meshes hold in their arrays, the least a reader must keep.
std::size_t modelBytes(const host::Scene& scene) {
    std::size_t bytes = 0;
    const auto add = [&bytes](const auto& list) { bytes += list.size() * sizeof(list[0]); };
    for (const host::Node& node : scene.nodes) {
        const host::MeshData& m = *node.mesh;
        add(m.points);
        add(m.normals);
        add(m.polygonStarts);
        add(m.vertices);
        add(m.normalIndices);
        for (const host::UVSet& set : m.uvSets) {
            add(set.us);
            add(set.vs);
        }
        for (const host::PolygonUVs& uvs : m.uvIndices) {
            add(uvs.corners);
        }
    }
    return bytes;
}

#ifdef TESSARY_HAVE_SIMDJSON
// Every value once: numbers as doubles, strings decoded.
double visit(simdjson::ondemand::value value) {
    double sum = 0;
    switch (value.type()) {
        case simdjson::ondemand::json_type::object:
            for (auto field : value.get_object()) {
                sum += static_cast<double>(field.unescaped_key().value().size());
                sum += visit(field.value());
            }
            break;
        case simdjson::ondemand::json_type::array:
            for (auto item : value.get_array()) {
                sum += visit(item.value());
            }
            break;
        case simdjson::ondemand::json_type::number:
            sum += value.get_double();
            break;
        case simdjson::ondemand::json_type::string:
            sum += static_cast<double>(value.get_string().value().size());
            break;
        case simdjson::ondemand::json_type::boolean:
            sum += value.get_bool() ? 1 : 0;
            break;
        case simdjson::ondemand::json_type::null:
            break;
    }
    return sum;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tessary-json-load WAY FILE\n");
        return 2;
    }
    const std::string way = argv[1];
    const char* path = argv[2];
    const auto start = std::chrono::steady_clock::now();
    bool ok = false;
    if (way == "reader") {
        const host::SceneResult result = scenefiles::readJsonScene(path);
        ok = result.scene() != nullptr;
        if (ok) {
            std::fprintf(stderr, "model arrays %.1f MB\n",
                         static_cast<double>(modelBytes(*result.scene())) / 1e6);
        }
    } else if (way == "reference") {
        ok = referencejson::parseJsonScene(fileText(path), path).scene() != nullptr;
    } else if (way == "nlohmann") {
        NlohmannDiscard discard;
        ok = nlohmann::json::sax_parse(fileText(path), &discard);
    } else if (way == "rapidjson") {
        const std::string text = fileText(path);
        rapidjson::MemoryStream stream(text.data(), text.size());
        rapidjson::Reader reader;
        RapidDiscard discard;
        ok = !reader.Parse<rapidjson::kParseNumbersAsStringsFlag>(stream, discard).IsError();
#ifdef TESSARY_HAVE_SIMDJSON
    } else if (way == "simdjson") {
        simdjson::padded_string text;
        if (simdjson::padded_string::load(path).get(text) == simdjson::SUCCESS) {
            simdjson::ondemand::parser parser;
            simdjson::ondemand::document doc = parser.iterate(text);
            // Printed, so that no visit can be left out.
            std::fprintf(stderr, "sum %g\n", visit(doc.get_value()));
            ok = true;
        }
#endif
    } else {
        std::fprintf(stderr, "tessary-json-load: unknown way %s\n", way.c_str());
        return 2;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!ok) {
        std::fprintf(stderr, "tessary-json-load: %s failed on %s\n", way.c_str(), path);
        return 1;
    }
    std::printf("%.3f\n", took.count());
    return 0;
}
