// Reading a JSON scene: the whole load (parse, checks, scene model) beside the bare parses of the
// same text by the JSON libraries with a handler that keeps nothing, which bound what any reader
// on them could do. Then opening the scene, which counts the DAG's paths.
#include <benchmark/benchmark.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "GridSceneText.h"
#include "bench/JsonDiscard.h"
#include "host/app/HostApp.h"
#include "scenefiles/JsonScene.h"

namespace {

using Json = nlohmann::json;

struct RapidDiscard : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, RapidDiscard> {
    bool Default() { return true; }
};

const std::string& sceneText(unsigned side) {
    static unsigned madeFor = 0;
    static std::string text;
    if (madeFor != side) {
        text = gridmesh::gridSceneText(side);
        madeFor = side;
    }
    return text;
}

void BM_JsonBareParse(benchmark::State& state) {
    const std::string& text = sceneText(static_cast<unsigned>(state.range(0)));
    for (auto _ : state) {
        NlohmannDiscard discard;
        bool parsed = Json::sax_parse(text, &discard);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Numbers as text, as a reader that converts each once in its field's precision would take them.
void BM_RapidJsonBareParse(benchmark::State& state) {
    const std::string& text = sceneText(static_cast<unsigned>(state.range(0)));
    for (auto _ : state) {
        rapidjson::MemoryStream stream(text.data(), text.size());
        rapidjson::Reader reader;
        RapidDiscard discard;
        bool parsed =
            !reader.Parse<rapidjson::kParseNumbersAsStringsFlag>(stream, discard).IsError();
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_JsonSceneLoad(benchmark::State& state) {
    const std::string& text = sceneText(static_cast<unsigned>(state.range(0)));
    for (auto _ : state) {
        host::SceneResult result = scenefiles::parseJsonScene(text, "grid.json");
        if (result.scene() == nullptr) {
            state.SkipWithError("the grid scene did not load");
            break;
        }
        benchmark::DoNotOptimize(result.scene()->nodes.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_JsonSceneLoadAndOpen(benchmark::State& state) {
    const std::string& text = sceneText(static_cast<unsigned>(state.range(0)));
    for (auto _ : state) {
        host::SceneResult result = scenefiles::parseJsonScene(text, "grid.json");
        if (result.scene() == nullptr) {
            state.SkipWithError("the grid scene did not load");
            break;
        }
        host::openScene(std::move(*result.scene()));
    }
    host::newScene();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_JsonBareParse)->ArgName("side")->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidJsonBareParse)
    ->ArgName("side")
    ->Arg(300)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonSceneLoad)->ArgName("side")->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonSceneLoadAndOpen)->ArgName("side")->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
