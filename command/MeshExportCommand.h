#pragma once
// The Tessary script command: its flags, its syntax and the reading of its arguments.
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
