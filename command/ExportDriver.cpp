#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "command/ExportDriver.h"
#include "extract/ExportTables.h"
#include "extract/MeshSelection.h"
#include "extract/PolygonWelder.h"
#include "extract/TextureNames.h"
#include "host/MDagPath.h"
#include "host/MFnMesh.h"
#include "host/MGeometry.h"
#include "host/MGlobal.h"
#include "platform/MessageText.h"
#include "writers/BinaryWriter.h"
#include "writers/OutputFile.h"
#include "writers/WriteOutcome.h"
#include "writers/XmlWriter.h"

namespace {

// Every text the export shows the user is made here, but what a selection of objects chose
// (describeProblem).
MString noMeshMessage() {
    return "Tessary: the scene has no mesh to export";
}

MString onlyIntermediateMessage(const MDagPath& first) {
    return "Tessary: every mesh of the scene is an intermediate object, which -a leaves out; "
           "name one to export it (Tessary -f FILE " +
           std::string(first.partialPathName().asChar()) + ")";
}

MString outOfMemoryMessage(const MString& meshName) {
    return "Tessary: not enough memory to export " +
           messagetext::quoted(std::string(meshName.asChar()));
}

MString manyMeshesMessage(unsigned int meshes, const MDagPath& exported) {
    return "Tessary: the scene has " + std::to_string(meshes) +
           " meshes; only the last one the walk meets is exported: " +
           std::string(exported.fullPathName().asChar()) +
           "; choose with objects (Tessary -f FILE " +
           std::string(exported.partialPathName().asChar()) + ") or -a for all";
}

MString allWithObjectsMessage() {
    return "Tessary: -a exports every mesh and takes no objects";
}

MString selectionMessage(const Selection& selection) {
    return "Tessary: " + describeProblem(selection);
}

std::string counted(std::uint32_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

MString writtenMessage(const MString& fileName, bool xml, std::uint32_t vertices,
                       std::uint32_t faces, std::uint32_t textures) {
    return "Tessary: wrote " + messagetext::quoted(std::string(fileName.asChar())) + " (" +
           (xml ? "XML" : "binary") + ", " + counted(vertices, "vertex", "vertices") + ", " +
           counted(faces, "face", "faces") + ", " + counted(textures, "texture", "textures") + ")";
}

MString manyCornersMessage(std::uint32_t polygons, std::uint32_t of) {
    return "Tessary: " + std::to_string(polygons) + " of " + std::to_string(of) +
           " polygons have more than three corners; only their first three are exported";
}

MString couldNotWriteMessage(const MString& fileName, const WriteOutcome& outcome) {
    return "Tessary: could not write " + messagetext::quoted(std::string(fileName.asChar())) +
           ": " + whyNotWritten(outcome);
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
    return "Tessary: " + what + " in " + messagetext::quoted(std::string(fileName.asChar())) +
           " held characters XML cannot carry (not UTF-8, or control characters); they were "
           "written as U+FFFD";
}

// Host counts are ints; a negative one is taken as none.
unsigned int hostCount(int count) {
    // The test must precede the cast: -1 would otherwise become 4294967295 and be used as an array
    // size.
    return count > 0 ? static_cast<unsigned int>(count) : 0u;
}

// Every face field must stay below kNoVertex, and a welded table holds up to three vertices per
// polygon.
constexpr std::uint32_t kMaxFaces = kNoVertex / 3;

// Returns the failure status so that a caller can report and leave in one statement.
MStatus fail(const MString& message) {
    MGlobal::displayError(message);
    return MStatus::kFailure;
}

// What the paths of one export weld into, and what they have given so far.
struct Welding {
    Welding(ExportVertex* verts, ExportFace* faceTable, WeldIndex& weldIndex)
        : uniqueVerts(verts), faces(faceTable), index(weldIndex) {}
    ExportVertex* uniqueVerts;
    ExportFace* faces;  // the next path's run starts at faceStart
    WeldIndex& index;
    std::uint32_t faceStart = 0;
    std::uint32_t vertCounter = 0;
    std::uint32_t cutPolygons = 0;  // those losing corners beyond the third
    MStringArray texNames;
    std::uint32_t texCount = 0;
};

// Welds the polygons of one path, in its own world space and current UV set, into the tables
// after those of the paths before it, and appends the texture names of its own instance. room is
// the face count the tables were sized by: an iterator that yields more polygons, or an index
// beyond it, must not write past them.
void weldPath(const MDagPath& path, std::uint32_t room, Welding& welding) {
    MStatus status;
    MFnMesh mesh(path, &status);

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
    for (unsigned int t = 0; t < texNames.length(); ++t) {
        welding.texNames.append(texNames[t]);
    }
    welding.texCount += texCount;

    MItMeshPolygon faceIterator(path, MObject::kNullObj, &status);
    PolygonWelder welder(points, meshNormals, meshUs, meshVs, welding.uniqueVerts,
                         welding.vertCounter, welding.faces + welding.faceStart, welding.index);
    std::uint32_t visited = 0;
    while (!faceIterator.isDone() && visited < room) {
        const int polygon = faceIterator.index();
        if (polygon >= 0 && static_cast<std::uint32_t>(polygon) < room) {
            welder.add(faceIterator);
            welding.cutPolygons += faceIterator.polygonVertexCount() > 3 ? 1u : 0u;
        }
        ++visited;
        faceIterator.next();
    }
    welding.vertCounter = welder.finish();
    welding.faceStart += room;
}

}  // namespace

MStatus exportMesh(const MString& fileName, std::uint32_t fileType, const MStringArray& objects,
                   bool all) {
    if (all && objects.length() != 0) {
        return fail(allWithObjectsMessage());
    }
    const MeshChoice choice = chooseMeshPaths(objects, all);
    if (choice.selection.problem != Selection::Problem::None) {
        return fail(selectionMessage(choice.selection));
    }
    if (choice.onlyIntermediate) {
        return fail(onlyIntermediateMessage(choice.firstIntermediate));
    }
    if (choice.noMesh) {
        return fail(noMeshMessage());
    }
    const std::vector<MDagPath>& paths = choice.paths;
    if (objects.length() == 0 && !all && choice.meshesMet > 1) {
        MGlobal::displayWarning(manyMeshesMessage(choice.meshesMet, paths.back()));
    }

    // The file's name and path are those of the first path taken.
    MStatus status;
    const MFnMesh first(paths.front(), &status);

    // Each path's polygons take the next run of the face table.
    std::vector<std::uint32_t> pathFaces;
    std::uint32_t numFaces = 0;
    for (const MDagPath& path : paths) {
        MStatus s;
        const MItMeshPolygon faceIterator(path, MObject::kNullObj, &s);
        const std::uint32_t count = hostCount(faceIterator.count());
        if (count > kMaxFaces - numFaces) {
            return fail(outOfMemoryMessage(first.name()));
        }
        pathFaces.push_back(count);
        numFaces += count;
    }

    // Sizes in size_t: 3 x numFaces does not fit 32 bits for every count.
    const std::size_t vertCapacity = 3 * static_cast<std::size_t>(numFaces);
    // Zero-filled, like a value-initialised array, but paged in as the loop writes it.
    const TableMemory faceMemory(numFaces, sizeof(ExportFace));
    auto* const faces = static_cast<ExportFace*>(faceMemory.data());
    VertexRoom uniqueVerts(vertCapacity);
    if (!faces || !uniqueVerts.data()) {
        return fail(outOfMemoryMessage(first.name()));
    }

    MStringArray texNames;
    std::uint32_t texCount = 0;
    std::uint32_t vertCounter = 0;
    std::uint32_t cutPolygons = 0;
    {
        // Only the loop needs the index: it is gone before the writer stages its file. One index
        // over every path welds across them.
        WeldIndex weldIndex;
        if (!weldIndex.reserve(static_cast<std::uint32_t>(vertCapacity))) {
            return fail(outOfMemoryMessage(first.name()));
        }
        Welding welding(uniqueVerts.data(), faces, weldIndex);
        for (std::size_t k = 0; k < paths.size(); ++k) {
            weldPath(paths[k], pathFaces[k], welding);
        }
        texNames = welding.texNames;
        texCount = welding.texCount;
        vertCounter = welding.vertCounter;
        cutPolygons = welding.cutPolygons;
    }
    if (cutPolygons != 0) {
        MGlobal::displayWarning(manyCornersMessage(cutPolygons, numFaces));
    }

    const bool xml = fileType == static_cast<std::uint32_t>(MeshFileType::Xml);
    WriteOutcome outcome;
    if (xml) {
        outcome = writeXmlMesh(fileName, first, paths.front(), uniqueVerts.data(), vertCounter,
                               faces, numFaces, texNames, texCount);
    } else if (fileType == static_cast<std::uint32_t>(MeshFileType::Binary)) {
        outcome =
            writeBinaryMesh(fileName, uniqueVerts.data(), vertCounter, faces, numFaces, texCount);
    }

    switch (outcome.kind) {
        case WriteOutcome::Kind::Ok:
            for (const RepairedField& field : outcome.repaired) {
                MGlobal::displayWarning(repairedFieldMessage(fileName, field));
            }
            MGlobal::displayInfo(writtenMessage(fileName, xml, vertCounter, numFaces, texCount));
            return MStatus::kSuccess;
        case WriteOutcome::Kind::OutOfMemory:
            return fail(outOfMemoryMessage(first.name()));
        default:
            return fail(couldNotWriteMessage(fileName, outcome));
    }
    return MStatus::kFailure;
}
