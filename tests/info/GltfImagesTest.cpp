// tessary-info --to and the texture images a mesh names: a .glb carries the images found from
// the mesh file's folder, byte for byte, a .gltf names them from its own folder, and whatever is
// not found, or not an image glTF holds, is left out with a warning.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

// Read once, while the program's globals are set up, and then compared byte for byte with what the
// conversion embeds.
const std::string kPng =
    testsupport::readFile(testsupport::sourcePath("tests/data/textured/crate.png"));
// A JPEG is known by its first three bytes; nothing more of it is read.
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11) + "rest of a jpeg";
// A genuine signature of a third image format, so the file is found and readable and can be
// refused only for its kind.
const std::string kGif = "GIF89a and the rest";

// The status stays -1 when the command could not be started or did not end by exiting, so it
// cannot be mistaken for an exit status, which is 0 to 255.
struct Outcome {
    int status = -1;
    std::string out;
};

Outcome run(const std::string& command) {
    Outcome outcome;
    // The shell joins stderr to stdout, so the warnings can be looked for in the same text as the
    // normal output.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return outcome;
    }
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        // The buffer has no terminating zero, so the count from fread decides how much is added; a
        // read of 0 ends the loop.
        outcome.out.append(buffer, n);
    }
    const int status = pclose(pipe);
    // pclose returns a wait status, not the exit status itself. A process ended by a signal has no
    // exit status and gives -1.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

// The worked example's document with these texture names instead of its own.
std::string meshNaming(const std::vector<std::string>& textures) {
    const std::string example =
        testsupport::readFile(testsupport::sourcePath("tests/data/meshfiles/worked-example.xml"));
    // The cut runs from the count's start tag to the end of the list's end tag, so count and list
    // are replaced together. With two names the new text says 2 and holds two texture elements;
    // changing only the list would make the mesh invalid.
    const std::size_t from = example.find("<numTextures>");
    const std::size_t to = example.find("</textureList>") + std::string("</textureList>").size();
    std::string list = "<numTextures>" + std::to_string(textures.size()) +
                       "</numTextures>\r\n\r\n\t<textureList>\r\n";
    for (const std::string& t : textures) {
        // The name goes in unescaped, so the names used here must not contain characters such as &
        // or < that mean something in XML.
        list += "\t\t<texture>" + t + "</texture>\r\n";
    }
    list += "\t</textureList>";
    return example.substr(0, from) + list + example.substr(to);
}

struct Glb {
    nlohmann::json json;
    std::string bin;
};

Glb readGlb(const std::string& path) {
    const std::string bytes = testsupport::readFile(path);
    Glb glb;
    // 20 bytes are the 12-byte file header and the 8-byte header of the JSON chunk. A shorter file
    // gives an empty result.
    if (bytes.size() < 20) {
        return glb;
    }
    const std::uint32_t length = testsupport::u32At(bytes, 12);
    glb.json = nlohmann::json::parse(bytes.substr(20, length));
    // The binary chunk follows the JSON with its own 8-byte header. For a JSON length of 100, its
    // length is at byte 120 and its data begins at 128; a file that ends with the JSON leaves bin
    // empty.
    if (bytes.size() > 28 + length) {
        glb.bin = bytes.substr(28 + length, testsupport::u32At(bytes, 20 + length));
    }
    return glb;
}

// Follows an image to its buffer view and cuts that range out of the binary chunk. Both objects
// are const, and indexing a const json by an absent key is undefined, so the image needs a
// bufferView and the view a byteOffset.
std::string viewBytes(const Glb& glb, const nlohmann::json& image) {
    const nlohmann::json& view = glb.json["bufferViews"][image["bufferView"].get<std::size_t>()];
    return glb.bin.substr(view["byteOffset"].get<std::size_t>(),
                          view["byteLength"].get<std::size_t>());
}

struct ImageFile {
    std::string path;  // from the mesh's folder
    std::string bytes;
};

struct Case {
    const char* what;
    // In the order of the mesh's texture list. The order matters, as the last case shows: the base
    // colour follows the first name only.
    std::vector<std::string> names;
    std::vector<ImageFile> files;
    // Per image of the glb, in order: its mime type and bytes.
    std::vector<std::pair<std::string, std::string>> embedded;
    bool textured;     // the material has a base colour texture
    const char* note;  // what the warning says, or nullptr for none
};

TEST(GltfImages, GlbCarriesTheImagesFoundFromTheMeshFolder) {
    // Names are tried as given from the mesh's folder, with back slashes read as separators. The
    // absolute path is found by its last part, crate.png. Two spellings of one file give a single
    // image, and a second image that is found does not take the place of a missing first one as
    // base colour.
    const std::vector<Case> cases = {
        {"beside the mesh",
         {"crate.png"},
         {{"crate.png", kPng}},
         {{"image/png", kPng}},
         true,
         nullptr},
        {"an absolute path of another machine, found by its last part",
         {"C:\\art\\crate.png"},
         {{"crate.png", kPng}},
         {{"image/png", kPng}},
         true,
         nullptr},
        {"in a subfolder, JPEG",
         {"maps/wood.jpg"},
         {{"maps/wood.jpg", kJpeg}},
         {{"image/jpeg", kJpeg}},
         true,
         nullptr},
        {"a relative path with back slashes",
         {"maps\\wood.jpg"},
         {{"maps/wood.jpg", kJpeg}},
         {{"image/jpeg", kJpeg}},
         true,
         nullptr},
        {"a folder of that name", {"maps"}, {}, {}, false, "\"maps\" is left out: no such file"},
        {"named twice, carried once",
         {"crate.png", "./crate.png"},
         {{"crate.png", kPng}},
         {{"image/png", kPng}},
         true,
         nullptr},
        {"missing",
         {"missing.png"},
         {},
         {},
         false,
         "the texture \"missing.png\" is left out: no such file in"},
        {"of another kind",
         {"crate.gif"},
         {{"crate.gif", kGif}},
         {},
         false,
         "crate.gif\" is neither a PNG nor a JPEG image"},
        {"held inside the scene file",
         {"*0"},
         {},
         {},
         false,
         "the texture \"*0\" is left out: it names an image that was held inside the scene file"},
        {"the first missing, the second found",
         {"missing.png", "crate.png"},
         {{"crate.png", kPng}},
         {{"image/png", kPng}},
         false,
         "\"missing.png\" is left out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new folder, so no image of an earlier case can be found by a later one.
        // The maps folder is made for all of them, which is what the case naming a folder needs.
        testsupport::TempDir dir;
        ::mkdir(dir.file("maps").c_str(), 0700);
        for (const ImageFile& f : c.files) {
            testsupport::writeFile(dir.file(f.path), f.bytes);
        }
        testsupport::writeFile(dir.file("mesh.xml"), meshNaming(c.names));
        const std::string glbPath = dir.file("mesh.glb");
        const Outcome outcome =
            run("'" TESSARY_INFO "' --to '" + glbPath + "' '" + dir.file("mesh.xml") + "'");
        // A texture that is left out is only a warning, so the conversion must succeed in every
        // case.
        ASSERT_EQ(outcome.status, 0) << outcome.out;
        if (c.note != nullptr) {
            EXPECT_NE(outcome.out.find(c.note), std::string::npos) << outcome.out;
        } else {
            EXPECT_EQ(outcome.out.find("left out"), std::string::npos) << outcome.out;
        }

        const Glb glb = readGlb(glbPath);
        // The default covers a document without an images entry, which is then compared as a list
        // of length zero.
        const nlohmann::json images = glb.json.value("images", nlohmann::json::array());
        // The loop indexes both lists by k, so unequal sizes must end the test here.
        ASSERT_EQ(images.size(), c.embedded.size());
        for (std::size_t k = 0; k < images.size(); ++k) {
            EXPECT_FALSE(images[k].contains("uri"));
            EXPECT_EQ(images[k]["mimeType"], c.embedded[k].first);
            EXPECT_EQ(viewBytes(glb, images[k]), c.embedded[k].second);
            // One texture per image, in the same order: texture 0 uses image 0.
            EXPECT_EQ(glb.json["textures"][k]["source"], k);
        }
        const nlohmann::json& material = glb.json["materials"][0];
        // The material is expected to have this block only when it has a base colour texture.
        EXPECT_EQ(material.contains("pbrMetallicRoughness"), c.textured);
        // Every name stays with the material, found or not.
        EXPECT_EQ(material["extras"]["textureNames"], nlohmann::json(c.names));
    }
}

TEST(GltfImages, GltfNamesTheImageFromItsOwnFolder) {
    testsupport::TempDir dir;
    ::mkdir(dir.file("source").c_str(), 0700);
    ::mkdir(dir.file("out").c_str(), 0700);
    // The image and the output lie in sibling folders, so the reference has to climb out of one
    // into the other. The space in the name makes the need for URI escaping visible.
    testsupport::writeFile(dir.file("source/crate png.png"), kPng);
    testsupport::writeFile(dir.file("source/mesh.xml"), meshNaming({"crate png.png", "gone.png"}));
    const std::string gltfPath = dir.file("out/mesh.gltf");
    const Outcome outcome =
        run("'" TESSARY_INFO "' --to '" + gltfPath + "' '" + dir.file("source/mesh.xml") + "'");
    ASSERT_EQ(outcome.status, 0) << outcome.out;
    EXPECT_NE(outcome.out.find("\"gone.png\" is left out"), std::string::npos) << outcome.out;
    const nlohmann::json j = nlohmann::json::parse(testsupport::readFile(gltfPath));
    // The name that was not found must not leave an empty entry behind it.
    ASSERT_EQ(j["images"].size(), 1u);
    EXPECT_EQ(j["images"][0]["uri"], "../source/crate%20png.png");
    EXPECT_EQ(j["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"]["index"], 0);
}

}  // namespace
