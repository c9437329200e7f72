/*
 * Turns a mesh into one glTF 2.0 file by growing a JSON tree and a string of raw bytes side by
 * side. JSON entries refer to one another by array index: an attribute to its accessor, an
 * accessor to its buffer view, a view to a byte offset. Texture names are looked up on disk and
 * the images join as bytes, relative URIs or data URIs. Data that glTF cannot hold is dropped with
 * a note where the asset can do without it and stops the conversion where it cannot. The output is
 * opened only after everything has been built in memory.
 */
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>

#include "Info.h"
#include "platform/MessageText.h"

namespace info {

namespace {

// Values the glTF schema fixes for componentType, buffer view target and primitive mode. The two
// component types must agree with the four bytes per value that appendFloats and appendWords
// write.
constexpr int kFloat = 5126;
constexpr int kUnsignedInt = 5125;
constexpr int kArrayBuffer = 34962;
constexpr int kElementArrayBuffer = 34963;
constexpr int kTriangles = 4;
constexpr int kPoints = 0;

// glTF buffers are little-endian, so the bits go through an integer and are shifted out lowest
// byte first, whatever the host's order. 1.0f is 0x3F800000 and gives 00 00 80 3F.
void appendFloats(std::string& bin, const std::vector<float>& values) {
    for (const float f : values) {
        std::uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        for (int k = 0; k < 4; ++k) {
            bin += static_cast<char>((bits >> (8 * k)) & 0xFF);
        }
    }
}

// Same byte order as appendFloats: the index 258 (0x00000102) becomes 02 01 00 00.
void appendWords(std::string& bin, const std::vector<std::uint32_t>& values) {
    for (const std::uint32_t v : values) {
        for (int k = 0; k < 4; ++k) {
            bin += static_cast<char>((v >> (8 * k)) & 0xFF);
        }
    }
}

bool allFinite(const std::vector<float>& values) {
    for (const float f : values) {
        if (!std::isfinite(f)) {
            return false;
        }
    }
    return true;
}

// Unit normals, as glTF requires; nothing when one cannot be made unit (zero or not finite).
std::optional<std::vector<float>> unitNormals(const std::vector<float>& normals) {
    // One unusable normal discards the whole set, because the NORMAL accessor needs an entry for
    // each vertex. (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8).
    std::vector<float> out(normals.size());
    for (std::size_t i = 0; i + 2 < normals.size(); i += 3) {
        // In double the squares of large floats do not overflow: 1e30 squared is 1e60, beyond the
        // range of float.
        const double x = normals[i], y = normals[i + 1], z = normals[i + 2];
        const double length = std::sqrt(x * x + y * y + z * z);
        // A NaN or infinite component makes the length itself not finite, so one test covers all
        // three. Lengths under 1e-12 count as zero.
        if (!std::isfinite(length) || length < 1e-12) {
            return std::nullopt;
        }
        out[i] = static_cast<float>(x / length);
        out[i + 1] = static_cast<float>(y / length);
        out[i + 2] = static_cast<float>(z / length);
    }
    return out;
}

// A file name as a relative URI reference: back slashes become slashes, and everything but the
// unreserved characters and "/" is percent-encoded (so "C:" cannot read as a scheme).
std::string uriOf(const std::string& name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri;
    for (const char ch : name) {
        // isalnum is undefined for negative values other than EOF, which a plain char above 0x7F
        // can be, hence the unsigned char. The table lookups below need it as well.
        const auto c = static_cast<unsigned char>(ch == '\\' ? '/' : ch);
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            // High half first: a space is 0x20, so "my wood.png" becomes "my%20wood.png".
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri;
}

std::string base64(const std::string& bytes) {
    static const char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Each started group of three bytes yields four digits: 4 bytes need (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16 |
                                static_cast<unsigned char>(bytes[i + 1]) << 8 |
                                static_cast<unsigned char>(bytes[i + 2]);
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += kDigits[(v >> 6) & 63];
        out += kDigits[v & 63];
    }
    // One or two bytes are left. Missing bits are zero and "=" fills the group up to four: "Ma"
    // gives v = 0x4D6100, digits 19, 22 and 4, so "TWE=", while "M" alone gives "TQ==".
    if (i < bytes.size()) {
        std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) {
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        }
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

void putU32(std::string& s, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) {
        s += static_cast<char>((v >> (8 * k)) & 0xFF);
    }
}

// Case counts: "OUT.GLTF" does not end with ".gltf".
bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

namespace fs = std::filesystem;

// A texture image found on disk: its file and bytes, and its kind by signature.
struct Image {
    // Absolute and normalised where possible, since writeGltf uses it as the key that recognises a
    // file named twice.
    fs::path file;
    std::string bytes;
    const char* mimeType = nullptr;
};

// compare clamps to the length of the string, so a file shorter than a signature, even an empty
// one, simply does not match. The extension plays no part: a JPEG called wood.png gives
// "image/jpeg".
const char* mimeTypeOf(const std::string& bytes) {
    if (bytes.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) == 0) {
        return "image/png";
    }
    if (bytes.compare(0, 3, "\xFF\xD8\xFF", 3) == 0) {
        return "image/jpeg";
    }
    return nullptr;
}

// Texture names are written as the exporting machine had them, often an absolute path of another
// machine ("C:\textures\wood.png"), while the images travel beside the mesh: the name is tried
// as a path from the mesh file's folder, then its last part alone in that folder. Gives the image
// or why there is none.
std::optional<Image> findImage(const std::string& name, const fs::path& folder, std::string& why) {
    // Catches "*0" or "*12"; a lone "*" or "*a.png" goes on as a file name.
    if (name.size() > 1 && name[0] == '*' &&
        name.find_first_not_of("0123456789", 1) == std::string::npos) {
        why = "it names an image that was held inside the scene file, not a file";
        return std::nullopt;
    }
    if (name.find('\0') != std::string::npos) {
        why = "a file name holds no zero byte";
        return std::nullopt;
    }
    std::string generic = name;
    // Where only "/" separates folders, "C:\textures\wood.png" would otherwise be one single file
    // name, and filename() below could not cut it down to "wood.png".
    for (char& c : generic) {
        if (c == '\\') {
            c = '/';
        }
    }
    const fs::path asGiven = fs::u8path(generic);
    std::vector<fs::path> candidates = {folder / asGiven};
    // A bare name is its own last part, so a second candidate would only repeat the first. A name
    // ending in a slash has no last part to try.
    if (asGiven.has_filename() && asGiven.filename() != asGiven) {
        candidates.push_back(folder / asGiven.filename());
    }
    // The first candidate that is a regular file decides. If it cannot be read or has the wrong
    // signature, the search ends with that reason and the next candidate is not tried.
    for (const fs::path& candidate : candidates) {
        std::error_code error;
        if (!fs::is_regular_file(candidate, error)) {
            continue;
        }
        std::ifstream in(candidate, std::ios::binary);
        Image image;
        image.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // A failed open sets the fail bit without the end-of-file bit, so it is caught here rather
        // than passing for an empty image.
        if (!in.good() && !in.eof()) {
            why = messagetext::quoted(candidate.u8string()) + " cannot be read";
            return std::nullopt;
        }
        image.mimeType = mimeTypeOf(image.bytes);
        if (image.mimeType == nullptr) {
            why = messagetext::quoted(candidate.u8string()) + " is neither a PNG nor a JPEG image";
            return std::nullopt;
        }
        // Makes "wood.png" and "tex/../wood.png" the same key. Symbolic links are not resolved, so
        // a link and its target stay two images.
        image.file = fs::absolute(candidate, error).lexically_normal();
        if (error) {
            image.file = candidate.lexically_normal();
        }
        return image;
    }
    why = "no such file in " +
          messagetext::quoted(folder.empty() ? std::string(".") : folder.u8string());
    return std::nullopt;
}

}  // namespace

// Block lengths below are computed from the vertex and face counts, not from the vectors, so the
// mesh must hold three normal components and two UV components per vertex. Both refusals return
// before the output is opened, which leaves an existing file at path untouched.
std::optional<std::string> writeGltf(const tessary::Mesh& mesh, const std::string& source,
                                     const std::string& path, std::vector<std::string>& notes) {
    const bool glb = !endsWith(path, ".gltf");
    if (!allFinite(mesh.positions)) {
        return std::string(
            "a position is infinite or NaN (in single precision), which glTF cannot hold");
    }
    // Held as size_t so that, on a 64-bit host, 12 * n does not wrap at 32 bits: 400 million
    // vertices need 4.8 billion bytes.
    const std::size_t n = mesh.vertexCount();
    const std::size_t f = mesh.faceCount();

    nlohmann::json gltf;
    gltf["asset"] = {{"version", "2.0"}, {"generator", "tessary-info " TESSARY_VERSION}};
    gltf["scene"] = 0;
    std::string bin;
    // glTF allows no empty arrays, so meshes, accessors and buffers are not written at all, and
    // the scene has no "nodes" key. bin stays empty, which later drops the binary chunk.
    if (n == 0) {
        gltf["scenes"] = nlohmann::json::array({nlohmann::json::object()});
        notes.push_back("no vertices: the glTF asset holds an empty scene");
    } else {
        nlohmann::json views = nlohmann::json::array();
        nlohmann::json accessors = nlohmann::json::array();
        nlohmann::json attributes;
        // Returns the index of the new view for the accessor to refer to. The vertex and index
        // blocks are multiples of four bytes long, so they follow one another without padding.
        auto addView = [&](std::size_t offset, std::size_t length, int target) {
            views.push_back({{"buffer", 0},
                             {"byteOffset", offset},
                             {"byteLength", length},
                             {"target", target}});
            return views.size() - 1;
        };

        // glTF requires min and max on the POSITION accessor. Starting from the opposite
        // infinities lets the first vertex set both: x values 2, -1, 5 end as -1 and 5. The check
        // for finite positions above keeps NaN out of these comparisons.
        float lo[3], hi[3];
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::numeric_limits<float>::infinity();
            hi[k] = -std::numeric_limits<float>::infinity();
        }
        for (std::size_t i = 0; i < n; ++i) {
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], mesh.positions[3 * i + k]);
                hi[k] = std::max(hi[k], mesh.positions[3 * i + k]);
            }
        }
        appendFloats(bin, mesh.positions);
        accessors.push_back({{"bufferView", addView(0, 12 * n, kArrayBuffer)},
                             {"componentType", kFloat},
                             {"count", n},
                             {"type", "VEC3"},
                             {"min", {lo[0], lo[1], lo[2]}},
                             {"max", {hi[0], hi[1], hi[2]}}});
        attributes["POSITION"] = accessors.size() - 1;

        const std::optional<std::vector<float>> normals = unitNormals(mesh.normals);
        if (normals) {
            // The offset must be taken before the append, while bin still ends where this block
            // begins.
            const std::size_t offset = bin.size();
            appendFloats(bin, *normals);
            accessors.push_back({{"bufferView", addView(offset, 12 * n, kArrayBuffer)},
                                 {"componentType", kFloat},
                                 {"count", n},
                                 {"type", "VEC3"}});
            attributes["NORMAL"] = accessors.size() - 1;
        } else {
            notes.push_back("normals left out: one is zero or not finite");
        }

        const bool uvs = allFinite(mesh.uvs);
        if (uvs) {
            // The file's v grows upwards from the bottom of the image, glTF's downwards from
            // its top.
            std::vector<float> flipped(mesh.uvs);
            // Index 1 is the first v and each step of two reaches the next one; u is left alone. A
            // v of 0.25 becomes 0.75.
            for (std::size_t i = 1; i < flipped.size(); i += 2) {
                flipped[i] = 1.0f - flipped[i];
            }
            const std::size_t offset = bin.size();
            appendFloats(bin, flipped);
            accessors.push_back({{"bufferView", addView(offset, 8 * n, kArrayBuffer)},
                                 {"componentType", kFloat},
                                 {"count", n},
                                 {"type", "VEC2"}});
            attributes["TEXCOORD_0"] = accessors.size() - 1;
        } else {
            notes.push_back("texture coordinates left out: one is not finite");
        }

        nlohmann::json primitive;
        primitive["attributes"] = attributes;
        if (f != 0) {
            const std::size_t offset = bin.size();
            appendWords(bin, mesh.indices);
            accessors.push_back({{"bufferView", addView(offset, 12 * f, kElementArrayBuffer)},
                                 {"componentType", kUnsignedInt},
                                 {"count", 3 * f},
                                 {"type", "SCALAR"}});
            primitive["indices"] = accessors.size() - 1;
            primitive["mode"] = kTriangles;
        } else {
            primitive["mode"] = kPoints;
            notes.push_back("no faces: the vertices are written as points");
        }

        if (!mesh.textureNames.empty()) {
            // The images found go into the asset (a .glb holds their bytes, a .gltf names their
            // files from its own folder), so that it stands alone; the others are left out with a
            // note, their names kept with the material.
            const fs::path folder = fs::u8path(source).parent_path();
            nlohmann::json images = nlohmann::json::array();
            nlohmann::json textures = nlohmann::json::array();
            std::map<fs::path, std::size_t> textureOf;  // one image per file, however often named
            std::optional<std::size_t> first;           // the texture of the first name
            for (std::size_t k = 0; k < mesh.textureNames.size(); ++k) {
                const std::string& name = mesh.textureNames[k];
                std::string why;
                std::optional<Image> image = findImage(name, folder, why);
                if (!image) {
                    notes.push_back("the texture " + messagetext::quoted(name) +
                                    " is left out: " + why);
                    continue;
                }
                // textures.size() is the index the new texture will get if the file has not been
                // seen yet. For a repeated file, emplace leaves the map as it is and at points to
                // the earlier index.
                auto [at, added] = textureOf.emplace(image->file, textures.size());
                if (added) {
                    nlohmann::json entry = {{"name", name}, {"mimeType", image->mimeType}};
                    std::error_code error;
                    // The output path is made absolute first so that a bare "a.gltf" still has a
                    // folder. An image /m/tex/wood.png for /m/out/a.gltf gives "../tex/wood.png".
                    // The result is empty when no relative path can be formed, and the data URI
                    // below takes over.
                    const fs::path relative =
                        glb ? fs::path()
                            : fs::relative(image->file,
                                           fs::absolute(fs::u8path(path)).parent_path(), error);
                    if (!relative.empty()) {
                        entry["uri"] = uriOf(relative.generic_u8string());
                        entry.erase("mimeType");
                    } else if (glb) {
                        // Images can have any length, so each start is padded to a multiple of
                        // four: after one that ends at byte 110, two zeros follow and the next
                        // begins at 112.
                        while (bin.size() % 4 != 0) {
                            bin += '\0';
                        }
                        // No target here, since that field is for vertex and index data. mimeType
                        // stays in the entry because glTF requires it beside bufferView.
                        views.push_back({{"buffer", 0},
                                         {"byteOffset", bin.size()},
                                         {"byteLength", image->bytes.size()}});
                        bin += image->bytes;
                        entry["bufferView"] = views.size() - 1;
                    } else {
                        entry["uri"] = std::string("data:") + image->mimeType + ";base64," +
                                       base64(image->bytes);
                        entry.erase("mimeType");
                    }
                    images.push_back(entry);
                    textures.push_back({{"source", images.size() - 1}});
                }
                // Only the first name can become the base colour. If its image was not found, the
                // continue above skips this, and the material has no texture even when later names
                // succeed.
                if (k == 0) {
                    first = at->second;
                }
            }
            if (!images.empty()) {
                gltf["images"] = images;
                gltf["textures"] = textures;
            }
            nlohmann::json material = {{"name", mesh.name.empty() ? "material" : mesh.name}};
            if (uvs && first) {
                material["pbrMetallicRoughness"] = {{"baseColorTexture", {{"index", *first}}}};
            }
            material["extras"] = {{"textureNames", mesh.textureNames}};
            gltf["materials"] = nlohmann::json::array({material});
            primitive["material"] = 0;
        }

        nlohmann::json meshJson = {{"primitives", nlohmann::json::array({primitive})}};
        if (!mesh.name.empty()) {
            meshJson["name"] = mesh.name;
        }
        gltf["meshes"] = nlohmann::json::array({meshJson});
        nlohmann::json node = {{"mesh", 0}};
        if (!mesh.name.empty()) {
            node["name"] = mesh.name;
        }
        gltf["nodes"] = nlohmann::json::array({node});
        gltf["scenes"] = nlohmann::json::array({{{"nodes", {0}}}});
        gltf["bufferViews"] = views;
        gltf["accessors"] = accessors;

        // Taken before the padding added to the .glb below, so the binary chunk may be up to three
        // bytes longer than byteLength, which glTF permits.
        nlohmann::json buffer = {{"byteLength", bin.size()}};
        if (!glb) {
            buffer["uri"] = "data:application/octet-stream;base64," + base64(bin);
        }
        gltf["buffers"] = nlohmann::json::array({buffer});
    }

    // Dumped only now because the tree holds the offsets and sizes of the finished bytes. Names
    // that are not UTF-8 get replacement characters; the default handler would throw.
    std::string text = gltf.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string out;
    if (!glb) {
        out = text + "\n";
    } else {
        // Both .glb chunks must end on a multiple of four, JSON filled with spaces and binary data
        // with zeros. The chunk lengths below include this filling, so it has to come first.
        while (text.size() % 4 != 0) {
            text += ' ';
        }
        while (bin.size() % 4 != 0) {
            bin += '\0';
        }
        const bool withBin = !bin.empty();
        // 12 bytes of file header, then 8 of chunk header before each chunk: 1000 bytes of text
        // and 200 of data make 12 + 8 + 1000 + 8 + 200 = 1228. The header stores this in 32 bits,
        // hence the limit below.
        const std::size_t total = 12 + 8 + text.size() + (withBin ? 8 + bin.size() : 0);
        if (total > 0xFFFFFFFFu) {
            return std::string("the mesh is too large for one .glb file (4 GiB); write .gltf");
        }
        out.reserve(total);
        out += "glTF";
        putU32(out, 2);
        putU32(out, static_cast<std::uint32_t>(total));
        putU32(out, static_cast<std::uint32_t>(text.size()));
        out += "JSON";
        out += text;
        if (withBin) {
            putU32(out, static_cast<std::uint32_t>(bin.size()));
            out += "BIN";
            // The chunk type is four bytes with a zero at the end, which appending a C string
            // would not copy.
            out += '\0';
            out += bin;
        }
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    // Closing before the test flushes the buffered bytes, so an error that only shows then, such
    // as a full disk, is still reported.
    file.close();
    if (!file) {
        return "cannot write " + messagetext::escaped(path) + ": " + std::strerror(errno);
    }
    return std::nullopt;
}

}  // namespace info
