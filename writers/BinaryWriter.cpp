#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "writers/MeshWriters.h"
#include "writers/OutputFile.h"

namespace {

// Halfway between the largest float and 2^128: from here on round-to-nearest-even gives
// infinity, and a plain cast of such a double would be undefined.
constexpr double kFloatOverflow = 0x1.ffffffp+127;

float toFloat(double x) {
    if (std::fabs(x) >= kFloatOverflow) {
        return x < 0 ? -std::numeric_limits<float>::infinity()
                     : std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(x);
}

unsigned char* putU32(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
    return p + 4;
}

unsigned char* putFloat(unsigned char* p, float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return putU32(p, bits);
}

std::unique_ptr<unsigned char[]> allocate(std::size_t count, std::size_t size) {
    if (count > SIZE_MAX / size) {
        return nullptr;
    }
    return std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[count * size]);
}

}  // namespace

WriteOutcome writeBinaryMesh(const MString& fileName, const ExportVertex* uniqueVerts,
                             std::uint32_t vertCounter, const ExportFace* faces,
                             std::uint32_t numFaces, std::uint32_t texCount) {
    const std::size_t n = vertCounter;
    const std::size_t f = numFaces;
    // Everything is allocated before the file is touched, so running out of memory leaves
    // no file behind.
    auto positions = allocate(n, 12);
    auto normals = allocate(n, 12);
    auto uvs = allocate(n, 8);
    auto triangles = allocate(f, 12);
    if (positions == nullptr || normals == nullptr || uvs == nullptr || triangles == nullptr) {
        return WriteOutcome{WriteOutcome::Kind::OutOfMemory, "Cannot allocate memory"};
    }

    unsigned char* p = positions.get();
    unsigned char* q = normals.get();
    unsigned char* t = uvs.get();
    for (std::uint32_t i = 0; i < vertCounter; ++i) {
        const ExportVertex& v = uniqueVerts[i];
        p = putFloat(p, toFloat(v.point.x));
        p = putFloat(p, toFloat(v.point.y));
        p = putFloat(p, toFloat(v.point.z));
        q = putFloat(q, v.normal.x);
        q = putFloat(q, v.normal.y);
        q = putFloat(q, v.normal.z);
        t = putFloat(t, v.u);
        t = putFloat(t, v.v);
    }
    unsigned char* r = triangles.get();
    for (std::uint32_t j = 0; j < numFaces; ++j) {
        r = putU32(r, faces[j].a);
        r = putU32(r, faces[j].b);
        r = putU32(r, faces[j].c);
    }

    unsigned char header[12];
    putU32(putU32(putU32(header, vertCounter), numFaces), texCount);

    OutputFile file(fileName.asChar());
    WriteOutcome opened = file.open();
    if (!opened.ok()) {
        return opened;
    }
    file.write(header, sizeof header);
    file.write(positions.get(), 12 * n);
    file.write(normals.get(), 12 * n);
    file.write(uvs.get(), 8 * n);
    file.write(triangles.get(), 12 * f);
    return file.commit();
}
