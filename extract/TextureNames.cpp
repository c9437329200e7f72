#include "extract/TextureNames.h"

#include "host/MObject.h"
#include "host/MPlug.h"

void collectTextureNames(MFnMesh& mesh, MStringArray& texNames, std::uint32_t& texCount) {
    MStatus status;
    MObjectArray meshSets;
    MObjectArray meshComps;
    // The sets of the instance being exported: another instance may be shaded differently.
    const unsigned int instance = mesh.dagPath().instanceNumber();
    mesh.getConnectedSetsAndMembers(instance, meshSets, meshComps, true);

    // Where there are several sets the last is never visited.
    unsigned int n = meshSets.length();
    if (n > 1) {
        n = n - 1;
    }

    texNames.clear();
    texCount = 0;

    for (unsigned int i = 0; i < n; ++i) {
        MObject set = meshSets[i];
        // The component list may be shorter when the set query failed half-way.
        MObject comp = i < meshComps.length() ? meshComps[i] : MObject::kNullObj;

        {
            // Only whether the iterator can be built over the member component matters.
            MItMeshPolygon meshSetIterator(mesh.dagPath(), comp, &status);
            if (!status) {
                continue;
            }
        }

        MFnDependencyNode fnNode(set);
        MPlugArray connectedPlugs;
        MPlug shaderPlug = fnNode.findPlug("surfaceShader", &status);
        if (!status) {
            continue;
        }
        if (shaderPlug.isNull()) {
            continue;
        }

        shaderPlug.connectedTo(connectedPlugs, true, false, &status);
        if (!status) {
            continue;
        }
        if (connectedPlugs.length() != 1) {
            continue;
        }

        MPlug colorPlug = MFnDependencyNode(connectedPlugs[0].node()).findPlug("color", &status);
        if (!status) {
            continue;
        }

        MItDependencyGraph itDG(colorPlug, MFn::kFileTexture, MItDependencyGraph::kUpstream,
                                MItDependencyGraph::kBreadthFirst, MItDependencyGraph::kNodeLevel,
                                &status);
        if (!status) {
            continue;
        }
        // A utility node between the file texture and the shader must not end the search.
        itDG.disablePruningOnFilter();
        if (itDG.isDone()) {
            continue;
        }

        MObject textureNode = itDG.thisNode();
        MPlug filePlug = MFnDependencyNode(textureNode).findPlug("fileTextureName");
        MString textureName("");
        if (filePlug.getValue(textureName, MDGContext::fsNormal) && textureName != "") {
            texNames.append(textureName);
            ++texCount;
        }
    }
}
