#pragma once
// The Tessary script command and the export driver it runs.
#include <cstdint>

#include "host/MPxCommand.h"
#include "host/MStatus.h"
#include "host/MString.h"

// Flag names, shared by the syntax and the argument reading.
extern const char* const kFileNameFlag;      // "-f"
extern const char* const kFileNameFlagLong;  // "-filename"
extern const char* const kFileTypeFlag;      // "-t"
extern const char* const kFileTypeFlagLong;  // "-filetype"
extern const char* const kHelpFlag;          // "-h"
extern const char* const kHelpFlagLong;      // "-help"
extern const char* const kAllFlag;           // "-a"
extern const char* const kAllFlagLong;       // "-all"
extern const char* const kDefaultFileName;   // "C:\Output.mrf"

class MeshExportCommand : public MPxCommand {
  public:
    ~MeshExportCommand() override;
    // With -help shows the flags on the info display and writes nothing. Otherwise reads
    // -filename (default kDefaultFileName, also for an empty name, with a warning naming it once
    // written), -filetype (default 1; 2 or more becomes 1), -all and the objects, and returns
    // what exportMesh returns.
    MStatus doIt(const MArgList& args) override;
    static void* creator();
    static MSyntax newSyntax();
};

// Exports mesh paths of the open scene to fileName, as XML (fileType 0) or binary (1): those the
// objects stand for (see selectMeshPaths), every one but intermediate objects with all, or else
// the last mesh of a depth-first walk of the DAG. One path is written as it is; several are
// combined into one mesh: their polygons in order, each in its own world space, welded across
// all, their texture names one path after another, the name and path of the first.
// Fails, with one error shown on the host's display and no file written or changed, when all is
// given with objects, an object chooses nothing, the scene has no mesh, memory runs out, or the
// file cannot be written. Shows one warning, changing neither the file nor the status, when no
// objects and no all are given and the walk meets more than one mesh (each instance counts),
// and one when polygons have more than three corners. A file written is reported on one info
// line: its name, kind, vertices, faces and textures.
MStatus exportMesh(const MString& fileName, std::uint32_t fileType,
                   const MStringArray& objects = MStringArray(), bool all = false);
