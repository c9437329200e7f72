#pragma once
// Script commands: their syntax, their argument lists, and the base class of a command.
#include <cstddef>
#include <string>
#include <vector>

#include "host/HostExport.h"
#include "host/MStatus.h"
#include "host/MString.h"

// Flags a command accepts. Each flag has a short and a long name (both with the leading "-")
// and up to six arguments of the given types. A command may also take objects: the words that
// are neither flags nor flag arguments, in the order given.
class HOST_API MSyntax {
  public:
    enum MArgType {
        kInvalidArgType = 0,
        kNoArg,
        kBoolean,
        kLong,
        kDouble,
        kString,
        kUnsigned,
        kLastArgType
    };
    enum MObjectFormat {
        kInvalidObjectFormat = 0,
        kNone,
        kStringObjects,
        kSelectionList,
        kLastObjectFormat
    };
    MSyntax() = default;
    // Fails with kInvalidParameter when either name is already declared or is not "-" followed
    // by at least one character.
    MStatus addFlag(const char* shortName, const char* longName, MArgType a1 = kNoArg,
                    MArgType a2 = kNoArg, MArgType a3 = kNoArg, MArgType a4 = kNoArg,
                    MArgType a5 = kNoArg, MArgType a6 = kNoArg);

    // kNone (the default): no objects, any other word is an error. kStringObjects: the words as
    // given, at least minimumObjects and at most maximumObjects of them. kSelectionList fails
    // with kInvalidParameter: the stand-in has no selection.
    MStatus setObjectType(MObjectFormat objectFormat, unsigned int minimumObjects = 0);
    MStatus setObjectType(MObjectFormat objectFormat, unsigned int minimumObjects,
                          unsigned int maximumObjects);

    struct Flag {
        std::string shortName;
        std::string longName;
        std::vector<MArgType> arguments;
    };
    // Host side: the declared flags, in declaration order.
    const std::vector<Flag>& flags() const { return flags_; }
    // The flag with this short or long name, or null.
    const Flag* find(const std::string& name) const;
    MObjectFormat objectFormat() const { return objectFormat_; }
    unsigned int minimumObjects() const { return minimumObjects_; }
    unsigned int maximumObjects() const { return maximumObjects_; }

  private:
    std::vector<Flag> flags_;
    MObjectFormat objectFormat_ = kNone;
    unsigned int minimumObjects_ = 0;
    unsigned int maximumObjects_ = static_cast<unsigned int>(-1);
};

// The words of one command invocation after the command name, as the script parser split them
// (quotes removed from quoted strings).
class HOST_API MArgList {
  public:
    MArgList() = default;
    unsigned int length(MStatus* status = nullptr) const;
    MString asString(unsigned int index, MStatus* status = nullptr) const;
    int asInt(unsigned int index, MStatus* status = nullptr) const;
    double asDouble(unsigned int index, MStatus* status = nullptr) const;

    // Host side. A quoted word is always a string, never a flag.
    void addArg(const MString& word, bool quoted = false);
    bool isQuoted(unsigned int index) const;

  private:
    std::vector<MString> words_;
    std::vector<bool> quoted_;
};

// The argument list parsed against a syntax. Parsing fails (status kInvalidParameter, with the
// reason in the status's errorString) on an unknown flag, a missing argument, an argument of
// the wrong type or objects the syntax does not take; the database then holds no flags and no
// objects.
class HOST_API MArgDatabase {
  public:
    MArgDatabase(const MSyntax& syntax, const MArgList& args, MStatus* status = nullptr);
    // True when the flag was given by its short or its long name.
    bool isFlagSet(const char* flag, MStatus* status = nullptr) const;
    MStatus getFlagArgument(const char* flag, unsigned int index, MString& value) const;
    MStatus getFlagArgument(const char* flag, unsigned int index, unsigned int& value) const;
    MStatus getFlagArgument(const char* flag, unsigned int index, int& value) const;
    MStatus getFlagArgument(const char* flag, unsigned int index, double& value) const;
    MStatus getFlagArgument(const char* flag, unsigned int index, bool& value) const;
    // Replaces result with the objects given, in order. Fails, leaving result empty, when the
    // syntax does not take string objects.
    MStatus getObjects(MStringArray& result) const;

    // Host side: parses and reports why it failed.
    static MStatus check(const MSyntax& syntax, const MArgList& args);

  private:
    struct Given {
        std::size_t flag;  // index into syntax_.flags(): stays right when the database is copied
        std::vector<MString> values;
    };
    const Given* given(const char* flag) const;
    MSyntax syntax_;
    std::vector<Given> given_;
    std::vector<MString> objects_;
};

// Base of every script command. The host creates one object per invocation through the
// registered factory, sets its syntax, checks the arguments against it, calls doIt and destroys
// the object.
class HOST_API MPxCommand {
  public:
    MPxCommand() = default;
    virtual ~MPxCommand();
    virtual MStatus doIt(const MArgList& args);
    virtual MStatus undoIt();
    virtual MStatus redoIt();
    virtual bool isUndoable() const;
    virtual bool hasSyntax() const;
    // What the registered syntax factory built for this command.
    MSyntax syntax() const;

    // Host side.
    void setSyntaxForHost(const MSyntax& syntax) { syntax_ = syntax; }

  private:
    MSyntax syntax_;
};
