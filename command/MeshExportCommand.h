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
extern const char* const kDefaultFileName;   // "C:\Output.mrf"

class MeshExportCommand : public MPxCommand {
  public:
    ~MeshExportCommand() override;
    // Reads -filename (default kDefaultFileName, also for an empty name) and -filetype (default
    // 1; 2 or more becomes 1) and returns what exportMesh returns.
    MStatus doIt(const MArgList& args) override;
    static void* creator();
    static MSyntax newSyntax();
};

// Exports the last mesh of a depth-first walk of the DAG to fileName, as XML (fileType 0) or
// binary (1). Fails, with one error shown on the host's display and no file written or changed,
// when the scene has no mesh, memory runs out, or the file cannot be written. Shows one warning,
// changing neither the file nor the status, when the walk meets more than one mesh (each
// instance counts) and one when polygons have more than three corners.
MStatus exportMesh(const MString& fileName, std::uint32_t fileType);
