/*
 * Turns one script command line into a call of exportMesh. newSyntax declares the flags and
 * objects that doIt later parses through syntax(), so a flag must be known to both. doIt answers a
 * help request first, then settles file name and kind, falling back to defaults, and passes the
 * objects on unexamined. The status of exportMesh is returned unchanged.
 */
#include "command/MeshExportCommand.h"

#include <string>

#include "extract/ExportTables.h"
#include "host/MGlobal.h"
#include "platform/MessageText.h"

// The extern declarations in the header give these constants external linkage; without them, const
// at namespace scope would keep each one local to this source file.
const char* const kFileNameFlag = "-f";
const char* const kFileNameFlagLong = "-filename";
const char* const kFileTypeFlag = "-t";
const char* const kFileTypeFlagLong = "-filetype";
const char* const kHelpFlag = "-h";
const char* const kHelpFlagLong = "-help";
const char* const kAllFlag = "-a";
const char* const kAllFlagLong = "-all";
const char* const kDefaultFileName = "C:\\Output.mrf";

namespace {

void showHelp() {
    const char* const lines[] = {
        "Tessary [-f FILE] [-t KIND] [-a] [-h] [OBJECT ...]",
        "  -f, -filename FILE   the file to write (default C:\\Output.mrf)",
        "  -t, -filetype KIND   0 an XML document, 1 a binary file (the default)",
        "  -a, -all             every mesh of the scene, combined into one",
        "  -h, -help            show this help and write nothing",
        "  OBJECT               a mesh, or a node above meshes: a name, a partial path or a",
        "                       full path; several are combined into one mesh",
        "Without objects or -a the last mesh the walk meets is written.",
        "Example: Tessary -t 0 -f ship.xml hull|hullShape",
    };
    for (const char* line : lines) {
        MGlobal::displayInfo(line);
    }
}

}  // namespace

MeshExportCommand::~MeshExportCommand() = default;

void* MeshExportCommand::creator() {
    return new MeshExportCommand;
}

MSyntax MeshExportCommand::newSyntax() {
    MSyntax syntax;
    syntax.addFlag(kFileNameFlag, kFileNameFlagLong, MSyntax::kString, MSyntax::kNoArg,
                   MSyntax::kNoArg, MSyntax::kNoArg, MSyntax::kNoArg, MSyntax::kNoArg);
    syntax.addFlag(kFileTypeFlag, kFileTypeFlagLong, MSyntax::kUnsigned, MSyntax::kNoArg,
                   MSyntax::kNoArg, MSyntax::kNoArg, MSyntax::kNoArg, MSyntax::kNoArg);
    syntax.addFlag(kHelpFlag, kHelpFlagLong, MSyntax::kNoArg, MSyntax::kNoArg, MSyntax::kNoArg,
                   MSyntax::kNoArg, MSyntax::kNoArg, MSyntax::kNoArg);
    syntax.addFlag(kAllFlag, kAllFlagLong, MSyntax::kNoArg, MSyntax::kNoArg, MSyntax::kNoArg,
                   MSyntax::kNoArg, MSyntax::kNoArg, MSyntax::kNoArg);
    // Objects arrive as plain strings, and a minimum of 0 lets the command run with none, which
    // exportMesh handles as a case of its own.
    syntax.setObjectType(MSyntax::kStringObjects, 0);
    return syntax;
}

MStatus MeshExportCommand::doIt(const MArgList& args) {
    MArgDatabase argData(syntax(), args);
    // Asking for help must never write, or replace, a file.
    if (argData.isFlagSet(kHelpFlag)) {
        showHelp();
        return MStatus::kSuccess;
    }

    MString fileName;
    if (argData.isFlagSet(kFileNameFlag)) {
        argData.getFlagArgument(kFileNameFlag, 0, fileName);
    }
    // Recorded before fileName is overwritten, because the warning after the export depends on it.
    const bool defaultName = fileName == "";
    if (defaultName) {
        fileName.set(kDefaultFileName);
    }

    // Also the kind when the argument cannot be read.
    unsigned int fileType = static_cast<unsigned int>(MeshFileType::Binary);
    if (argData.isFlagSet(kFileTypeFlag)) {
        argData.getFlagArgument(kFileTypeFlag, 0, fileType);
    }
    // exportMesh calls a writer only for 0 and 1, so other numbers must not get through: -t 0
    // stays XML, while -t 7 becomes 1, binary.
    if (fileType >= 2) {
        fileType = static_cast<unsigned int>(MeshFileType::Binary);
    }

    MStringArray objects;
    argData.getObjects(objects);
    // Objects given together with -a are not caught here; exportMesh refuses the pair before it
    // looks at the scene.
    const MStatus status = exportMesh(fileName, fileType, objects, argData.isFlagSet(kAllFlag));
    // A failed export skips this warning, which states that the mesh was written.
    if (status == MStatus::kSuccess && defaultName) {
        MGlobal::displayWarning("Tessary: no file name given; the mesh was written to " +
                                messagetext::quoted(fileName.asChar()));
    }
    return status;
}
