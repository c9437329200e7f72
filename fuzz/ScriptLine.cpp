// Script lines through the host's interpreter, with one registered command whose flags take
// every argument type. Beyond the sanitizers it checks what a plug-in relies on: arguments that
// pass the host's check can be read back by the command, and a line shows one error exactly when
// it fails.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/MFnPlugin.h"
#include "host/MGlobal.h"
#include "host/MObject.h"
#include "host/MPxCommand.h"
#include "host/app/HostApp.h"

namespace {

// Aborting, rather than returning, is what makes libFuzzer record the input as a crash.
[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "fuzz_script_line: %s\n", what);
    std::abort();
}

void require(bool ok, const char* what) {
    if (!ok) {
        fault(what);
    }
}

// One table serves twice: newSyntax declares the flags from it and doIt reads them back by it, so
// a flag added here is covered by both. At most six types fit, as newSyntax cuts or pads the list
// to six.
struct FlagSpec {
    const char* shortName;
    const char* longName;
    std::vector<MSyntax::MArgType> types;
};

// "-many" fills all six argument slots with mixed types and "-none" takes nothing. "-fail",
// "-error" and "-throw" choose how doIt ends.
const FlagSpec kFlags[] = {
    {"-s", "-string", {MSyntax::kString}},
    {"-u", "-unsigned", {MSyntax::kUnsigned}},
    {"-l", "-long", {MSyntax::kLong}},
    {"-d", "-double", {MSyntax::kDouble}},
    {"-b", "-boolean", {MSyntax::kBoolean}},
    {"-m",
     "-many",
     {MSyntax::kString, MSyntax::kUnsigned, MSyntax::kLong, MSyntax::kDouble, MSyntax::kBoolean,
      MSyntax::kString}},
    {"-n", "-none", {}},
    {"-f", "-fail", {}},
    {"-e", "-error", {}},
    {"-t", "-throw", {}},
};

// Raised by the constructor and lowered by the destructor of FuzzCommand. It must be back at zero
// after each line, including one whose command failed or threw.
int liveCommands = 0;

// Reads argument index of the flag as its declared type.
MStatus readAs(const MArgDatabase& db, const char* flag, unsigned int index,
               MSyntax::MArgType type) {
    // The type of the local variable picks the getFlagArgument overload. Only the status matters
    // here, so the value is dropped.
    switch (type) {
        case MSyntax::kUnsigned: {
            unsigned int value = 0;
            return db.getFlagArgument(flag, index, value);
        }
        case MSyntax::kLong: {
            int value = 0;
            return db.getFlagArgument(flag, index, value);
        }
        case MSyntax::kDouble: {
            double value = 0;
            return db.getFlagArgument(flag, index, value);
        }
        case MSyntax::kBoolean: {
            bool value = false;
            return db.getFlagArgument(flag, index, value);
        }
        default: {
            MString value;
            return db.getFlagArgument(flag, index, value);
        }
    }
}

class FuzzCommand : public MPxCommand {
  public:
    FuzzCommand() { ++liveCommands; }
    ~FuzzCommand() override { --liveCommands; }
    static void* creator() { return new FuzzCommand; }
    static MSyntax newSyntax() {
        MSyntax syntax;
        for (const FlagSpec& f : kFlags) {
            // A copy is padded, so the table keeps the true argument count that doIt needs. For
            // "-string" the six slots become kString and then five times kNoArg.
            std::vector<MSyntax::MArgType> t = f.types;
            t.resize(6, MSyntax::kNoArg);
            require(syntax.addFlag(f.shortName, f.longName, t[0], t[1], t[2], t[3], t[4], t[5]) ==
                        MStatus::kSuccess,
                    "a flag of the fuzz command was refused");
        }
        return syntax;
    }

    MStatus doIt(const MArgList& args) override {
        MStatus status;
        // The words are parsed again against the command's own syntax. The host must refuse a bad
        // line before doIt runs, so a failure at this point is a fault of the host and not of the
        // input.
        const MArgDatabase db(syntax(), args, &status);
        require(status == MStatus::kSuccess, "the host ran a command on arguments it refuses");
        const unsigned int n = args.length();
        for (unsigned int i = 0; i < n; ++i) {
            MStatus read;
            args.asString(i, &read);
            require(read == MStatus::kSuccess, "an argument word cannot be read");
            // A word need not be a number, so the results are ignored; the conversions only have
            // to survive whatever text they get.
            args.asInt(i);
            args.asDouble(i);
        }
        // Index n is the first one past the end. With no arguments n is 0, so this also covers
        // reading from an empty list.
        MStatus past;
        args.asString(n, &past);
        require(past != MStatus::kSuccess, "a word past the end was read");
        for (const FlagSpec& f : kFlags) {
            for (const char* name : {f.shortName, f.longName}) {
                const bool set = db.isFlagSet(name);
                const auto count = static_cast<unsigned int>(f.types.size());
                for (unsigned int i = 0; i < count; ++i) {
                    // The comparison works both ways: a set flag must give every declared
                    // argument, and an absent flag must give none. With "-many" set, indices 0 to
                    // 5 succeed.
                    const bool ok = readAs(db, name, i, f.types[i]) == MStatus::kSuccess;
                    require(ok == set, "a checked flag argument cannot be read back");
                }
                // Here count is the first undeclared index: 6 for "-many", and 0 for "-none",
                // where even the first read must fail whether or not the flag is set.
                require(readAs(db, name, count, MSyntax::kString) != MStatus::kSuccess,
                        "a flag argument past the declared ones was read");
            }
        }
        // The endings come after all the read-backs, so a failing line is checked as fully as a
        // good one. When several are set, throwing wins over the loud failure, and that over the
        // quiet one. The entry point has no try block, so the host must catch this exception and
        // turn it into a failed status.
        if (db.isFlagSet("-throw")) {
            throw std::runtime_error("asked to throw");
        }
        if (db.isFlagSet("-error")) {
            // The command shows the error itself and returns a bare failure code, so the host must
            // not add a second error.
            MGlobal::displayError("asked to fail loudly");
            return MStatus::kFailure;
        }
        if (db.isFlagSet("-fail")) {
            // Nothing is shown here, so the single error the entry point expects has to come from
            // the host.
            return MStatus(MStatus::kFailure, "asked to fail");
        }
        return MStatus::kSuccess;
    }
};

// A command registered without a syntax: it takes no flags at all.
class PlainCommand : public MPxCommand {
  public:
    static void* creator() { return new PlainCommand; }
    MStatus doIt(const MArgList& args) override {
        require(args.length() == 0, "a command without flags was given arguments");
        return MStatus::kSuccess;
    }
};

// Counted by the message sink that setUp installs, and set back to zero before each line.
unsigned long long errorsShown = 0;

void setUp() {
    host::setMessageSink([](host::MessageKind kind, const std::string&) {
        if (kind == host::MessageKind::Error) {
            ++errorsShown;
        }
    });
    // Nothing on the script path: a source statement finds no file to read.
    host::setScriptPath({});
    MObject plugin = MObject::makePlugin(1);
    MFnPlugin fn(plugin, "Fuzz", "1.0");
    require(fn.registerCommand("Fuzz", FuzzCommand::creator, FuzzCommand::newSyntax) ==
                MStatus::kSuccess,
            "cannot register the fuzz command");
    require(fn.registerCommand("FuzzPlain", PlainCommand::creator) == MStatus::kSuccess,
            "cannot register the plain command");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A static initializer runs once per process, so the commands are registered a single time
    // however many inputs follow.
    static const bool ready = (setUp(), true);
    (void)ready;
    const std::string line(reinterpret_cast<const char*>(data), size);
    // An absolute name in a source statement would read any file of the machine.
    if (line.find("source") != std::string::npos && line.find('/') != std::string::npos) {
        // Returning -1 keeps the input out of libFuzzer's corpus. The test is coarse: both pieces
        // may stand anywhere, so a harmless string argument "source/a" is turned away too.
        return -1;
    }
    errorsShown = 0;
    const MStatus status = MGlobal::executeCommand(line);
    host::clearScriptHistory();
    // This stands before the branch on the status, so a leaked command is caught on success and
    // failure alike.
    require(liveCommands == 0, "a command object outlived its line");
    if (status) {
        require(errorsShown == 0, "a line that succeeded showed an error");
    } else {
        require(errorsShown == 1, "a failed line did not show exactly one error");
        require(status.errorString().length() != 0, "a failed line without a reason");
    }
    return 0;
}
