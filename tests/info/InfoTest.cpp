// tessary-info as its users run it: the summary of every shared mesh file against the manifest,
// its exit statuses, and what its glTF conversion holds.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

// The folder also holds cases.json, the manifest that the first test reads.
const std::string kFolder = testsupport::sourcePath("tests/data/meshfiles");

struct Outcome {
    int status = -1;
    std::string out;
};

// Runs tessary-info with the arguments (each quoted), stderr joined to stdout.
Outcome info(const std::vector<std::string>& args) {
    // The single quotes keep spaces and back slashes in an argument from the shell, so an argument
    // must not contain a single quote itself.
    std::string command = "'" TESSARY_INFO "'";
    for (const std::string& a : args) {
        command += " '" + a + "'";
    }
    command += " 2>&1";
    Outcome run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    char buffer[4096];
    // Reading goes on until the pipe is at its end, so output longer than the buffer is collected
    // whole and the tool is never left waiting on a full pipe.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        run.out.append(buffer, n);
    }
    const int status = pclose(pipe);
    // An exit with status 2 is reported as 2. Being ended by a signal is reported as -1, like a
    // command that could not be started, and so matches none of the expected statuses.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

nlohmann::json manifest() {
    // If the manifest cannot be opened the stream is empty, and parse throws instead of returning
    // a document without cases.
    std::ifstream in(kFolder + "/cases.json");
    return nlohmann::json::parse(in);
}

TEST(Info, JsonOfEverySharedFileMatchesTheManifest) {
    // Kept in a variable on purpose: looping directly over a member of the returned temporary
    // would leave the loop with a reference to a destroyed object.
    const nlohmann::json all = manifest();
    for (const auto& c : all["cases"]) {
        const std::string file = c["file"].get<std::string>();
        SCOPED_TRACE(file);
        const Outcome run = info({"--json", kFolder + "/" + file});
        // Warnings do not count here: a file with non-finite values is still valid and ends with
        // status 0.
        EXPECT_EQ(run.status, c["valid"].get<bool>() ? 0 : 1);
        // stderr is part of the text, so this also requires that nothing but the JSON document is
        // printed, even for damaged files.
        const nlohmann::json got = nlohmann::json::parse(run.out);
        EXPECT_EQ(got["kind"], c["kind"]);
        EXPECT_EQ(got["valid"], c["valid"]);
        EXPECT_EQ(got["counts"], c["counts"]);
        // An XML problem is placed by line, the others by byte offset. A foreign file has neither,
        // which the comparison of contains below covers.
        const char* place = c["kind"] == "xml" ? "line" : "offset";
        // The loop indexes both lists by k, so it may run only when they are of equal length.
        ASSERT_EQ(got["problems"].size(), c["problems"].size());
        for (std::size_t k = 0; k < c["problems"].size(); ++k) {
            EXPECT_EQ(got["problems"][k]["code"], c["problems"][k]["code"]);
            EXPECT_EQ(got["problems"][k]["severity"], c["problems"][k]["severity"]);
            EXPECT_EQ(got["problems"][k].contains(place), c["problems"][k].contains(place));
            if (c["problems"][k].contains(place)) {
                EXPECT_EQ(got["problems"][k][place], c["problems"][k][place]);
            }
        }
        // The manifest gives what a damaged file holds only as far as its counts.
        if (!c["valid"].get<bool>()) {
            continue;
        }
        // The binary format stores how many textures there are but not their names.
        if (c["kind"] == "xml") {
            EXPECT_EQ(got["textureNames"], c["textureNames"]);
        }
        // Both sides must agree on whether there are bounds at all before any number is read,
        // since null has no min or max.
        ASSERT_EQ(got["bounds"].is_null(), c["bounds"].is_null());
        if (!c["bounds"].is_null()) {
            for (const char* end : {"min", "max"}) {
                for (int k = 0; k < 3; ++k) {
                    const double want = c["bounds"][end][k].get<double>();
                    // The manifest writes nine significant digits, so the tolerance grows with the
                    // value: 2.5e-8 for 2.5, and 3.4e30 for 3.4e38. Values below 1 use the fixed
                    // 1e-8.
                    EXPECT_NEAR(got["bounds"][end][k].get<double>(), want,
                                1e-8 * std::max(1.0, std::fabs(want)));
                }
            }
        }
    }
}

TEST(Info, ExitStatuses) {
    const std::string good = kFolder + "/worked-example.mrf";
    const std::string bad = kFolder + "/truncated.mrf";
    struct Row {
        std::vector<std::string> args;
        int status;
        // Looked for anywhere in the output, so a row needs only the part that matters to it.
        const char* says;
    };
    // Status 0 means that every file is valid or that help was asked for, and 1 that a file is
    // damaged, foreign or unreadable; one such file among good ones is enough. Status 2 is a wrong
    // command line, including an output name with another extension and two inputs for one output.
    const Row rows[] = {
        {{good, kFolder + "/quads.xml"}, 0, "quads.xml: xml, 1928 bytes, valid"},
        {{good, bad}, 1, "truncated.mrf: binary, 110 bytes, INVALID (1 error, 0 warnings)"},
        {{kFolder + "/no-such.mrf"},
         1,
         "no-such.mrf: unreadable, INVALID (1 error, 0 warnings)\n  error: cannot-read: cannot "
         "read the file: No such file or directory\n"},
        {{kFolder + "/foreign-triangle.obj"},
         1,
         "foreign-triangle.obj: foreign, 48 bytes, INVALID (1 error, 0 warnings)\n  error: "
         "foreign-file: not a Tessary mesh file: it looks like an OBJ file (.obj)\n"},
        {{}, 2, "no file given"},
        {{"--colour", good}, 2, "unknown option \"--colour\""},
        {{"--to"}, 2, "--to needs a file name"},
        {{"--to", "out.obj", good}, 2, "--to writes .glb or .gltf"},
        {{"--to", "out.glb", good, good}, 2, "--to converts one file, 2 given"},
        {{"--help"}, 0, "usage: tessary-info"},
    };
    for (const Row& row : rows) {
        const Outcome run = info(row.args);
        EXPECT_EQ(run.status, row.status) << run.out;
        EXPECT_NE(run.out.find(row.says), std::string::npos) << run.out;
    }
}

TEST(Info, TextSummary) {
    const Outcome run =
        info({kFolder + "/worked-example.xml", kFolder + "/face-index-at-count.mrf"});
    const std::string dir = kFolder + "/";
    // The whole text is compared, so the order of files, the indentation and the number format all
    // count. The XML file states its mesh name, path and texture names; the binary file has none
    // of them. The bad index is at byte 116: a 12-byte header, 3 vertices of 32 bytes, then 8 more
    // to the third corner.
    EXPECT_EQ(run.out,
              dir +
                  "worked-example.xml: xml, 1093 bytes, valid\n"
                  "  vertices 3, faces 1, textures 1\n"
                  "  mesh hullShape at |hull|hullShape\n"
                  "  bounds (0, 0, -1) to (2.5, 1, 1.19209e-07)\n"
                  "  texture C:/textures/hull.tga\n" +
                  dir +
                  "face-index-at-count.mrf: binary, 120 bytes, INVALID (1 error, 0 warnings)\n"
                  "  vertices 3, faces 1, textures 1\n"
                  "  bounds (0, 0, -1) to (2.5, 1, 1.19209e-07)\n"
                  "  error at byte 116: face-index-range: face 0 corner c is 3, at or beyond the "
                  "vertex count 3\n");
}

std::uint32_t u32(const std::string& b, std::size_t at) {
    return testsupport::u32At(b, at);
}
float f32(const std::string& b, std::size_t at) {
    return testsupport::f32At(b, at);
}

TEST(Info, GltfOfTheWorkedExample) {
    testsupport::TempDir dir;
    const std::string glb = dir.file("hull.glb");
    const std::string gltf = dir.file("hull.gltf");
    // The same input is converted to both forms, so that the two documents can be compared below.
    ASSERT_EQ(info({"--to", glb, kFolder + "/worked-example.xml"}).status, 0);
    ASSERT_EQ(info({"--to", gltf, kFolder + "/worked-example.xml"}).status, 0);

    const std::string bytes = testsupport::readFile(glb);
    // 12 bytes of file header and 8 for each of the two chunk headers: the least a file with both
    // chunks can have.
    ASSERT_GE(bytes.size(), 28u);
    EXPECT_EQ(bytes.substr(0, 4), "glTF");
    EXPECT_EQ(u32(bytes, 4), 2u);
    // The header's length field covers the whole file, with both chunks and their padding.
    EXPECT_EQ(u32(bytes, 8), bytes.size());
    const std::uint32_t jsonLength = u32(bytes, 12);
    // GLB chunks begin on 4-byte boundaries, so the JSON is padded and its stated length includes
    // the padding.
    EXPECT_EQ(jsonLength % 4, 0u);
    EXPECT_EQ(bytes.substr(16, 4), "JSON");
    const nlohmann::json j = nlohmann::json::parse(bytes.substr(20, jsonLength));
    // Start of the binary chunk's header: its length comes first, its type 4 bytes further on and
    // its data 8 bytes further on.
    const std::size_t binAt = 20 + jsonLength;
    EXPECT_EQ(bytes.substr(binAt + 4, 4), std::string("BIN\0", 4));
    const std::string bin = bytes.substr(binAt + 8, u32(bytes, binAt));

    // The .gltf holds the same, its buffer as a data URI.
    nlohmann::json text = nlohmann::json::parse(testsupport::readFile(gltf));
    EXPECT_EQ(text["buffers"][0]["uri"].get<std::string>().rfind(
                  "data:application/octet-stream;base64,", 0),
              0u);
    // With the URI taken out, the two documents must be equal in everything else, the buffer's
    // byteLength included.
    text["buffers"][0].erase("uri");
    EXPECT_EQ(text, j);

    const auto& prim = j["meshes"][0]["primitives"][0];
    // Mode 4 is a plain triangle list in glTF.
    EXPECT_EQ(prim["mode"], 4);
    // Goes from the attribute to its accessor, on to the buffer view and to that view's byte
    // offset. An offset of the accessor's own is not added, so this holds as long as each accessor
    // starts where its view does.
    auto block = [&](const char* attribute) {
        const auto& accessor = j["accessors"][prim["attributes"][attribute].get<std::size_t>()];
        return j["bufferViews"][accessor["bufferView"].get<std::size_t>()]["byteOffset"]
            .get<std::size_t>();
    };
    const auto& position = j["accessors"][prim["attributes"]["POSITION"].get<std::size_t>()];
    EXPECT_EQ(position["count"], 3);
    EXPECT_EQ(position["min"], nlohmann::json({0.0, 0.0, -1.0}));
    EXPECT_EQ(position["max"][0], 2.5);
    // A position takes 12 bytes, so +12 is the x of vertex 1.
    EXPECT_EQ(f32(bin, block("POSITION") + 12), 2.5f);
    // The y of the first normal, which the example stores as (0, 0.70710677, 0.70710677).
    EXPECT_EQ(f32(bin, block("NORMAL") + 4), 0.70710677f);
    // v grows downwards in glTF: 1 - v of the file.
    const std::size_t uv = block("TEXCOORD_0");
    // A texture coordinate takes 8 bytes, u before v. So +4 is the v of vertex 0, +8 the u of
    // vertex 1 and +20 the v of vertex 2. The last is computed from 0.333333 and not from one
    // third, because the XML text holds only six digits.
    EXPECT_EQ(f32(bin, uv + 4), 1.0f);                                  // vertex 0, v 0
    EXPECT_EQ(f32(bin, uv + 8), 1.0f);                                  // vertex 1, u 1
    EXPECT_EQ(f32(bin, uv + 20), 1.0f - static_cast<float>(0.333333));  // vertex 2, v 0.333333
    const auto& indices = j["accessors"][prim["indices"].get<std::size_t>()];
    EXPECT_EQ(indices["count"], 3);
    const std::size_t at =
        j["bufferViews"][indices["bufferView"].get<std::size_t>()]["byteOffset"].get<std::size_t>();
    // Indices are 32 bits wide, so +8 is the third corner, which is vertex 2.
    EXPECT_EQ(u32(bin, at + 8), 2u);

    // The texture file is not on this machine: the asset names no image it does not bring, and
    // keeps the name with the material.
    EXPECT_FALSE(j.contains("images"));
    EXPECT_EQ(j["materials"][0]["extras"]["textureNames"],
              nlohmann::json::array({"C:/textures/hull.tga"}));
    // The primitive keeps its material even though no image was found, since the material carries
    // the texture name.
    EXPECT_EQ(prim["material"], 0);
}

#ifdef TESSARY_BATCH
// glTF in, through the import and the export, and back out to glTF: the texture coordinates
// come back as they were, so the conversion undoes exactly what the import does to v.
TEST(Info, GltfThroughTheExportAndBackKeepsItsTextureCoordinates) {
    testsupport::TempDir dir;
    const std::string in = dir.file("triangle.gltf");
    // A single triangle with a 60-byte buffer: 36 bytes of positions (3 times 12) and then 24
    // bytes of texture coordinates (3 times 8), as the two buffer views divide it.
    testsupport::writeFile(
        in,
        R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}],
            "nodes": [{"name": "tri", "mesh": 0}],
            "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "TEXCOORD_0": 1}}]}],
            "buffers": [{"byteLength": 60, "uri": "data:application/octet-stream;base64,)"
        R"(AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAAAACAPgAAAAAAAIA/AAAAPgAAAAAAAEA/"}],
            "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36},
                            {"buffer": 0, "byteOffset": 36, "byteLength": 24}],
            "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                           "min": [0, 0, 0], "max": [1, 1, 0]},
                          {"bufferView": 1, "componentType": 5126, "count": 3, "type": "VEC2"}]})");
    const std::string mrf = dir.file("triangle.mrf");
    // The command for the export is one quoted argument with the output path inside it, so that
    // path must contain neither spaces nor quotes. The output is dropped and only the exit status
    // is looked at.
    const std::string command =
        "'" TESSARY_BATCH "' '" + in + "' -c 'Tessary -t 1 -f " + mrf + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string glb = dir.file("triangle.glb");
    ASSERT_EQ(info({"--to", glb, mrf}).status, 0);

    const std::string bytes = testsupport::readFile(glb);
    const std::uint32_t jsonLength = u32(bytes, 12);
    const nlohmann::json j = nlohmann::json::parse(bytes.substr(20, jsonLength));
    // The data starts after the JSON and the 8-byte header of the second chunk, and is taken to
    // the end of the file.
    const std::string bin = bytes.substr(20 + jsonLength + 8);
    const auto& prim = j["meshes"][0]["primitives"][0];
    const auto& accessor = j["accessors"][prim["attributes"]["TEXCOORD_0"].get<std::size_t>()];
    const std::size_t at = j["bufferViews"][accessor["bufferView"].get<std::size_t>()]["byteOffset"]
                               .get<std::size_t>();
    // Three pairs of u and v. These values, and 1 minus each v, are exact as floats: 0.125 becomes
    // 0.875 and returns to 0.125 without rounding. That is why the comparison below can be exact.
    const float want[6] = {0.25f, 0.0f, 1.0f, 0.125f, 0.0f, 0.75f};
    ASSERT_EQ(accessor["count"], 3);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(f32(bin, at + 4 * static_cast<std::size_t>(k)), want[k]) << k;
    }
}
#endif

TEST(Info, RefusesWhatGltfCannotHold) {
    testsupport::TempDir dir;
    const std::string out = dir.file("far.glb");
    // This file is valid, its non-finite values being only warnings, and still it is refused:
    // bounds and positions in glTF have to be finite.
    Outcome run = info({"--to", out, kFolder + "/non-finite-position.mrf"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("is not converted: a position is infinite or NaN"), std::string::npos)
        << run.out;
    // A refusal must leave no output behind. The second half uses the same path, so it too depends
    // on nothing having been written here.
    EXPECT_FALSE(testsupport::fileExists(out));

    // Here the reason is a different one: the file has an error, so it is turned down before its
    // positions matter.
    run = info({"--to", out, kFolder + "/truncated.mrf"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("is not converted: it does not validate"), std::string::npos);
    EXPECT_FALSE(testsupport::fileExists(out));
}

}  // namespace
