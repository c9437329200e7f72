#include <cstddef>
#include <cstdint>
#include <string>

#include "command/MeshExportCommand.h"
#include "extract/ExportTables.h"
#include "extract/TextureNames.h"
#include "extract/Weld.h"
#include "host/MDagPath.h"
#include "host/MFnMesh.h"
#include "host/MGeometry.h"
#include "host/MGlobal.h"
#include "writers/MeshWriters.h"
#include "writers/OutputFile.h"
#include "writers/WriteOutcome.h"

namespace {

// Every text the export shows the user is made here.
MString noMeshMessage() {
    return "Tessary: the scene has no mesh to export";
}

MString outOfMemoryMessage(const MString& meshName) {
    return "Tessary: not enough memory to export \"" + std::string(meshName.asChar()) + "\"";
}

MString manyMeshesMessage(unsigned int meshes, const MDagPath& exported) {
    return "Tessary: the scene has " + std::to_string(meshes) +
           " meshes; only the last one the walk meets is exported: " +
           std::string(exported.fullPathName().asChar());
}

MString manyCornersMessage(std::uint32_t polygons, std::uint32_t of) {
    return "Tessary: " + std::to_string(polygons) + " of " + std::to_string(of) +
           " polygons have more than three corners; only their first three are exported";
}

MString couldNotWriteMessage(const MString& fileName, const WriteOutcome& outcome) {
    return "Tessary: could not write \"" + std::string(fileName.asChar()) +
           "\": " + whyNotWritten(outcome);
}

MString repairedFieldMessage(const MString& fileName, const RepairedField& field) {
    std::string what;
    switch (field.kind) {
        case RepairedField::Kind::Name:
            what = "the mesh name";
            break;
        case RepairedField::Kind::Path:
            what = "the mesh path";
            break;
        case RepairedField::Kind::Texture:
            what = "texture file name " + std::to_string(field.index + 1);
            break;
    }
    return "Tessary: " + what + " in \"" + std::string(fileName.asChar()) +
           "\" held characters XML cannot carry (not UTF-8, or control characters); they were "
           "written as U+FFFD";
}

// Host counts are ints; a negative one is taken as none.
unsigned int hostCount(int count) {
    return count > 0 ? static_cast<unsigned int>(count) : 0u;
}

// Every face field must stay below kNoVertex, and a welded table holds up to three vertices per
// polygon.
constexpr std::uint32_t kMaxFaces = kNoVertex / 3;

MStatus fail(const MString& message) {
    MGlobal::displayError(message);
    return MStatus::kFailure;
}

}  // namespace

MStatus exportMesh(const MString& fileName, std::uint32_t fileType) {
    MStatus status;
    MItDag dagIterator(MItDag::kDepthFirst, MFn::kMesh, &status);
    MDagPath dagPath;
    unsigned int meshesMet = 0;
    while (!dagIterator.isDone()) {
        dagIterator.getPath(dagPath);
        ++meshesMet;
        dagIterator.next();
    }
    if (meshesMet == 0) {
        return fail(noMeshMessage());
    }
    if (meshesMet > 1) {
        MGlobal::displayWarning(manyMeshesMessage(meshesMet, dagPath));
    }

    MFnMesh mesh(dagPath, &status);

    MPointArray points(hostCount(mesh.numVertices()), MPoint::origin);
    mesh.getPoints(points, MSpace::kWorld);

    MFloatArray meshUs(hostCount(mesh.numUVs()), 0.0f);
    MFloatArray meshVs(hostCount(mesh.numUVs()), 0.0f);
    mesh.getUVs(meshUs, meshVs);

    MFloatVectorArray meshNormals(hostCount(mesh.numNormals()), MFloatVector::zero);
    mesh.getNormals(meshNormals, MSpace::kWorld);

    MStringArray texNames;
    std::uint32_t texCount = 0;
    collectTextureNames(mesh, texNames, texCount);

    MStatus s;
    MItMeshPolygon faceIterator(dagPath, MObject::kNullObj, &s);
    const std::uint32_t numFaces = hostCount(faceIterator.count());
    if (numFaces > kMaxFaces) {
        return fail(outOfMemoryMessage(mesh.name()));
    }

    // Sizes in size_t: 3 x numFaces does not fit 32 bits for every count.
    const std::size_t vertCapacity = 3 * static_cast<std::size_t>(numFaces);
    // Zero-filled, like a value-initialised array, but paged in as the loop writes it.
    const TableMemory faceMemory(numFaces, sizeof(ExportFace));
    auto* const faces = static_cast<ExportFace*>(faceMemory.data());
    VertexRoom uniqueVerts(vertCapacity);
    if (!faces || !uniqueVerts.data()) {
        return fail(outOfMemoryMessage(mesh.name()));
    }

    std::uint32_t vertCounter = 0;
    std::uint32_t cutPolygons = 0;  // those losing corners beyond the third
    {
        // Only the loop needs the index: it is gone before the writer stages its file.
        WeldIndex weldIndex;
        if (!weldIndex.reserve(static_cast<std::uint32_t>(vertCapacity))) {
            return fail(outOfMemoryMessage(mesh.name()));
        }
        // The room in both tables was sized by count(); an iterator that yields more polygons,
        // or an index beyond it, must not write past them.
        PolygonWelder welder(points, meshNormals, meshUs, meshVs, uniqueVerts.data(), vertCounter,
                             faces, weldIndex);
        std::uint32_t visited = 0;
        while (!faceIterator.isDone() && visited < numFaces) {
            const int polygon = faceIterator.index();
            if (polygon >= 0 && static_cast<std::uint32_t>(polygon) < numFaces) {
                welder.add(faceIterator);
                cutPolygons += faceIterator.polygonVertexCount() > 3 ? 1u : 0u;
            }
            ++visited;
            faceIterator.next();
        }
        vertCounter = welder.finish();
    }
    if (cutPolygons != 0) {
        MGlobal::displayWarning(manyCornersMessage(cutPolygons, numFaces));
    }

    WriteOutcome outcome;
    if (fileType == static_cast<std::uint32_t>(MeshFileType::Xml)) {
        outcome = writeXmlMesh(fileName, mesh, dagPath, uniqueVerts.data(), vertCounter, faces,
                               numFaces, texNames, texCount);
    } else if (fileType == static_cast<std::uint32_t>(MeshFileType::Binary)) {
        outcome =
            writeBinaryMesh(fileName, uniqueVerts.data(), vertCounter, faces, numFaces, texCount);
    }

    switch (outcome.kind) {
        case WriteOutcome::Kind::Ok:
            for (const RepairedField& field : outcome.repaired) {
                MGlobal::displayWarning(repairedFieldMessage(fileName, field));
            }
            return MStatus::kSuccess;
        case WriteOutcome::Kind::OutOfMemory:
            return fail(outOfMemoryMessage(mesh.name()));
        default:
            return fail(couldNotWriteMessage(fileName, outcome));
    }
    return MStatus::kFailure;
}
