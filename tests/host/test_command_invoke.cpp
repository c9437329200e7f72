// Registered commands run from script lines: registration, argument checking before doIt, one
// command object per invocation, and the errors a failing invocation shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/MFnPlugin.h"
#include "host/MGlobal.h"
#include "host/MPxCommand.h"
#include "host/app/HostApp.h"
#include "support/TestSupport.h"

namespace {

using testsupport::MessageCapture;

// Drives the host through MGlobal::executeCommand with a command whose objects report to one
// shared record, because the host makes and destroys them out of a test's reach. The Commands
// fixture clears the record, registers the command under kOwner and afterwards removes it and
// compares the object counts. A MessageCapture has to start before the call whose messages it
// checks. The command table outlives a test, so tests that add names take them out again. The two
// owner numbers differ so that one plug-in can try for the other's command.
constexpr unsigned int kOwner = 900001;
constexpr unsigned int kOtherOwner = 900002;

struct ProbeRecord {
    int created = 0;
    int destroyed = 0;
    int ran = 0;
    std::string seen;  // what the last doIt read from its arguments
};
// Returns a reference to one function-local static, so the commands and the tests share it and
// assigning to the result resets it.
ProbeRecord& probe() {
    static ProbeRecord record;
    return record;
}

class ProbeCommand : public MPxCommand {
  public:
    ProbeCommand() { ++probe().created; }
    ~ProbeCommand() override { ++probe().destroyed; }
    // Nothing in these tests deletes the object, so a matching destroyed count shows that the host
    // did.
    static void* creator() { return new ProbeCommand; }
    // The types after the two names set how many arguments a flag takes: -p takes two, -f one and
    // -h none.
    static MSyntax newSyntax() {
        MSyntax s;
        s.addFlag("-f", "-filename", MSyntax::kString);
        s.addFlag("-t", "-filetype", MSyntax::kUnsigned);
        // The two types differ so that each position is checked by its own type: "-p 1 x" passes
        // the first and fails on the second.
        s.addFlag("-p", "-pair", MSyntax::kLong, MSyntax::kDouble);
        s.addFlag("-b", "-bool", MSyntax::kBoolean);
        s.addFlag("-h", "-help");
        s.addFlag("-q", "-quietFailure");
        s.addFlag("-l", "-loudFailure");
        s.addFlag("-e", "-exception");
        return s;
    }

    // Writes what it read in a fixed order, whatever the order on the line, so a test can compare
    // one string. For "-f out.mrf -t 0" it gives "#4 f=[out.mrf] t=0".
    MStatus doIt(const MArgList& args) override {
        ++probe().ran;
        // No status is taken here, because a line that does not fit the syntax is expected to be
        // refused before an object is made.
        const MArgDatabase db(syntax(), args);
        std::ostringstream out;
        // The length counts flags as well as their arguments.
        out << "#" << args.length();
        if (db.isFlagSet("-f")) {
            MString s;
            db.getFlagArgument("-f", 0, s);
            // The brackets make an empty string or one with spaces visible: -f "" reads "f=[]".
            out << " f=[" << s << "]";
        }
        if (db.isFlagSet("-t")) {
            unsigned int u = 0;
            db.getFlagArgument("-t", 0, u);
            out << " t=" << u;
        }
        if (db.isFlagSet("-p")) {
            int i = 0;
            double d = 0;
            db.getFlagArgument("-p", 0, i);
            db.getFlagArgument("-p", 1, d);
            out << " p=" << i << "," << d;
        }
        if (db.isFlagSet("-b")) {
            bool b = false;
            db.getFlagArgument("-b", 0, b);
            // The stream prints a bool as 0 or 1, so "off" shows as "b=0".
            out << " b=" << b;
        }
        if (db.isFlagSet("-h")) {
            out << " h";
        }
        // Stored before the failure flags are looked at, so a run that fails still leaves its
        // trace.
        probe().seen = out.str();
        // Fails without a message of its own, which leaves the host to show "Probe: Failure".
        if (db.isFlagSet("-q")) {
            return MStatus::kFailure;
        }
        if (db.isFlagSet("-l")) {
            // The command has shown its own error, so the host is expected to add no second one.
            MGlobal::displayError("probe says no");
            return MStatus::kFailure;
        }
        if (db.isFlagSet("-e")) {
            // Leaves doIt by an exception, which the host has to turn into a failed status and an
            // error while still destroying the object.
            throw std::runtime_error("probe threw");
        }
        return MStatus::kSuccess;
    }
};

// For tests where just the registration matters. It does not touch the probe record, so it leaves
// the object counts alone.
class BareCommand : public MPxCommand {
  public:
    static void* creator() { return new BareCommand; }
    MStatus doIt(const MArgList&) override { return MStatus::kSuccess; }
};

// The owner number is what ties separate calls together: the plug-in object and the function set
// are made anew here and are gone on return, yet deregisterAs with the same number can remove the
// command.
MStatus registerAs(unsigned int owner, const char* name, MCreatorFunction creator,
                   MCreateSyntaxFunction syntax = nullptr) {
    MObject plugin = MObject::makePlugin(owner);
    MFnPlugin fn(plugin, "Test", "1.0");
    return fn.registerCommand(name, creator, syntax);
}

MStatus deregisterAs(unsigned int owner, const char* name) {
    MObject plugin = MObject::makePlugin(owner);
    MFnPlugin fn(plugin);
    return fn.deregisterCommand(name);
}

bool isRegistered(const std::string& name) {
    const auto names = host::registeredCommands();
    return std::find(names.begin(), names.end(), name) != names.end();
}

class Commands : public testing::Test {
  protected:
    void SetUp() override {
        // Cleared before registration, so each test counts from zero.
        probe() = ProbeRecord{};
        ASSERT_TRUE(registerAs(kOwner, "Probe", ProbeCommand::creator, ProbeCommand::newSyntax));
    }
    void TearDown() override {
        deregisterAs(kOwner, "Probe");
        // Runs after every test of the fixture, so a leaked or twice destroyed object shows even
        // where the test itself does not look.
        EXPECT_EQ(probe().created, probe().destroyed);
    }
};

struct LineCase {
    const char* line;
    const char* error;  // empty when the command runs
    const char* seen;   // what doIt read, when it runs
};

// GoogleTest finds this by argument-dependent lookup and prints the script line for a failing case
// instead of the struct's raw bytes.
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.line;
}

class CommandLines : public Commands, public testing::WithParamInterface<LineCase> {};

TEST_P(CommandLines, ArgumentsReachDoItOnlyWhenTheyFitTheSyntax) {
    const LineCase& c = GetParam();
    MessageCapture log;
    const MStatus status = MGlobal::executeCommand(c.line);
    if (*c.error == '\0') {
        EXPECT_TRUE(status) << status.errorString();
        // Looks at messages of every kind, so a warning on a good line fails too.
        EXPECT_TRUE(log.messages().empty());
        EXPECT_EQ(probe().ran, 1);
        EXPECT_EQ(probe().seen, c.seen);
    } else {
        EXPECT_FALSE(status);
        EXPECT_EQ(log.errors(), std::vector<std::string>{c.error});
        // The check above sees errors alone; this one rules out an extra message of another kind.
        EXPECT_EQ(log.messages().size(), 1u);
        EXPECT_EQ(status.errorString(), c.error);
        // The arguments must be checked before the creator is called, not inside doIt.
        EXPECT_EQ(probe().created, 0) << "no command object for a refused invocation";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLines,
    testing::Values(
        LineCase{"Probe", "", "#0"}, LineCase{"Probe;", "", "#0"},
        LineCase{"  Probe -f out.mrf -t 0  ", "", "#4 f=[out.mrf] t=0"},
        LineCase{"Probe -filename out.mrf -filetype 7 -help", "", "#5 f=[out.mrf] t=7 h"},
        LineCase{"Probe -f \"a b;c\"", "", "#2 f=[a b;c]"},
        LineCase{"Probe -f \"q\\\"uo\\\\te\\tx\\ny\"", "", "#2 f=[q\"uo\\te\tx\ny]"},
        LineCase{"Probe -f \"C:\\Output.mrf\"", "", "#2 f=[C:\\Output.mrf]"},
        LineCase{"Probe -f \"\"", "", "#2 f=[]"},
        LineCase{"Probe -f \"-t\" -t 1", "", "#4 f=[-t] t=1"},
        LineCase{"Probe -f\"x\"", "", "#2 f=[x]"}, LineCase{"Probe -t \"5\"", "", "#2 t=5"},
        LineCase{"Probe -p -1 -.5", "", "#3 p=-1,-0.5"}, LineCase{"Probe -b off", "", "#2 b=0"},
        LineCase{"Probe -x", "Probe: Invalid flag \"-x\".", ""},
        LineCase{"Probe -F x", "Probe: Invalid flag \"-F\".", ""},
        LineCase{"Probe -f", "Probe: Flag \"-f\" needs an argument.", ""},
        LineCase{"Probe -f -t 1", "Probe: Flag \"-f\" needs an argument.", ""},
        LineCase{"Probe -p 3", "Probe: Flag \"-p\" needs 2 arguments.", ""},
        LineCase{"Probe -t abc",
                 "Probe: Invalid argument for flag \"-t\": \"abc\" is not an unsigned integer.",
                 ""},
        LineCase{"Probe -filetype -1",
                 "Probe: Invalid argument for flag \"-filetype\": \"-1\" is not an unsigned "
                 "integer.",
                 ""},
        LineCase{"Probe -p 1 x", "Probe: Invalid argument for flag \"-p\": \"x\" is not a number.",
                 ""},
        LineCase{"Probe -f a -filename b", "Probe: Flag \"-filename\" is given more than once.",
                 ""},
        LineCase{"Probe stray", "Probe: Unexpected argument \"stray\".", ""},
        LineCase{"Probe -h \"-f\" x", "Probe: Unexpected argument \"-f\".", ""},
        LineCase{"Probe -f \"abc", "Syntax error: unterminated string.", ""},
        LineCase{"\"Probe\" -h",
                 "Syntax error: a statement cannot start with the string "
                 "\"Probe\".",
                 ""},
        LineCase{"Prob -h", "Cannot find procedure \"Prob\".", ""}));

TEST_F(Commands, EveryInvocationGetsItsOwnObjectDestroyedAfterDoIt) {
    MessageCapture log;
    // The doubled semicolon holds an empty statement, which must neither run a command nor fail.
    EXPECT_TRUE(MGlobal::executeCommand("Probe -t 1; Probe -t 2;;Probe -t 3"));
    EXPECT_EQ(probe().created, 3);
    // Checked right after the line, so objects kept until deregistration would fail here.
    EXPECT_EQ(probe().destroyed, 3);
    EXPECT_EQ(probe().seen, "#2 t=3");
    EXPECT_TRUE(log.messages().empty());
}

struct FailureCase {
    const char* line;
    std::vector<std::string> errors;
};

TEST_F(Commands, FailingDoItStopsTheLineAndIsShownOnce) {
    const FailureCase cases[] = {
        {"Probe -q; Probe -t 9", {"Probe: Failure"}},
        {"Probe -l; Probe -t 9", {"probe says no"}},
        {"Probe -e; Probe -t 9", {"Probe: the command threw an exception: probe threw"}},
        {"Probe -t 8; Probe -x; Probe -t 9", {"Probe: Invalid flag \"-x\"."}},
    };
    for (const FailureCase& c : cases) {
        // The last text is cleared for each case, so one case that wrongly reaches t=9 does not
        // fail the next. The counts run on, which is fine because they are just compared with each
        // other.
        probe().seen.clear();
        MessageCapture log;
        const MStatus status = MGlobal::executeCommand(c.line);
        EXPECT_FALSE(status) << c.line;
        EXPECT_EQ(log.errors(), c.errors) << c.line;
        EXPECT_EQ(log.messages().size(), c.errors.size()) << c.line;
        // The t=9 statement is the marker behind the failing one. In the last case t=8 has run, so
        // the text is "#2 t=8".
        EXPECT_EQ(probe().seen.find("t=9"), std::string::npos) << c.line;
        EXPECT_EQ(probe().created, probe().destroyed) << c.line;
    }
}

TEST_F(Commands, CommandWithoutSyntaxFactoryTakesNoFlags) {
    ASSERT_TRUE(registerAs(kOwner, "Bare", BareCommand::creator));
    MessageCapture log;
    EXPECT_TRUE(MGlobal::executeCommand("Bare"));
    EXPECT_FALSE(MGlobal::executeCommand("Bare -h"));
    EXPECT_EQ(log.errors(), std::vector<std::string>{"Bare: Invalid flag \"-h\"."});
    // TearDown removes Probe alone, so this name has to go here or it would stay for later tests.
    EXPECT_TRUE(deregisterAs(kOwner, "Bare"));
}

struct RegistrationCase {
    unsigned int owner;
    const char* name;
    MCreatorFunction creator;
    const char* error;
};

TEST_F(Commands, RefusedRegistrationShowsWhyAndKeepsTheTable) {
    // Own and foreign owners get the same refusal for a taken name. "source" is refused although
    // it is made of plain letters.
    const RegistrationCase cases[] = {
        {kOwner, "Probe", BareCommand::creator,
         "Cannot register command \"Probe\": a command of that name is registered."},
        {kOtherOwner, "Probe", BareCommand::creator,
         "Cannot register command \"Probe\": a command of that name is registered."},
        {kOwner, "", BareCommand::creator, "Cannot register a command without a name."},
        {kOwner, "two words", BareCommand::creator,
         "Cannot register command \"two words\": not a valid command name."},
        {kOwner, "source", BareCommand::creator,
         "Cannot register command \"source\": not a valid command name."},
        {kOwner, "NoCreator", nullptr,
         "Cannot register command \"NoCreator\": no creator function."},
    };
    // Comparing the whole list catches a lost or moved entry as well as an added one.
    const auto before = host::registeredCommands();
    for (const RegistrationCase& c : cases) {
        MessageCapture log;
        const MStatus status = registerAs(c.owner, c.name, c.creator);
        EXPECT_EQ(status, MStatus::kFailure) << c.name;
        EXPECT_EQ(log.errors(), std::vector<std::string>{c.error});
        EXPECT_EQ(host::registeredCommands(), before);
    }
    // The first registration still serves the name.
    EXPECT_TRUE(MGlobal::executeCommand("Probe -h"));
    // BareCommand has no syntax and writes no record, so this text can come from ProbeCommand
    // alone.
    EXPECT_EQ(probe().seen, "#1 h");
}

TEST_F(Commands, DeregistrationIsOnlyForTheOwner) {
    MessageCapture log;
    EXPECT_EQ(deregisterAs(kOtherOwner, "Probe"), MStatus::kFailure);
    EXPECT_EQ(deregisterAs(kOwner, "NeverRegistered"), MStatus::kFailure);
    EXPECT_EQ(log.errors(),
              (std::vector<std::string>{
                  "Cannot deregister command \"Probe\": another plug-in registered it.",
                  "Cannot deregister command \"NeverRegistered\": no command of that name is "
                  "registered."}));
    EXPECT_TRUE(isRegistered("Probe"));

    EXPECT_TRUE(deregisterAs(kOwner, "Probe"));
    EXPECT_FALSE(isRegistered("Probe"));
    EXPECT_FALSE(MGlobal::executeCommand("Probe -h"));
    // The log still holds the two refusals from above, so just the newest error is compared.
    EXPECT_EQ(log.errors().back(), "Cannot find procedure \"Probe\".");
    // Puts the command back for TearDown to remove.
    ASSERT_TRUE(registerAs(kOwner, "Probe", ProbeCommand::creator, ProbeCommand::newSyntax));
}

TEST_F(Commands, RegisteredCommandsAreListedInRegistrationOrder) {
    ASSERT_TRUE(registerAs(kOwner, "OrderA", BareCommand::creator));
    ASSERT_TRUE(registerAs(kOtherOwner, "OrderB", BareCommand::creator));
    // Taking OrderA out and adding it again must move it behind OrderB. A list sorted by name, or
    // one that reused the free place, would give OrderA first.
    ASSERT_TRUE(deregisterAs(kOwner, "OrderA"));
    ASSERT_TRUE(registerAs(kOwner, "OrderA", BareCommand::creator));
    auto names = host::registeredCommands();
    // Probe is in the table too, so names that do not start with "Order" are dropped before
    // comparing.
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const std::string& n) { return n.rfind("Order", 0) != 0; }),
                names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"OrderB", "OrderA"}));
    EXPECT_TRUE(deregisterAs(kOwner, "OrderA"));
    EXPECT_TRUE(deregisterAs(kOtherOwner, "OrderB"));
}

TEST(PluginFunctionSet, RefusesAnObjectThatIsNotAPlugin) {
    MObject notAPlugin;
    MStatus status;
    // A constructor has no return value, so the refusal comes back through the last argument.
    MFnPlugin fn(notAPlugin, "Test", "1.0", "Any", &status);
    EXPECT_EQ(status, MStatus::kInvalidParameter);
    MessageCapture log;
    // The function set can still be called after the refusal, but it must register nothing and say
    // so once.
    EXPECT_EQ(fn.registerCommand("Orphan", BareCommand::creator), MStatus::kFailure);
    EXPECT_EQ(log.errors().size(), 1u);
    EXPECT_FALSE(isRegistered("Orphan"));
}

}  // namespace
