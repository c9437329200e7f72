/*
 * Turns script arguments into a file name and a file kind for exportMesh. The host gets the
 * command object from creator and the flag grammar from newSyntax. doIt parses against that
 * grammar, puts defaults in place of missing or unusable values, and returns the export's status
 * unchanged.
 */
#include "command/MeshExportCommand.h"

#include "extract/ExportTables.h"

const char* const kFileNameFlag = "-f";
const char* const kFileNameFlagLong = "-filename";
const char* const kFileTypeFlag = "-t";
const char* const kFileTypeFlagLong = "-filetype";
const char* const kHelpFlag = "-h";
const char* const kHelpFlagLong = "-help";
const char* const kDefaultFileName = "C:\\Output.mrf";

MeshExportCommand::~MeshExportCommand() = default;

void* MeshExportCommand::creator() {
    return new MeshExportCommand;
}

// The value types must match what doIt reads into: a string for the name, an unsigned integer for
// the kind.
MSyntax MeshExportCommand::newSyntax() {
    MSyntax syntax;
    syntax.addFlag(kFileNameFlag, kFileNameFlagLong, MSyntax::kString, MSyntax::kNoArg,
                   MSyntax::kNoArg, MSyntax::kNoArg, MSyntax::kNoArg, MSyntax::kNoArg);
    syntax.addFlag(kFileTypeFlag, kFileTypeFlagLong, MSyntax::kUnsigned, MSyntax::kNoArg,
                   MSyntax::kNoArg, MSyntax::kNoArg, MSyntax::kNoArg, MSyntax::kNoArg);
    syntax.addFlag(kHelpFlag, kHelpFlagLong, MSyntax::kNoArg, MSyntax::kNoArg, MSyntax::kNoArg,
                   MSyntax::kNoArg, MSyntax::kNoArg, MSyntax::kNoArg);
    return syntax;
}

MStatus MeshExportCommand::doIt(const MArgList& args) {
    MArgDatabase argData(syntax(), args);

    MString fileName;
    if (argData.isFlagSet(kFileNameFlag)) {
        argData.getFlagArgument(kFileNameFlag, 0, fileName);
    } else {
        fileName.set(kDefaultFileName);
    }
    // Separate from the branch above because a flag that is set can still carry an empty string.
    if (fileName == "") {
        fileName.set(kDefaultFileName);
    }

    // Also the kind when the argument cannot be read.
    unsigned int fileType = static_cast<unsigned int>(MeshFileType::Binary);
    if (argData.isFlagSet(kFileTypeFlag)) {
        argData.getFlagArgument(kFileTypeFlag, 0, fileType);
    }
    // Only 0 and 1 name a kind, so -t 7 exports as binary instead of failing.
    if (fileType >= 2) {
        fileType = static_cast<unsigned int>(MeshFileType::Binary);
    }

    return exportMesh(fileName, fileType);
}
