// The whole import path on arbitrary bytes: the first byte picks the file's extension, the rest
// is the file. It is read as tessary-batch reads it (the importer in a child process, under
// limits), opened as the scene, exported in both kinds, and both files are checked. A fault of
// the importer library is contained in its child and is a clean error; what this program treats
// as a bug is a fault or a wrong answer of ours: a result that is both or neither, an error that
// does not name the file, a conversion that dies after the library has read the file, an answer
// the parent finds garbled, an export that breaks its own format.
#include <pugixml.hpp>

#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "command/ExportDriver.h"
#include "host/app/HostApp.h"
#include "host/scene/SceneError.h"
#include "scenefiles/SceneFile.h"

namespace {

const char* const kExtensions[] = {".obj", ".ply", ".off", ".stl",     ".dae", ".gltf",
                                   ".glb", ".fbx", ".3ds", ".md5mesh", ".x",   ".smd"};

[[noreturn]] void fault(const std::string& what) {
    std::fprintf(stderr, "fuzz_import_scene: %s\n", what.c_str());
    std::abort();
}

void require(bool ok, const std::string& what) {
    if (!ok) {
        fault(what);
    }
}

bool startsWith(const std::string& text, const char* start) {
    return text.rfind(start, 0) == 0;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint32_t u32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return v;
}

struct Counts {
    std::uint64_t vertices = 0;
    std::uint64_t faces = 0;
    std::uint64_t textures = 0;
};

// The binary file: its size from its counts, every face index inside the vertices.
Counts checkBinary(const std::string& bytes) {
    require(bytes.size() >= 12, "a binary file shorter than its header");
    Counts c{u32(bytes, 0), u32(bytes, 4), u32(bytes, 8)};
    require(bytes.size() == 12 + 32 * c.vertices + 12 * c.faces,
            "a binary file whose size does not match its counts");
    for (std::uint64_t k = 0; k < 3 * c.faces; ++k) {
        require(u32(bytes, 12 + 32 * c.vertices + 4 * k) < c.vertices,
                "a binary face index outside the vertices");
    }
    return c;
}

// The XML document: parsed, its counts those of its lists, every face index inside them.
Counts checkXml(const std::string& text) {
    pugi::xml_document doc;
    require(doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8),
            "an XML document that does not parse");
    const pugi::xml_node mesh = doc.child("mesh");
    require(!mesh.empty(), "an XML document without its mesh element");
    Counts c{mesh.child("numVerts").text().as_ullong(~0ULL),
             mesh.child("numFaces").text().as_ullong(~0ULL),
             mesh.child("numTextures").text().as_ullong(~0ULL)};
    auto count = [&mesh](const char* list, const char* item) {
        std::uint64_t n = 0;
        for (pugi::xml_node it = mesh.child(list).child(item); it; it = it.next_sibling(item)) {
            ++n;
        }
        return n;
    };
    require(count("vertList", "vertex") == c.vertices, "numVerts differs from the vertices");
    require(count("faceList", "face") == c.faces, "numFaces differs from the faces");
    require(count("textureList", "texture") == c.textures, "numTextures differs");
    for (pugi::xml_node face = mesh.child("faceList").child("face"); face;
         face = face.next_sibling("face")) {
        for (const char* corner : {"faceA", "faceB", "faceC"}) {
            require(face.child(corner).text().as_ullong(~0ULL) < c.vertices,
                    "an XML face index outside the vertices");
        }
    }
    return c;
}

// A folder of this run's own, removed at exit.
class Scratch {
  public:
    Scratch() {
        path_ = (std::filesystem::temp_directory_path() / "fuzz-import-XXXXXX").string();
        if (::mkdtemp(path_.data()) == nullptr) {
            fault("no scratch folder");
        }
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

const std::string& scratch() {
    static const Scratch folder;
    return folder.path();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    host::setMessageSink([](host::MessageKind, const std::string&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t kinds = sizeof kExtensions / sizeof kExtensions[0];
    const std::string path = scratch() + "/scene" + kExtensions[data[0] % kinds];
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }

    scenefiles::ReadOptions options;
    options.importMemoryBytes = 512ULL << 20;
    options.importSeconds = 5;
    scenefiles::SceneRead read = scenefiles::readScene(path, options);
    if (const host::SceneError* error = read.error()) {
        const host::SceneError& e = *error;
        require(e.file == path, "an error that does not name the file");
        require(!e.what.empty(), "an error without words");
        // The library's own messages may echo the file's words; these are ours.
        require(!startsWith(e.what, "the conversion of the importer's scene"),
                "the conversion failed: " + e.what);
        require(!startsWith(e.what, "the importer's answer is garbled"),
                "the child's answer was garbled: " + e.what);
        return 0;
    }

    host::openScene(std::move(*read.scene()));
    const std::string xml = scratch() + "/out.xml";
    const std::string binary = scratch() + "/out.mrf";
    std::remove(xml.c_str());
    std::remove(binary.c_str());
    const bool xmlWritten = static_cast<bool>(exportMesh(MString(xml.c_str()), 0));
    const bool binaryWritten = static_cast<bool>(exportMesh(MString(binary.c_str()), 1));
    require(xmlWritten == binaryWritten, "one kind exported and the other did not");
    if (xmlWritten) {
        const Counts a = checkXml(slurp(xml));
        const Counts b = checkBinary(slurp(binary));
        require(a.vertices == b.vertices && a.faces == b.faces && a.textures == b.textures,
                "the two kinds disagree on their counts");
    }
    host::newScene();
    return 0;
}
