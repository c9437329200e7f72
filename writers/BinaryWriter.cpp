#include "writers/BinaryWriter.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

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
#if (defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) || defined(_WIN32)
    // The file's own byte order: one store instead of four bytes put together.
    std::memcpy(p, &v, sizeof v);
#else
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
#endif
    return p + 4;
}

unsigned char* putFloat(unsigned char* p, float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return putU32(p, bits);
}

// The output goes through one staging buffer of at most this many bytes, a block's records at a
// time: the whole file at once would double the memory a large export holds while it writes.
constexpr std::size_t kStagingBytes = std::size_t{1} << 20;

// Writes count records of recordSize bytes each, put by put(i, p), through the staging buffer.
template <typename Put>
void writeBlock(OutputFile& file, unsigned char* staging, std::size_t capacity, std::size_t count,
                std::size_t recordSize, Put put) {
    const std::size_t perChunk = capacity / recordSize;
    for (std::size_t first = 0; first < count; first += perChunk) {
        const std::size_t last = count - first < perChunk ? count : first + perChunk;
        unsigned char* p = staging;
        for (std::size_t i = first; i < last; ++i) {
            p = put(i, p);
        }
        file.write(staging, static_cast<std::size_t>(p - staging));
    }
}

}  // namespace

WriteOutcome writeBinaryMesh(const MString& fileName, const ExportVertex* uniqueVerts,
                             std::uint32_t vertCounter, const ExportFace* faces,
                             std::uint32_t numFaces, std::uint32_t texCount) {
    const std::size_t n = vertCounter;
    const std::size_t f = numFaces;
    // Room for the largest block, up to the staging size; 12 bytes holds a record of any block.
    const std::size_t most = n > f ? n : f;
    const std::size_t capacity =
        most >= kStagingBytes / 12 ? kStagingBytes : 12 * (most > 0 ? most : 1);
    // Allocated before the file is touched, so running out of memory leaves no file behind.
    std::unique_ptr<unsigned char[]> staging(new (std::nothrow) unsigned char[capacity]);
    if (staging == nullptr) {
        return WriteOutcome{WriteOutcome::Kind::OutOfMemory, "Cannot allocate memory"};
    }

    unsigned char header[12];
    putU32(putU32(putU32(header, vertCounter), numFaces), texCount);

    OutputFile file(fileName.asChar());
    WriteOutcome opened = file.open();
    if (!opened.ok()) {
        return opened;
    }
    file.write(header, sizeof header);
    unsigned char* buffer = staging.get();
    const auto putPosition = [&](std::size_t i, unsigned char* p) {
        const MPoint& point = uniqueVerts[i].point;
        return putFloat(putFloat(putFloat(p, toFloat(point.x)), toFloat(point.y)),
                        toFloat(point.z));
    };
    const auto putNormal = [&](std::size_t i, unsigned char* p) {
        const MFloatVector& normal = uniqueVerts[i].normal;
        return putFloat(putFloat(putFloat(p, normal.x), normal.y), normal.z);
    };
    const auto putUV = [&](std::size_t i, unsigned char* p) {
        return putFloat(putFloat(p, uniqueVerts[i].u), uniqueVerts[i].v);
    };
    // The normal and UV blocks are made in the positions' pass, so that a large vertex table is
    // read once instead of three times; without room for them, each block has its own pass. The
    // pass writes every byte of the block, so it need not be zeroed first.
    const TableMemory rest(n, 20, false);
    if (auto* const normals = static_cast<unsigned char*>(rest.data())) {
        unsigned char* const uvs = normals + 12 * n;
        writeBlock(file, buffer, capacity, n, 12, [&](std::size_t i, unsigned char* p) {
            putNormal(i, normals + 12 * i);
            putUV(i, uvs + 8 * i);
            return putPosition(i, p);
        });
        file.write(normals, 20 * n);
    } else {
        writeBlock(file, buffer, capacity, n, 12, putPosition);
        writeBlock(file, buffer, capacity, n, 12, putNormal);
        writeBlock(file, buffer, capacity, n, 8, putUV);
    }
    writeBlock(file, buffer, capacity, f, 12, [&](std::size_t j, unsigned char* p) {
        return putU32(putU32(putU32(p, faces[j].a), faces[j].b), faces[j].c);
    });
    return file.commit();
}
