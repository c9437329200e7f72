#pragma once
// Services of the host as a whole: running script and showing messages.
#include "host/HostExport.h"
#include "host/MStatus.h"
#include "host/MString.h"

class HOST_API MGlobal {
  public:
    // Runs one line of host script: statements separated by ";" (outside quotes). A statement is
    //   source "file"            read a script from the script path (or an absolute path)
    //   Name  or  Name()         call a global procedure that a sourced script defined
    //   Command -flag arg ...    run a registered command; strings may be double-quoted
    // The line stops at the first statement that fails; that failure is shown on the error
    // display and returned. The stand-in has no user interface, so a procedure call only checks
    // that the procedure is defined.
    static MStatus executeCommand(const MString& command, bool displayEnabled = false,
                                  bool undoEnabled = false);
    static void displayError(const MString& message);
    static void displayWarning(const MString& message);
    static void displayInfo(const MString& message);
};
