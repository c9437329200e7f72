// Argument values against a syntax, at the level of MSyntax, MArgList and MArgDatabase.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "host/MPxCommand.h"

namespace {

// Checks how command words become typed values, from declaring a syntax to reading flags, objects
// and plain arguments back. Most tests declare flags or an object type on an MSyntax, turn words
// into an MArgList, parse the two into an MArgDatabase and compare the status and the values read.
// The syntax has to be filled before the database is built, because the constructor does the
// parsing and reports its status. Refused input is checked as closely as accepted input. Each test
// builds its own syntax, so they can run in any order.
MArgList argList(const std::vector<std::string>& words) {
    MArgList args;
    for (const std::string& w : words) {
        args.addArg(w);
    }
    return args;
}

// One word offered to a flag of one declared type. A double holds each 32-bit signed or unsigned
// value exactly, so a single field serves the integer rows as well; booleans are stored as 1 and
// 0.
struct TypeCase {
    MSyntax::MArgType type;
    const char* word;
    bool accepted;
    double value;  // as read back in the declared type; unused when refused
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the same namespace
// as TypeCase. Without it a failing row would be shown as raw bytes.
void PrintTo(const TypeCase& c, std::ostream* os) {
    *os << c.type << " \"" << c.word << "\"";
}

class ArgumentTypes : public testing::TestWithParam<TypeCase> {};

// Sends the same word through the static check and through the constructor, which must agree on
// the status code, then reads an accepted word back through the getter for its type.
TEST_P(ArgumentTypes, CheckAcceptsExactlyTheWordsTheTypeReadsBack) {
    const TypeCase& c = GetParam();
    MSyntax syntax;
    ASSERT_TRUE(syntax.addFlag("-v", "-value", c.type));
    const MArgList args = argList({"-v", c.word});
    const MStatus checked = MArgDatabase::check(syntax, args);
    EXPECT_EQ(static_cast<bool>(checked), c.accepted) << checked.errorString();

    MStatus built;
    const MArgDatabase db(syntax, args, &built);
    EXPECT_EQ(built.statusCode(), checked.statusCode());
    // The flag name is valid in each row, so a refused value alone must be enough to leave the
    // flag unset.
    EXPECT_EQ(db.isFlagSet("-v"), c.accepted);
    if (!c.accepted) {
        return;
    }
    // Only the double case hands this variable to the getter itself. If that getter reported
    // success without writing, -12345 would remain, which no row expects.
    double read = -12345.0;
    MStatus got = MStatus::kFailure;
    switch (c.type) {
        // The type of the local variable selects the getFlagArgument overload, so each case needs
        // a local of the matching type before widening to double.
        case MSyntax::kUnsigned: {
            unsigned int u = 0;
            got = db.getFlagArgument("-v", 0, u);
            read = u;
            break;
        }
        case MSyntax::kLong: {
            int i = 0;
            got = db.getFlagArgument("-v", 0, i);
            read = i;
            break;
        }
        case MSyntax::kDouble:
            got = db.getFlagArgument("-v", 0, read);
            break;
        case MSyntax::kBoolean: {
            bool b = false;
            got = db.getFlagArgument("-v", 0, b);
            read = b ? 1.0 : 0.0;
            break;
        }
        // A row added with a type that has no case here fails instead of passing without being
        // read.
        default:
            FAIL();
    }
    EXPECT_TRUE(got);
    // Exact comparison is intended: "0.1" must give the same double as the literal 0.1.
    EXPECT_EQ(read, c.value);
}

// Integer rows sit on both sides of the limits: 4294967295 fits an unsigned int and 4294967296
// does not. A leading plus is accepted for kLong but refused for kUnsigned. "1e999" exceeds the
// range of double and is refused, not read as infinity.
INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentTypes,
    testing::Values(
        TypeCase{MSyntax::kUnsigned, "0", true, 0}, TypeCase{MSyntax::kUnsigned, "007", true, 7},
        TypeCase{MSyntax::kUnsigned, "4294967295", true, 4294967295.0},
        TypeCase{MSyntax::kUnsigned, "4294967296", false, 0},
        TypeCase{MSyntax::kUnsigned, "99999999999999999999", false, 0},
        TypeCase{MSyntax::kUnsigned, "-1", false, 0}, TypeCase{MSyntax::kUnsigned, "+1", false, 0},
        TypeCase{MSyntax::kUnsigned, "1.0", false, 0}, TypeCase{MSyntax::kUnsigned, "", false, 0},
        TypeCase{MSyntax::kUnsigned, " 1", false, 0}, TypeCase{MSyntax::kUnsigned, "abc", false, 0},
        TypeCase{MSyntax::kLong, "-2147483648", true, -2147483648.0},
        TypeCase{MSyntax::kLong, "2147483647", true, 2147483647.0},
        TypeCase{MSyntax::kLong, "+5", true, 5}, TypeCase{MSyntax::kLong, "2147483648", false, 0},
        TypeCase{MSyntax::kLong, "-2147483649", false, 0}, TypeCase{MSyntax::kLong, "-", false, 0},
        TypeCase{MSyntax::kLong, "1e3", false, 0}, TypeCase{MSyntax::kDouble, "-.5", true, -0.5},
        TypeCase{MSyntax::kDouble, "2.", true, 2.0}, TypeCase{MSyntax::kDouble, "1e5", true, 1e5},
        TypeCase{MSyntax::kDouble, "0.1", true, 0.1}, TypeCase{MSyntax::kDouble, "1e999", false, 0},
        TypeCase{MSyntax::kDouble, "0x10", false, 0}, TypeCase{MSyntax::kDouble, "inf", false, 0},
        TypeCase{MSyntax::kDouble, "nan", false, 0}, TypeCase{MSyntax::kDouble, "1.5.2", false, 0},
        TypeCase{MSyntax::kDouble, "1e", false, 0}, TypeCase{MSyntax::kDouble, ".", false, 0},
        TypeCase{MSyntax::kDouble, " 1", false, 0}, TypeCase{MSyntax::kBoolean, "true", true, 1},
        TypeCase{MSyntax::kBoolean, "on", true, 1}, TypeCase{MSyntax::kBoolean, "yes", true, 1},
        TypeCase{MSyntax::kBoolean, "1", true, 1}, TypeCase{MSyntax::kBoolean, "false", true, 0},
        TypeCase{MSyntax::kBoolean, "off", true, 0}, TypeCase{MSyntax::kBoolean, "no", true, 0},
        TypeCase{MSyntax::kBoolean, "0", true, 0}, TypeCase{MSyntax::kBoolean, "2", false, 0},
        TypeCase{MSyntax::kBoolean, "TRUE", false, 0}));

TEST(ArgDatabase, FlagsAreFoundByEitherNameAndReadBackOnlyAsWhatTheyHold) {
    MSyntax syntax;
    ASSERT_TRUE(syntax.addFlag("-f", "-filename", MSyntax::kString));
    ASSERT_TRUE(syntax.addFlag("-t", "-filetype", MSyntax::kUnsigned));
    ASSERT_TRUE(syntax.addFlag("-h", "-help"));
    MStatus status;
    // One flag is given by its long name and the other by its short name, so the queries below
    // have to match across both spellings.
    const MArgDatabase db(syntax, argList({"-filename", "out.mrf", "-t", "4294967295"}), &status);
    ASSERT_TRUE(status);
    EXPECT_TRUE(db.isFlagSet("-f"));
    EXPECT_TRUE(db.isFlagSet("-filename"));
    EXPECT_TRUE(db.isFlagSet("-filetype"));
    EXPECT_FALSE(db.isFlagSet("-h"));
    // A declared flag that was not given and an undeclared one both return false; only the status
    // tells them apart.
    EXPECT_FALSE(db.isFlagSet("-x", &status));
    EXPECT_EQ(status, MStatus::kInvalidParameter);

    MString name;
    EXPECT_TRUE(db.getFlagArgument("-f", 0, name));
    EXPECT_EQ(name, "out.mrf");
    // Out of range for int, and a text is no number: the value is left alone.
    int asInt = 42;
    EXPECT_FALSE(db.getFlagArgument("-t", 0, asInt));
    double asDouble = 42.0;
    EXPECT_FALSE(db.getFlagArgument("-f", 0, asDouble));
    unsigned int missing = 42;
    // Argument indexes start at 0. -t takes one argument, so index 1 is past its end, and -h takes
    // none, so even index 0 fails.
    EXPECT_FALSE(db.getFlagArgument("-t", 1, missing));
    EXPECT_FALSE(db.getFlagArgument("-h", 0, missing));
    EXPECT_EQ(asInt, 42);
    EXPECT_EQ(asDouble, 42.0);
    EXPECT_EQ(missing, 42u);
}

TEST(ArgDatabase, FailedParseHoldsNoFlags) {
    MSyntax syntax;
    ASSERT_TRUE(syntax.addFlag("-f", "-filename", MSyntax::kString));
    MStatus status;
    // "-f a" is well formed and comes before the bad word, yet it must not be kept: a parse holds
    // everything or nothing.
    const MArgDatabase db(syntax, argList({"-f", "a", "-x"}), &status);
    EXPECT_EQ(status, MStatus::kInvalidParameter);
    EXPECT_EQ(status.errorString(), "Invalid flag \"-x\".");
    EXPECT_FALSE(db.isFlagSet("-f"));
}

TEST(ArgDatabase, CopyOutlivesTheOriginal) {
    MSyntax syntax;
    ASSERT_TRUE(syntax.addFlag("-f", "-filename", MSyntax::kString));
    auto original = std::make_unique<MArgDatabase>(syntax, argList({"-filename", "kept"}));
    const MArgDatabase copy = *original;
    // Destroying the original first means a copy that still pointed into its storage would read
    // freed memory below.
    original.reset();
    MString value;
    EXPECT_TRUE(copy.isFlagSet("-f"));
    EXPECT_TRUE(copy.getFlagArgument("-filename", 0, value));
    EXPECT_EQ(value, "kept");
}

// Words that are neither flags nor flag arguments are objects, in order, wherever they stand;
// a quoted word is one even when it looks like a flag.
TEST(ArgDatabase, StringObjectsInOrderAndTheirCount) {
    struct Case {
        std::vector<std::string> words;
        unsigned int minimum;
        unsigned int maximum;
        std::vector<std::string> objects;
        const char* error;  // empty: parsed
    };
    // In the second row "x" is consumed by -f, while -h takes no argument, so "|d" after it counts
    // as an object. That leaves three objects.
    const Case cases[] = {
        {{}, 0, 9, {}, ""},
        {{"a", "-f", "x", "b|c", "-h", "|d"}, 0, 9, {"a", "b|c", "|d"}, ""},
        {{"-f", "x"}, 1, 9, {}, "Too few objects: at least 1 needed."},
        {{"a", "b", "c"}, 0, 2, {}, "Too many objects: at most 2 allowed."},
        {{"a", "-x"}, 0, 9, {}, "Invalid flag \"-x\"."},
    };
    for (const Case& c : cases) {
        MSyntax syntax;
        ASSERT_TRUE(syntax.addFlag("-f", "-filename", MSyntax::kString));
        ASSERT_TRUE(syntax.addFlag("-h", "-help"));
        ASSERT_TRUE(syntax.setObjectType(MSyntax::kStringObjects, c.minimum, c.maximum));
        MStatus status;
        const MArgDatabase db(syntax, argList(c.words), &status);
        EXPECT_EQ(status ? std::string() : std::string(status.errorString().asChar()), c.error);
        MStringArray objects;
        // Reading objects succeeds even after a failed parse, because the syntax declares an
        // object type; the list is then empty.
        EXPECT_TRUE(db.getObjects(objects));
        std::vector<std::string> got;
        for (unsigned int i = 0; i < objects.length(); ++i) {
            got.emplace_back(objects[i].asChar());
        }
        EXPECT_EQ(got, c.objects);
    }

    MArgList quoted;
    // The second argument marks the word as quoted. This syntax declares no flags, so "-f" can
    // only get through as an object.
    quoted.addArg("-f", true);
    MSyntax syntax;
    ASSERT_TRUE(syntax.setObjectType(MSyntax::kStringObjects));
    MStringArray objects;
    EXPECT_TRUE(MArgDatabase(syntax, quoted).getObjects(objects));
    ASSERT_EQ(objects.length(), 1u);
    EXPECT_EQ(objects[0], "-f");

    // Without an object type a word is an error, and there are no objects to read.
    MSyntax none;
    MStatus status;
    const MArgDatabase db(none, argList({"a"}), &status);
    EXPECT_EQ(status.errorString(), "Unexpected argument \"a\".");
    // The list still holds "-f" from the quoted case, so the zero length below shows that a failed
    // read also empties it.
    EXPECT_FALSE(db.getObjects(objects));
    EXPECT_EQ(objects.length(), 0u);
    EXPECT_EQ(none.setObjectType(MSyntax::kSelectionList), MStatus::kInvalidParameter);
    // A minimum of 2 above a maximum of 1 could never be met, so the bounds are refused when
    // declared.
    EXPECT_EQ(none.setObjectType(MSyntax::kStringObjects, 2, 1), MStatus::kInvalidParameter);
}

TEST(ArgList, ConvertsWordsByTheSameRulesAsFlagArguments) {
    const MArgList args = argList({"-12", "3.5", "x"});
    MStatus status;
    EXPECT_EQ(args.length(), 3u);
    EXPECT_EQ(args.asInt(0, &status), -12);
    EXPECT_TRUE(status);
    EXPECT_EQ(args.asDouble(1, &status), 3.5);
    EXPECT_TRUE(status);
    // "3.5" is not truncated to 3: the conversion fails and returns 0, so only the status
    // separates this from a real zero.
    EXPECT_EQ(args.asInt(1, &status), 0);
    EXPECT_FALSE(status);
    // Index 3 is one past the last of the three words.
    EXPECT_EQ(args.asString(3, &status), "");
    EXPECT_FALSE(status);
}

struct AddFlagCase {
    const char* shortName;
    const char* longName;
    MSyntax::MArgType a1;
    MSyntax::MArgType a2;
    bool accepted;
};

TEST(Syntax, AddFlagRefusesNamesNoWordCanSpellAndRepeatedNames) {
    const AddFlagCase cases[] = {
        {"-g", "-grow", MSyntax::kDouble, MSyntax::kDouble, true},
        {"-f", "-other", MSyntax::kNoArg, MSyntax::kNoArg, false},     // short name taken
        {"-o", "-filename", MSyntax::kNoArg, MSyntax::kNoArg, false},  // long name taken
        {"-o", "-f", MSyntax::kNoArg, MSyntax::kNoArg, false},  // long name taken as a short one
        {"o", "-other", MSyntax::kNoArg, MSyntax::kNoArg, false},
        {"-", "-other", MSyntax::kNoArg, MSyntax::kNoArg, false},
        {"-1", "-other", MSyntax::kNoArg, MSyntax::kNoArg, false},
        {"-o", "-ot her", MSyntax::kNoArg, MSyntax::kNoArg, false},
        {nullptr, "-other", MSyntax::kNoArg, MSyntax::kNoArg, false},
        {"-o", "-other", MSyntax::kNoArg, MSyntax::kString, false},  // gap before an argument
        {"-o", "-other", MSyntax::kLastArgType, MSyntax::kNoArg, false},
    };
    // A fresh syntax for each row keeps an accepted flag from colliding with the names in later
    // rows.
    for (const AddFlagCase& c : cases) {
        MSyntax syntax;
        ASSERT_TRUE(syntax.addFlag("-f", "-filename", MSyntax::kString));
        const MStatus status = syntax.addFlag(c.shortName, c.longName, c.a1, c.a2);
        // The null short name is replaced before streaming, since passing a null character pointer
        // to a stream is undefined.
        EXPECT_EQ(static_cast<bool>(status), c.accepted)
            << (c.shortName ? c.shortName : "(null)") << " " << c.longName;
        // The count proves that a refused call adds nothing: one flag from the setup, two only
        // after an accepted row.
        EXPECT_EQ(syntax.flags().size(), c.accepted ? 2u : 1u);
        if (!c.accepted) {
            EXPECT_EQ(status, MStatus::kInvalidParameter);
        }
    }
}

}  // namespace
