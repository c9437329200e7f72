// The JSON scene reader against the reader it replaced (ReferenceJsonScene.cpp), on the example
// scenes, the fuzzer's seeds, a generated grid, tricky texts and many mutants of all of them:
// both give the same scene (written out, every number bit for bit) or the same error. Where the
// two differ on purpose (text after the document, a number beyond a double's range) the new
// behaviour has tests of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "ReferenceJsonScene.h"
#include "SceneLookup.h"
#include "bench/GridSceneText.h"
#include "host/scene/SceneError.h"
#include "scenefiles/JsonScene.h"
#include "scenefiles/JsonSceneWriter.h"
#include "support/TestSupport.h"

namespace {

using host::SceneError;
using Kind = SceneError::Kind;

// What a reader made of a text: the scene written out, or the error.
std::string outcome(host::SceneResult result) {
    // The prefixes "error" and "scene" are both five characters long, so callers can tell the two
    // apart with substr(0, 5). The kind is written as its number, which puts kind, line, node and
    // message into one string for a single comparison.
    if (const SceneError* e = result.error()) {
        std::string text = "error " + std::to_string(static_cast<int>(e->kind)) + " line " +
                           std::to_string(e->line) + " node \"" + e->node + "\": ";
        // A malformed text is said in each library's words; its kind and line must agree.
        return text + (e->kind == Kind::Syntax ? "malformed" : e->what);
    }
    // Writing the scene back out turns it into text, so one string comparison covers every field
    // the writer puts out and a failure prints as a readable difference. A difference the writer
    // does not express would go unnoticed here.
    std::ostringstream out;
    scenefiles::writeJsonScene(*result.scene(), out);
    return "scene\n" + out.str();
}

// The old reader refuses a number beyond a double's range; the new one reads it as infinity.
bool beyondDoubleRange(const host::SceneResult& old) {
    // The test rests on the word "overflow" in the old reader's message. If that wording changes,
    // out-of-range numbers are no longer left out and show up as differences between the readers.
    const SceneError* e = old.error();
    return e != nullptr && e->kind == Kind::Syntax && e->what.find("overflow") != std::string::npos;
}

// Returns what the old reader made of the text.
std::string expectSameOutcome(const std::string& text, const std::string& what) {
    // The old reader runs first because its result decides whether the text is compared at all.
    // The result must be looked at before it is moved into outcome() below, and not used after
    // that.
    host::SceneResult old = referencejson::parseJsonScene(text, "same.json");
    // A NUL byte anywhere in the text also takes it out of the comparison; the new reader's answer
    // to such texts is checked in OnlyWhiteSpaceMayFollowTheDocument. The returned "left out"
    // starts with neither "scene" nor "error", so a caller that expects a scene notices the skip.
    if (beyondDoubleRange(old) || text.find('\0') != std::string::npos) {
        return "left out";
    }
    const std::string expected = outcome(std::move(old));
    const std::string got = outcome(scenefiles::parseJsonScene(text, "same.json"));
    // EXPECT rather than ASSERT: gtest's ASSERT macros return without a value and so cannot stand
    // in a function that returns a string. It also lets the loops go on to the next text after a
    // difference. Only the first 2000 bytes are printed, as a seed may be long.
    EXPECT_EQ(got, expected) << what << "\n--- text:\n" << text.substr(0, 2000);
    return expected;
}

// Gathers the .json files directly inside both folders, then one generated grid. Subfolders are
// not entered, and a missing folder makes directory_iterator throw, which fails the test instead
// of quietly passing with fewer texts.
std::vector<std::string> seeds() {
    std::vector<std::string> texts;
    for (const char* folder : {"examples", "fuzz/corpus/json_scene"}) {
        std::vector<std::filesystem::path> files;
        for (const auto& entry :
             std::filesystem::directory_iterator(testsupport::sourcePath(folder))) {
            if (entry.path().extension() == ".json") {
                files.push_back(entry.path());
            }
        }
        // A directory is listed in no particular order. Sorting keeps the order of the seeds the
        // same from run to run, which MutantsReadAlike needs because one random generator runs on
        // through all seeds.
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            texts.push_back(testsupport::readFile(file.string()));
        }
    }
    // The grid comes last and does not depend on the folders, so the list is not empty even when
    // they hold no .json file.
    texts.push_back(gridmesh::gridSceneText(6));
    return texts;
}

TEST(JsonSceneDifferential, SeedScenesReadAlike) {
    for (const std::string& text : seeds()) {
        expectSameOutcome(text, "seed");
    }
}

// Texts at the edges of the format: escapes, UTF-8, numbers of every shape in every kind of
// field, and values of the wrong type in each place.
TEST(JsonSceneDifferential, EdgesOfTheFormatReadAlike) {
    // Three points make the vertex indices 0, 1 and 2 valid and any other out of range. The
    // fragment has no comma at its end, so whatever is joined to it begins with one.
    const std::string tri = R"("points": [[0, 0, 0], [1, 0, 0], [0, 1, 0]])";
    // Wraps the given fields in a document with a single mesh. A comma already stands before them,
    // so the fields must not be empty or end in a comma.
    const auto mesh = [](const std::string& fields) {
        return R"({ "nodes": [ { "type": "mesh", "name": "m", )" + fields + " } ] }";
    };
    // Values sit on both sides of a limit. 16777217 is 2^24 + 1, which a float cannot hold, and
    // 9007199254740993 is 2^53 + 1, which a double cannot. 3.4028235e38 rounds to the largest
    // float while 3.4028236e38 rounds past it, and 2.5e-324 is just enough to round up to the
    // smallest double. The integers step over the signed and unsigned 32 and 64 bit limits. From
    // "01" on come spellings JSON does not allow, then values that are not numbers.
    const std::vector<std::string> numbers = {"0",
                                              "-0",
                                              "1",
                                              "-1",
                                              "1.5",
                                              "1e2",
                                              "1E+2",
                                              "-1e-2",
                                              "0.0",
                                              "1e-400",
                                              "-1e-330",
                                              "4.9e-324",
                                              "2.5e-324",
                                              "1.7976931348623157e308",
                                              "3.4028235e38",
                                              "3.4028236e38",
                                              "1e39",
                                              "-1e39",
                                              "1e-46",
                                              "16777217",
                                              "9007199254740993",
                                              "2147483647",
                                              "2147483648",
                                              "-2147483648",
                                              "-2147483649",
                                              "4294967295",
                                              "4294967296",
                                              "9223372036854775807",
                                              "9223372036854775808",
                                              "-9223372036854775808",
                                              "-9223372036854775809",
                                              "18446744073709551615",
                                              "18446744073709551616",
                                              "123456789012345678901234567890",
                                              "0.1000000000000000055511151231257827",
                                              "01",
                                              "-",
                                              "1.",
                                              ".5",
                                              "+1",
                                              "1e",
                                              "1e+",
                                              "-01",
                                              "0x10",
                                              "Infinity",
                                              "NaN",
                                              "true",
                                              "false",
                                              "null",
                                              "\"7\"",
                                              "\"nan\"",
                                              "\"-inf\"",
                                              "[]",
                                              "{}"};
    std::vector<std::string> texts;
    // Each token is pasted in as it stands, without quotes, so a malformed one such as "1." breaks
    // the whole document at that spot and both readers must report the same line for it.
    for (const std::string& n : numbers) {
        texts.push_back(mesh("\"points\": [[" + n + ", 0, 0]]"));
        texts.push_back(mesh("\"normals\": [[0, " + n + ", 0]]"));
        texts.push_back(mesh(R"("uvSets": [ { "name": "map1", "uvs": [[)" + n + ", 0]] } ]"));
        texts.push_back(mesh(tri + R"(, "polygons": [ { "vertices": [0, 1, )" + n + "] } ]"));
        texts.push_back(mesh(tri + R"(, "uvSets": [ { "name": "s", "uvs": [[0, 0]] } ],
            "polygons": [ { "vertices": [0, 1, 2], "uvs": [0, )" +
                             n + ", 0] } ]"));
        texts.push_back(R"({ "nodes": [ { "type": "transform", "name": "t", "translate": [)" + n +
                        ", 0, 0] } ] }");
        texts.push_back(R"({ "nodes": [ { "type": "lambert", "name": "l", "attributes": { "a": )" +
                        n + " } } ] }");
        // The mesh comes first so that the set has a node "m" to refer to. It has one polygon, so
        // 0 is the only face that exists. The same token is used as instance and as face, and when
        // both are bad the readers must agree on which one is reported.
        texts.push_back("{ \"nodes\": [ { \"type\": \"mesh\", \"name\": \"m\", " + tri +
                        R"(, "polygons": [ { "vertices": [0, 1, 2] } ] },
            { "type": "shadingEngine", "name": "sg", "members": [ { "node": "m", "instance": )" +
                        n + R"(, "faces": [)" + n + "] } ] } ] }");
    }
    const std::vector<std::string> names = {
        R"("a\"b")",         R"("tab\there")",   R"("caf\u00e9")", "\"caf\xC3\xA9\"",
        R"("\ud83d\ude00")", R"("\ud83d")",      R"("\ude00")",    R"("\ud83dx")",
        "\"\xC3\"",          "\"\xED\xA0\x80\"", "\"\xC0\xAF\"",   "\"\xF4\x90\x80\x80\"",
        R"("\x")",           R"("\u12")",        "\"a\tb\"",       "\"a\nb\"",
        R"("a\/b")",         R"("\u0000")",      R"("")",          "\"\x7F\""};
    for (const std::string& name : names) {
        // Each string is tried as a value, as an attribute's key and value, and as a field name of
        // a mesh, since a reader may take keys and values along different paths.
        texts.push_back(R"({ "nodes": [ { "type": "transform", "name": )" + name + " } ] }");
        texts.push_back(R"({ "nodes": [ { "type": "lambert", "name": "l", "attributes": { )" +
                        name + R"(: "v", "w": )" + name + " } } ] }");
        texts.push_back(R"({ "nodes": [ { "type": "mesh", "name": "m", )" + name + ": 1 } ] }");
    }
    const std::vector<std::string> documents = {
        "{\"nodes\": [ { \"type\": \"mesh\", \"name\": \"m\", \"intermediateObject\": true } ]}",
        "{\"nodes\": [ { \"type\": \"mesh\", \"name\": \"m\", \"intermediateObject\": false } ]}",
        "{\"nodes\": [ { \"type\": \"mesh\", \"name\": \"m\", \"intermediateObject\": null } ]}",
        "{\"nodes\": [ { \"intermediateObject\": 1, \"type\": \"mesh\", \"name\": \"m\" } ]}",
        "{\"nodes\": [ { \"intermediateObject\": true, \"type\": \"transform\" } ]}",
        // cut short inside a string: in an escape, a character, a surrogate pair
        "{\"nodes\": [ { \"name\": \"\xF0",
        "{\"nodes\": [ { \"name\": \"a\xE2\x82",
        "{\"nodes\": [ { \"name\": \"\\u12",
        "{\"nodes\": [ { \"name\": \"\\ud83d\\u",
        "{\"nodes\": [ { \"name\": \"\\",
        "{\"nodes\": [ { \"na\\\"me\": 1",
        "",
        " ",
        "{",
        "}",
        "[]",
        "5",
        "\"s\"",
        "null",
        "{}",
        "{ }\n",
        "\xEF\xBB\xBF{}",
        "\xEF\xBB{}",
        "{} {}",
        "{}x",
        "{,}",
        "{\"nodes\": []}",
        "{\"nodes\" []}",
        "{\"nodes\": [],}",
        "{\"nodes\": [,]}",
        "{\"nodes\": [{},]}",
        "{\"nodes\": {}}",
        "{\"connections\": [[\"a.b\"]]}",
        "{\"connections\": [[\"a.b\", 1]]}",
        "{\"connections\": [{}]}",
        "{\"connections\": [\"a.b\"]}",
        "{\"connections\": [[[\"a\"], \"b\"]]}",
        "{\"nodes\": [], \"nodes\": []}",
        "{\"other\": 1}",
        "{\"nodes\": [ { } ]}",
        "{\"nodes\": [ { \"name\": \"x\" } ]}",
        "{\"nodes\": [ { \"type\": 1 } ]}",
        "{\"nodes\": [ { \"type\": \"mesh\", \"translate\": [0, 0, 0] } ]}",
        "{\"nodes\": [ { \"points\": [], \"type\": \"transform\", \"name\": \"t\" } ]}",
        "{\"nodes\": [ { \"type\": \"mesh\", \"name\": \"m\", \"uvSets\": [ { \"uvs\": [] } ] } ]}",
        "{\"nodes\": [ { \"type\": \"mesh\", \"name\": \"m\", \"uvSets\": [ { \"name\": \"a\", "
        "\"x\": 1 } ] } ]}",
        "{\"nodes\": [ { \"type\": \"mesh\", \"name\": \"m\", \"polygons\": [ { \"uvs\": [] } ] } "
        "]}",
        "{\"nodes\": [ { \"type\": \"mesh\", \"name\": \"m\", \"polygons\": [ { \"uvSets\": 1 } ] "
        "} ]}",
        "{\"nodes\": [ { \"type\": \"mesh\", \"name\": \"m\", \"polygons\": [ { \"uvSets\": { "
        "\"a\": "
        "[0, 0, 0], \"a\": [] } } ] } ]}",
        "{\"nodes\": [ { \"type\": \"mesh\", \"name\": \"m\", \"currentUVSet\": \"none\" } ]}",
        "{\"nodes\": [ { \"type\": \"mesh\", \"name\": \"m\", \"currentUVSet\": \"\" } ]}",
        "{\"nodes\": [ { \"type\": \"shadingEngine\", \"name\": \"s\", \"members\": [ { } ] } ]}",
        "{\"nodes\": [ { \"type\": \"shadingEngine\", \"name\": \"s\", \"members\": [ { \"node\": "
        "\"m\", \"faces\": 3 } ] } ]}",
        "{\"nodes\": [ { \"type\": \"transform\", \"name\": \"t\", \"parent\": [1] } ]}",
        "{\"nodes\": [ { \"type\": \"transform\", \"name\": \"t\", \"parent\": {} } ]}",
        "{\"nodes\": [ { \"type\": \"transform\", \"name\": \"t\", \"matrix\": [1, 2] } ]}",
        "{\"nodes\": [ { \"type\": \"transform\", \"name\": \"t\", \"matrix\": [1,0,0,0, 0,1,0,0,"
        " 0,0,1,0, 0,0,0,1, 5] } ]}",
        "{\"nodes\": [ { \"type\": \"transform\", \"name\": \"t\", \"scale\": [1, 1, 1], "
        "\"matrix\": [] } ]}",
        "{\"nodes\": [ { \"type\": \"file\", \"name\": \"f\", \"fileTextureName\": [] } ]}",
        "{\"nodes\": [ { \"type\": \"lambert\", \"name\": \"l\", \"attributes\": { \"a\": true } } "
        "]}",
        "{\"nodes\": [ { \"type\": \"lambert\", \"name\": \"l\", \"attributes\": [] } ]}",
        "{\"nodes\": [ { \"type\": \"mesh\", \"name\": \"m\", \"points\": [[0, 0, 0, 1, 2]] } ]}",
        "{\"nodes\": [ { \"type\": \"mesh\", \"name\": \"m\", \"points\": [[[0], 0, 0]] } ]}",
        "{\"nodes\": [ { \"type\": \"mesh\", \"name\": \"m\", \"points\": [7] } ]}",
        "{\"nodes\": [ { \"type\": \"mesh\", \"name\": \"m\", \"normals\": [[0, 0]] } ]}",
        "{\"nodes\": [ { \"type\": \"mesh\", \"name\": \"m\", \"uvSets\": [ { \"name\": \"a\", "
        "\"uvs\": [[0, 0, 0]] } ] } ]}",
        "{\"nodes\": [ { \"type\": \"mesh\", \"name\": \"m\", \"uvSets\": [ { \"name\": \"a\", "
        "\"uvs\": [5] } ] } ]}",
        "{\"nodes\": [ { \"type\": \"mesh\", \"name\": \"m\", \"uvSets\": [ { \"name\": 5 } ] } ]}",
        "{\"nodes\": [\n  { \"type\": \"mesh\",\n \"name\": \"m\",\n \"points\": [[0, 0, "
        "0]\n,\n[1\n]]\n"
        "} ]\n}\n",
        "{\"nodes\": [\n  { \"type\": \"mesh\",\n \"name\": \"m\",\n \"polygons\": [ { "
        "\"vertices\": "
        "[0, 1, 2.5\n] } ] } ] }",
        "{\"nodes\": [\n  { \"type\": \"mesh\",\n \"name\": \"m\",\n \"polygons\": [ { "
        "\"vertices\": "
        "[0, 1, -3\n] } ] } ] }",
    };
    texts.insert(texts.end(), documents.begin(), documents.end());
    for (const std::string& text : texts) {
        // All cases share one label, so a failing one is known by the text that expectSameOutcome
        // prints.
        expectSameOutcome(text, "edge case");
    }
}

// Random values written in many ways (shortest, 9 and 17 digits, fixed, with exponents near the
// ends of both precisions), in double and single fields alike.
TEST(JsonSceneDifferential, RandomNumbersReadAlike) {
    // The fixed seed lets a failing run be repeated.
    std::mt19937_64 random(7);
    const char* const formats[] = {"%.17g", "%.9g", "%.3g", "%.25e", "%.40f", "%g"};
    std::string points;
    std::string normals;
    for (int i = 0; i < 3000; ++i) {
        // Random bits, not a random value in a range, spread the exponents evenly over all a
        // double can have, so tiny and huge numbers come up as often as ordinary ones.
        double d = testsupport::doubleFromBits(random());
        // An exponent of all ones, about one pattern in 2048, is an infinity or a NaN. snprintf
        // would write it as a word that is not a JSON number, and that would spoil the whole
        // document.
        if (!std::isfinite(d)) {
            continue;
        }
        if (i % 3 == 0) {  // near single precision's range and steps
            // An integer below 2^26 has up to two bits more than a float's 24, so many values fall
            // between two floats, some exactly halfway. The exponent runs from -170 to 129, which
            // reaches below the smallest float, 2^-149, and above the largest, just under 2^128.
            d = std::ldexp(static_cast<double>(random() % (1u << 26)),
                           static_cast<int>(random() % 300) - 170);
        }
        // The longest text comes from "%.40f" with a number near 1.8e308: a sign, 309 digits, the
        // point, 40 decimals and the closing NUL make 352 characters.
        char text[400];
        std::snprintf(text, sizeof text, formats[random() % 6], d);
        // One text fills all three components and goes into both lists below, so the same digits
        // are read once into the points' doubles and once into the normals' floats.
        const std::string item = std::string("[") + text + ", " + text + ", " + text + "]";
        points += (points.empty() ? "" : ", ") + item;
        normals += (normals.empty() ? "" : ", ") + item;
    }
    // All numbers go into a single mesh, so the readers are compared once over the whole batch.
    const std::string old =
        expectSameOutcome(R"({ "nodes": [ { "type": "mesh", "name": "m", "points": [)" + points +
                              R"(], "normals": [)" + normals + "] } ] }",
                          "random numbers");
    // Makes sure that the batch was really compared as a scene. A single number out of range would
    // leave out all of it: "%.3g" turns 1.797e308 into 1.8e+308, which no double can hold.
    EXPECT_EQ(old.substr(0, 5), "scene");
}

// Small edits of every seed: a byte dropped, a token put in, a span doubled, the text cut short.
TEST(JsonSceneDifferential, MutantsReadAlike) {
    // Tokens that upset the structure, and pieces that are unfinished alone: a lead byte without
    // its second byte, half an escape, a cut keyword, a number ending in its point.
    const std::vector<std::string> inserts = {"\"", ",",  ":",    "[",     "]",     "{",  "}",
                                              "-",  "0",  "1e5",  "null",  "\"x\"", "\\", " ",
                                              "\n", "1.", "\xC3", "\\u00", "tru",   "-0", "e"};
    // One generator serves all seeds in turn, so adding or removing a seed changes the mutants of
    // those after it.
    std::mt19937 random(20270103);
    for (const std::string& seed : seeds()) {
        for (int n = 0; n < 400; ++n) {
            // Every mutant starts from the untouched seed and gets one edit, so edits do not pile
            // up and most of the document stays readable beyond the change.
            std::string text = seed;
            // Both ends are included, so a position equal to the length is possible. That is a
            // valid place to insert and a valid length to cut to, but not the index of a byte.
            const auto at = [&](std::size_t size) {
                return std::uniform_int_distribution<std::size_t>(0, size)(random);
            };
            switch (random() % 4) {
                case 0:
                    // With an empty text, size() - 1 would wrap round to a huge number.
                    if (!text.empty()) {
                        // The position may be one past the last byte, where erase would remove
                        // nothing; it is moved back to the last byte so that a byte is dropped
                        // each time.
                        text.erase(std::min(at(text.size()), text.size() - 1), 1);
                    }
                    break;
                case 1:
                    text.insert(at(text.size()), inserts[random() % inserts.size()]);
                    break;
                case 2: {
                    const std::size_t from = at(text.size());
                    // The span is 0 to 39 bytes, cut to what is left. With 100 bytes and from at
                    // 90, a drawn 25 becomes 10.
                    const std::size_t length =
                        std::min<std::size_t>(random() % 40, text.size() - from);
                    // The copy goes in right before the original, so the span stands twice in a
                    // row. substr makes a string of its own, so the insertion does not read from
                    // the text it is changing.
                    text.insert(from, text.substr(from, length));
                    break;
                }
                default:
                    // The new length is at most the old one, so resize only shortens. Growing
                    // would fill up with NUL bytes, and expectSameOutcome would leave the text
                    // out.
                    text.resize(at(text.size()));
                    break;
            }
            expectSameOutcome(text, "mutant " + std::to_string(n));
        }
    }
}

// What the new reader does where the old one was wrong or refused.
TEST(JsonScene, OnlyWhiteSpaceMayFollowTheDocument) {
    // The scene is 15 bytes long, at offsets 0 to 14, so whatever is appended begins at offset 15.
    // The expected messages below count from there.
    const std::string scene = "{ \"nodes\": [] }";
    // The first tail holds all four characters that JSON takes as white space; the second checks
    // that nothing need follow.
    for (const std::string& tail : {std::string(" \n\t\r"), std::string("")}) {
        EXPECT_TRUE(scenefiles::parseJsonScene(scene + tail, "t.json").scene()) << tail;
    }
    // This opening is 54 bytes long. With "[[1" behind it, the NUL byte in the number case below
    // lands at offset 57.
    const std::string meshPoints = R"({ "nodes": [ { "type": "mesh", "name": "m", "points": )";
    struct Case {
        std::string text;
        int line;
        const char* what;
    };
    for (const Case& c : {
             Case{scene + '\0', 1, "a NUL byte at byte offset 15"},
             Case{scene + std::string(" \n\0x", 4), 2, "a NUL byte at byte offset 17"},
             Case{scene + "\nx", 2,
                  "text after the scene at byte offset 16; only white space may follow it"},
             // inside the document, where it stands: between tokens, in a string, in a number
             Case{std::string("{ \"nodes\":\n") + '\0' + "[] }", 2, "a NUL byte at byte offset 11"},
             Case{std::string("{ \"no") + '\0' + "des\": [] }", 1, "a NUL byte at byte offset 5"},
             Case{meshPoints + "[[1" + '\0' + "]] } ] }", 1, "a NUL byte at byte offset 57"},
         }) {
        const auto result = scenefiles::parseJsonScene(c.text, "t.json");
        // ASSERT stops here if the text was accepted, because the lines below follow the error
        // pointer.
        ASSERT_TRUE(result.error()) << c.what;
        EXPECT_EQ(result.error()->kind, Kind::Syntax);
        // The whole message is compared, offset included, so changing its wording in the reader
        // means changing the cases here.
        EXPECT_EQ(result.error()->what, std::string("malformed JSON: ") + c.what);
        EXPECT_EQ(result.error()->line, c.line) << c.what;
    }
}

TEST(JsonScene, NumbersBeyondRangeAreInfinityOrZero) {
    // The points are held as doubles and the normals as floats, so the limits differ: -1e39 and
    // 1e-50 are ordinary doubles, yet as normals they become minus infinity and zero.
    const auto result = scenefiles::parseJsonScene(
        R"({ "nodes": [ { "type": "mesh", "name": "m",
             "points": [[1e400, -1e400, 1e-400], [2e308, 0, 0]],
             "normals": [[1e400, -1e39, 1e-50]] },
           { "type": "lambert", "name": "l", "attributes": { "a": 1e999 } } ] })",
        "t.json");
    // The message is only built when the check fails, so error() is not followed when there is a
    // scene.
    ASSERT_TRUE(result.scene()) << host::describe(*result.error());
    const host::MeshData& mesh = *nodeNamed(*result.scene(), "m").mesh;
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(mesh.points[0].x, inf);
    EXPECT_EQ(mesh.points[0].y, -inf);
    // Comparing bits tells 0 from -0, which EXPECT_EQ on the numbers would take as equal. A
    // positive number too small to hold must become plain zero.
    EXPECT_EQ(testsupport::bitsOf(mesh.points[0].z), 0u);
    // 2e308 has an exponent a double can reach but lies above the largest one, about 1.798e308, so
    // looking at the exponent alone would not catch it.
    EXPECT_EQ(mesh.points[1].x, inf);
    EXPECT_EQ(mesh.normals[0].x, std::numeric_limits<float>::infinity());
    EXPECT_EQ(mesh.normals[0].y, -std::numeric_limits<float>::infinity());
    EXPECT_EQ(testsupport::bitsOf(mesh.normals[0].z), 0u);
    for (const host::Attribute& a : nodeNamed(*result.scene(), "l").attributes) {
        if (a.name == "a") {
            EXPECT_EQ(a.number, inf);
        }
    }
}

#ifndef _WIN32
// A file is mapped, a pipe read to its end, and both read alike; an empty file is malformed.
TEST(JsonScene, FilesAndPipesReadAlike) {
    testsupport::TempDir dir;
    const std::string text = gridmesh::gridSceneText(40);  // more than one read of a pipe
    testsupport::writeFile(dir.file("grid.json"), text);
    const std::string fifo = dir.file("grid.fifo");
    // This must succeed before the thread starts. Without the pipe the writer would not be writing
    // to one, and an ASSERT that returned while the thread was running would destroy it unjoined,
    // which ends the program.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The writing needs a thread of its own: opening a pipe for writing waits for a reader, and a
    // pipe holds only a limited amount until someone reads. The lambda refers to fifo and text,
    // which live until after the join.
    std::thread writer([&] { testsupport::writeFile(fifo, text); });
    const std::string fromPipe = outcome(scenefiles::readJsonScene(fifo));
    // The join comes after the read, since waiting for the writer first would wait for ever.
    writer.join();
    const std::string fromFile = outcome(scenefiles::readJsonScene(dir.file("grid.json")));
    // Without this, two equal errors would pass as reading alike.
    EXPECT_EQ(fromFile.substr(0, 5), "scene");
    EXPECT_EQ(fromPipe, fromFile);
    EXPECT_EQ(fromFile, outcome(scenefiles::parseJsonScene(text, "same.json")));

    testsupport::writeFile(dir.file("empty.json"), "");
    const auto empty = scenefiles::readJsonScene(dir.file("empty.json"));
    ASSERT_TRUE(empty.error());
    EXPECT_EQ(empty.error()->kind, Kind::Syntax);
    EXPECT_EQ(empty.error()->line, 1);
}
#endif

}  // namespace
