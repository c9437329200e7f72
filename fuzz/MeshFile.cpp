// The mesh file reader on any bytes, as both kinds and as detected. Beyond not crashing: the quick
// XML pass and the general reader must agree wherever the quick pass takes a document, and a mesh
// that validates must have every face index below its vertex count.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ReaderInternal.h"

namespace {

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

void checkMesh(const tessary::ReadResult& r) {
    if (!r.report.valid() || !r.mesh) {
        return;
    }
    const tessary::Mesh& m = *r.mesh;
    if (m.normals.size() != m.positions.size() || m.uvs.size() / 2 != m.positions.size() / 3) {
        std::abort();
    }
    for (const std::uint32_t index : m.indices) {
        if (index >= m.vertexCount()) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    checkMesh(tessary::readMesh(data, size, tessary::FileKind::Binary));
    // The signatures of other formats: a foreign file is never valid.
    const tessary::ReadResult detected =
        tessary::readMesh(data, size, tessary::detectKind(data, size));
    if (detected.kind == tessary::FileKind::Foreign && detected.report.valid()) {
        std::abort();
    }
    const tessary::ReadResult general = tessary::detail::readXmlGeneral(data, size);
    checkMesh(general);
    const std::optional<tessary::ReadResult> quick = tessary::detail::readXmlCanonical(data, size);
    if (quick) {
        checkMesh(*quick);
        const bool same =
            general.mesh && quick->report.problems.size() == general.report.problems.size() &&
            quick->mesh->name == general.mesh->name && quick->mesh->path == general.mesh->path &&
            quick->mesh->textureNames == general.mesh->textureNames &&
            sameBits(quick->mesh->positions, general.mesh->positions) &&
            sameBits(quick->mesh->normals, general.mesh->normals) &&
            sameBits(quick->mesh->uvs, general.mesh->uvs) &&
            quick->mesh->indices == general.mesh->indices;
        if (!same) {
            std::abort();
        }
    }
    return 0;
}
