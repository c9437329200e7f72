// Script lines: source and the script path, procedures defined by sourced files, the checks a
// sourced file must pass, the history, and where messages go.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/MGlobal.h"
#include "host/app/HostApp.h"
#include "support/TestSupport.h"

namespace {

using testsupport::MessageCapture;
using testsupport::TempDir;

// Puts the given folders on the script path while it lives.
class ScriptPath {
  public:
    // The member initialiser saves the current path before the body replaces it, so the order of
    // these two steps is what makes the restore possible.
    explicit ScriptPath(std::vector<std::string> folders) : previous_(host::scriptPath()) {
        host::setScriptPath(std::move(folders));
    }
    // In the tests this object is declared after the TempDir objects it names, so it is destroyed
    // before them and the script path stops naming those folders first.
    ~ScriptPath() { host::setScriptPath(previous_); }

  private:
    std::vector<std::string> previous_;
};

TEST(Script, PluginLoadLineSourcesTheScriptAndCallsItsProcedure) {
    TempDir folder;
    // The quoted "}" must not close the procedure's body, and the CRLF line ends must be read as
    // plain white space; a brace count that looked inside strings would reject this file.
    folder.write("TessaryWin.mel",
                 "// the window\r\nglobal proc TessaryWin()\r\n{\r\n    print(\"}\");\r\n}\r\n");
    ScriptPath path({folder.path()});
    MessageCapture log;
    // No space follows the semicolons. The second statement names a procedure that exists only
    // once the first has run, so the statements must be carried out one after the other.
    EXPECT_TRUE(MGlobal::executeCommand("source \"TessaryWin.mel\";TessaryWin;", false, false));
    EXPECT_TRUE(log.messages().empty());
    EXPECT_TRUE(host::isProcedureDefined("TessaryWin"));
}

TEST(Script, MissingSourceFileIsNamedAndStopsTheLine) {
    TempDir folder;
    // This file does exist on the script path, so NeverSourced can stay undefined only because the
    // line stopped at the first failing statement.
    folder.write("later.mel", "global proc NeverSourced() {}\n");
    ScriptPath path({folder.path()});
    MessageCapture log;
    const MStatus status =
        MGlobal::executeCommand("source \"TessaryWinMissing.mel\"; source later.mel");
    EXPECT_FALSE(status);
    // The same text is expected twice: once as the only error shown, and once in the returned
    // status.
    const std::string expected = "Cannot find file \"TessaryWinMissing.mel\" for source statement.";
    EXPECT_EQ(log.errors(), std::vector<std::string>{expected});
    EXPECT_EQ(status.errorString(), expected);
    EXPECT_FALSE(host::isProcedureDefined("NeverSourced"));
}

TEST(Script, RelativeNamesSearchTheScriptPathInOrderAbsoluteNamesDoNot) {
    TempDir first;
    TempDir second;
    // Both folders hold shared.mel with different procedures, so the procedure that gets defined
    // tells which file was read.
    first.write("shared.mel", "global proc FromFirst() {}\n");
    second.write("shared.mel", "global proc FromSecond() {}\n");
    second.write("only.mel", "global proc OnlyInSecond() {}\n");
    // This folder is deliberately left off the script path: abs.mel can be reached by its full
    // path, while its bare name must fail.
    TempDir outside;
    const std::string absolute = outside.write("abs.mel", "global proc Absolute() {}\n");
    ScriptPath path({first.path(), second.path()});
    MessageCapture log;
    // shared.mel is taken from the first folder and the search ends there; only.mel is not in the
    // first folder, so the search goes on to the second. The file name works with and without
    // quotes.
    EXPECT_TRUE(MGlobal::executeCommand("source shared.mel; source \"only.mel\""));
    EXPECT_TRUE(MGlobal::executeCommand("source \"" + absolute + "\""));
    EXPECT_TRUE(log.messages().empty());
    EXPECT_TRUE(host::isProcedureDefined("FromFirst"));
    EXPECT_FALSE(host::isProcedureDefined("FromSecond"));
    EXPECT_TRUE(host::isProcedureDefined("OnlyInSecond"));
    EXPECT_TRUE(host::isProcedureDefined("Absolute"));
    // A bare file name is not looked for in the current folder.
    EXPECT_FALSE(MGlobal::executeCommand("source abs.mel"));
}

TEST(Script, OnlyGlobalProcedureDeclarationsDefineCallableProcedures) {
    TempDir folder;
    // The first three declarations vary the return type, the spacing and a line break inside the
    // declaration. The next four look like definitions but are local, commented out or quoted. The
    // last one follows them all, so it also shows that the scan found its way out of the comments
    // and the string.
    const std::string script =
        "global proc PlainProc() { int $a[] = {1, 2}; }\n"
        "global proc string TypedProc(string $s) { return $s; }\n"
        "global  proc string[]\n  ArrayProc () { return {}; }\n"
        "proc LocalProc() {}\n"
        "// global proc CommentedProc() {}\n"
        "/* global proc BlockProc() {\n } */\n"
        "print(\"global proc QuotedProc() {\");\n"
        "global proc Later() { PlainProc(); }\n";
    folder.write("procs.mel", script);
    ScriptPath path({folder.path()});
    MessageCapture log;
    ASSERT_TRUE(MGlobal::executeCommand("source procs.mel"));
    for (const char* name : {"PlainProc", "TypedProc", "ArrayProc", "Later"}) {
        EXPECT_TRUE(host::isProcedureDefined(name)) << name;
    }
    for (const char* name : {"LocalProc", "CommentedProc", "BlockProc", "QuotedProc"}) {
        EXPECT_FALSE(host::isProcedureDefined(name)) << name;
    }
    // A call may be a bare name, have parentheses, or have a space before them. TypedProc is
    // called without the argument it declares, and that is accepted too.
    EXPECT_TRUE(MGlobal::executeCommand("PlainProc; TypedProc(); ArrayProc ();Later"));
    EXPECT_TRUE(log.messages().empty());

    const char* undefined[] = {"LocalProc", "LocalProc()", "NoSuchProc ()"};
    for (const char* line : undefined) {
        // A new capture for each line makes the count of one belong to that line alone.
        MessageCapture failed;
        EXPECT_EQ(MGlobal::executeCommand(line), MStatus::kNotFound) << line;
        ASSERT_EQ(failed.errors().size(), 1u) << line;
        // rfind with position 0 can match only at the start, so this tests a prefix and leaves the
        // rest of the message open.
        EXPECT_EQ(failed.errors()[0].rfind("Cannot find procedure \"", 0), 0u) << line;
    }
}

struct BrokenScript {
    const char* content;
    int line;
    const char* what;
};

TEST(Script, BrokenFileIsReportedWithItsLineAndDefinesNothing) {
    const BrokenScript cases[] = {
        {"global proc BrokenA() {\n}\n}\n", 3, "unmatched \"}\"."},
        {"global proc BrokenB() {\n  if (1) {\n}\n", 1, "\"{\" is never closed."},
        {"global proc BrokenC() {\n  f( }\n", 2, "unmatched \"}\"."},
        {"global proc BrokenD() {}\nprint(\"open\n);\n", 2, "unterminated string."},
        {"global proc BrokenE() {}\n/* never\nclosed\n", 2, "unterminated comment."},
        {"global proc BrokenF() {}\n\nglobal proc (){}\n", 3, "malformed procedure declaration."},
        {"global proc BrokenG() {}\nglobal proc 9lives() {}\n", 2,
         "malformed procedure declaration."},
    };
    TempDir folder;
    ScriptPath path({folder.path()});
    // The letter advances with the cases and makes up both the file name and the procedure looked
    // for, so the third case must declare BrokenC. A new case goes at the end with the next
    // letter.
    char name = 'A';
    for (const BrokenScript& c : cases) {
        const std::string file = std::string("broken") + name + ".mel";
        const std::string shown = folder.write(file, c.content);
        MessageCapture log;
        const MStatus status = MGlobal::executeCommand("source " + file);
        EXPECT_EQ(status, MStatus::kInvalidParameter) << file;
        // The whole list is compared, so a second error following from the first would fail the
        // test as well.
        EXPECT_EQ(log.errors(), std::vector<std::string>{"Syntax error in \"" + shown + "\" line " +
                                                         std::to_string(c.line) + ": " + c.what});
        EXPECT_FALSE(host::isProcedureDefined(std::string("Broken") + name)) << file;
        ++name;
    }
}

TEST(Script, LineWithASyntaxErrorRunsNothing) {
    TempDir folder;
    folder.write("first.mel", "global proc NotBeforeTheError() {}\n");
    ScriptPath path({folder.path()});
    MessageCapture log;
    // The first statement is sound and its file exists. It still must not run, because the open
    // string in the second statement is found before any statement is carried out.
    EXPECT_EQ(MGlobal::executeCommand("source first.mel; NotBeforeTheError \"unclosed"),
              MStatus::kInvalidParameter);
    EXPECT_EQ(log.errors(), std::vector<std::string>{"Syntax error: unterminated string."});
    EXPECT_FALSE(host::isProcedureDefined("NotBeforeTheError"));
}

TEST(Script, EmptyStatementsDoNothing) {
    MessageCapture log;
    EXPECT_TRUE(MGlobal::executeCommand(""));
    EXPECT_TRUE(MGlobal::executeCommand(" ; ;\t\n;"));
    EXPECT_TRUE(log.messages().empty());
}

TEST(Script, EveryLineIsRecordedInTheHistoryFailingOnesToo) {
    MessageCapture log;
    // Lines run earlier in the same process would otherwise stand before the three expected here.
    host::clearScriptHistory();
    MGlobal::executeCommand("source \"nowhere.mel\"");
    MGlobal::executeCommand("");
    MGlobal::executeCommand("  NoSuchProcForHistory ; ");
    // The text is kept exactly as given, with its outer spaces and the trailing semicolon, and the
    // empty line has an entry too.
    EXPECT_EQ(host::scriptHistory(), (std::vector<std::string>{"source \"nowhere.mel\"", "",
                                                               "  NoSuchProcForHistory ; "}));
    host::clearScriptHistory();
    EXPECT_TRUE(host::scriptHistory().empty());
}

TEST(Messages, DefaultDisplayPrefixesEachKindOnItsStream) {
    // An empty sink selects the default display on the standard streams, which the two captures
    // then collect.
    const host::MessageSink previous = host::setMessageSink({});
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    MGlobal::displayError("bad thing");
    MGlobal::displayWarning("odd thing");
    MGlobal::displayInfo("plain thing");
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    // Put back before the checks, so that whatever is shown from here on goes where it went before
    // the test.
    host::setMessageSink(previous);
    EXPECT_EQ(err, "// Error: bad thing\n// Warning: odd thing\n");
    EXPECT_EQ(out, "// plain thing\n");
}

TEST(Messages, SetMessageSinkHandsBackThePreviousOne) {
    std::vector<std::string> outer;
    // The lambda refers to the local vector, so the original sink has to be back in place before
    // this test returns.
    const host::MessageSink original = host::setMessageSink(
        [&outer](host::MessageKind, const std::string& t) { outer.push_back(t); });
    {
        // The capture replaces the outer sink for this block only; when it is destroyed, the outer
        // sink receives messages again, and it must not have seen the warning.
        MessageCapture inner;
        MGlobal::displayWarning("to the inner sink");
        EXPECT_EQ(inner.messages().size(), 1u);
        EXPECT_EQ(inner.messages()[0].first, host::MessageKind::Warning);
    }
    MGlobal::displayInfo("to the outer sink");
    host::setMessageSink(original);
    EXPECT_EQ(outer, std::vector<std::string>{"to the outer sink"});
}

}  // namespace
