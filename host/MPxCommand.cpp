// Command syntax, argument lists and their checking against a syntax.
//
// Host behaviour decided here:
// - An unquoted word is a flag when it is "-" followed by a letter; "-1" and "-.5" are numbers.
//   A quoted word is never a flag, and an unquoted flag word is never taken as a flag argument.
// - Argument words are checked by content, quoted or not: "5" in quotes is a fine unsigned.
// - A word that is neither a flag nor a flag argument is an object when the syntax takes string
//   objects, wherever it stands, and an error otherwise; a flag given twice (by either of its
//   names) is an error.
#include "host/MPxCommand.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>

#include "host/HostInternal.h"
#include "platform/MessageText.h"

namespace {

using host::report;

// Turns the words of one command invocation into checked flag values. MArgList holds the words and
// their quoted marks; parse walks them once against an MSyntax, tests each argument with the
// converters that later read it, and stops at the first error. MArgDatabase keeps the accepted
// arguments as text under the index of their flag, so getFlagArgument converts again on each read
// and can be asked for another type than the declared one. The database copies the syntax, so
// flags must be added before it is built. The check function runs the same parse but keeps only
// the status.
std::optional<unsigned int> parseUnsigned(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    unsigned long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<unsigned long long>(c - '0');
        // Testing after each digit keeps value no larger than UINT_MAX before the next
        // multiplication, so the accumulator cannot wrap however long the text is. With a 32-bit
        // unsigned int, "4294967295" passes and "4294967296" is refused at its last digit.
        if (value > UINT_MAX) {
            return std::nullopt;
        }
    }
    return static_cast<unsigned int>(value);
}

std::optional<int> parseLong(const std::string& text) {
    std::size_t start = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        start = 1;
    }
    // Refuses both the empty text (start 0, size 0) and a sign alone (start 1, size 1), which
    // would otherwise come out as 0.
    if (start == text.size()) {
        return std::nullopt;
    }
    // The digits are collected as a positive magnitude, and the negative side reaches one further:
    // with a 32-bit int, "-2147483648" is accepted and "2147483648" is not. INT_MIN is widened
    // before it is negated because its negation does not fit an int.
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    long long value = 0;
    for (std::size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
        if (value > limit) {
            return std::nullopt;
        }
    }
    return static_cast<int>(negative ? -value : value);
}

// Decimal notation only: strtod alone would also take hex, "inf", "nan" and leading blanks.
std::optional<double> parseDouble(const std::string& text) {
    bool digit = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c != '+' && c != '-' && c != '.' && c != 'e' && c != 'E') {
            return std::nullopt;
        }
    }
    // Needed for the empty text above all: strtod would consume nothing, end would equal the end
    // of the text, and the result would be 0.
    if (!digit) {
        return std::nullopt;
    }
    // strtod sets errno on a range error but does not clear it on success, so an older ERANGE must
    // be removed first.
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The whole text must be consumed, which refuses "1-2" and "1e" although their characters
    // passed the loop. ERANGE counts only with an infinite result: "1e999" is refused, while a
    // number too small to represent is kept as the tiny value or zero that strtod returns.
    if (end != text.c_str() + text.size() || (errno == ERANGE && std::isinf(value))) {
        return std::nullopt;
    }
    return value;
}

// Matches these lower-case words exactly. Other text such as "True" or "2" gives nullopt, which
// callers must keep apart from a valid false.
std::optional<bool> parseBoolean(const std::string& text) {
    if (text == "true" || text == "on" || text == "yes" || text == "1") {
        return true;
    }
    if (text == "false" || text == "off" || text == "no" || text == "0") {
        return false;
    }
    return std::nullopt;
}

// Uses the same converters as getFlagArgument, so an argument accepted here also converts when it
// is read back as its declared type. The default case refuses the enum's marker values, which
// addFlag does not let into a flag's argument list.
bool fits(MSyntax::MArgType type, const std::string& word) {
    switch (type) {
        case MSyntax::kUnsigned:
            return parseUnsigned(word).has_value();
        case MSyntax::kLong:
            return parseLong(word).has_value();
        case MSyntax::kDouble:
            return parseDouble(word).has_value();
        case MSyntax::kBoolean:
            return parseBoolean(word).has_value();
        case MSyntax::kString:
            return true;
        default:
            return false;
    }
}

// Completes the "is not ..." sentence in describe. kString needs no wording of its own because
// fits accepts any word for it.
const char* typeDescription(MSyntax::MArgType type) {
    switch (type) {
        case MSyntax::kUnsigned:
            return "an unsigned integer";
        case MSyntax::kLong:
            return "an integer";
        case MSyntax::kDouble:
            return "a number";
        case MSyntax::kBoolean:
            return "a boolean";
        default:
            return "a valid argument";
    }
}

// The cast matters because isalpha is undefined for negative char values, which the bytes of UTF-8
// text can be.
bool looksLikeFlag(const std::string& word) {
    return word.size() >= 2 && word[0] == '-' && std::isalpha(static_cast<unsigned char>(word[1]));
}

// A name that a script word can spell as a flag.
bool validFlagName(const char* name) {
    // The null test comes first because the call to looksLikeFlag builds a std::string from the
    // pointer.
    if (name == nullptr || !looksLikeFlag(name)) {
        return false;
    }
    for (const char* c = name; *c != '\0'; ++c) {
        if (std::isspace(static_cast<unsigned char>(*c)) || *c == '"' || *c == ';') {
            return false;
        }
    }
    return true;
}

struct ArgError {
    enum class Kind {
        UnknownFlag,
        MissingArgument,
        WrongType,
        GivenTwice,
        Unexpected,
        TooFewObjects,
        TooManyObjects
    };
    Kind kind = Kind::UnknownFlag;
    std::string flag{};  // as written
    std::string word{};  // the offending argument
    MSyntax::MArgType type = MSyntax::kInvalidArgType;
    // The full number of arguments the flag declares, not how many are still missing.
    std::size_t needed = 0;
};

std::string describe(const ArgError& e) {
    const std::string flag = messagetext::quoted(e.flag);
    switch (e.kind) {
        case ArgError::Kind::UnknownFlag:
            return "Invalid flag " + flag + ".";
        case ArgError::Kind::MissingArgument:
            return "Flag " + flag +
                   (e.needed == 1 ? " needs an argument."
                                  : " needs " + std::to_string(e.needed) + " arguments.");
        case ArgError::Kind::WrongType:
            return "Invalid argument for flag " + flag + ": " + messagetext::quoted(e.word) +
                   " is not " + typeDescription(e.type) + ".";
        case ArgError::Kind::GivenTwice:
            return "Flag " + flag + " is given more than once.";
        case ArgError::Kind::Unexpected:
            return "Unexpected argument " + messagetext::quoted(e.word) + ".";
        case ArgError::Kind::TooFewObjects:
            return "Too few objects: at least " + std::to_string(e.needed) + " needed.";
        case ArgError::Kind::TooManyObjects:
            return "Too many objects: at most " + std::to_string(e.needed) + " allowed.";
    }
    return "Invalid arguments.";
}

struct Parsed {
    std::vector<std::pair<std::size_t, std::vector<MString>>> flags;  // flag index, arguments
    std::vector<MString> objects;
    std::optional<ArgError> error;
};

Parsed parse(const MSyntax& syntax, const MArgList& args) {
    Parsed out;
    const auto& declared = syntax.flags();
    const unsigned int n = args.length();
    const bool takesObjects = syntax.objectFormat() == MSyntax::kStringObjects;
    auto fail = [&out](ArgError e) {
        out.flags.clear();
        out.objects.clear();
        out.error = std::move(e);
        return out;
    };
    for (unsigned int i = 0; i < n; ++i) {
        const std::string word = args.asString(i).str();
        if (args.isQuoted(i) || !looksLikeFlag(word)) {
            if (!takesObjects) {
                return fail({ArgError::Kind::Unexpected, "", word});
            }
            out.objects.emplace_back(word);
            continue;
        }
        const MSyntax::Flag* flag = syntax.find(word);
        if (flag == nullptr) {
            return fail({ArgError::Kind::UnknownFlag, word});
        }
        const auto index = static_cast<std::size_t>(flag - declared.data());
        for (const auto& given : out.flags) {
            if (given.first == index) {
                return fail({ArgError::Kind::GivenTwice, word});
            }
        }
        std::vector<MString> values;
        for (MSyntax::MArgType type : flag->arguments) {
            const unsigned int at = i + 1;
            if (at >= n || (!args.isQuoted(at) && looksLikeFlag(args.asString(at).str()))) {
                return fail(
                    {ArgError::Kind::MissingArgument, word, "", type, flag->arguments.size()});
            }
            const MString value = args.asString(at);
            if (!fits(type, value.str())) {
                return fail({ArgError::Kind::WrongType, word, value.str(), type});
            }
            values.push_back(value);
            i = at;
        }
        out.flags.emplace_back(index, std::move(values));
    }
    if (takesObjects && out.objects.size() < syntax.minimumObjects()) {
        return fail({ArgError::Kind::TooFewObjects, "", "", MSyntax::kInvalidArgType,
                     syntax.minimumObjects()});
    }
    if (takesObjects && out.objects.size() > syntax.maximumObjects()) {
        return fail({ArgError::Kind::TooManyObjects, "", "", MSyntax::kInvalidArgType,
                     syntax.maximumObjects()});
    }
    return out;
}

}  // namespace

// Adds the flag only after the names and types have passed, so a refused call leaves the syntax
// unchanged.
MStatus MSyntax::addFlag(const char* shortName, const char* longName, MArgType a1, MArgType a2,
                         MArgType a3, MArgType a4, MArgType a5, MArgType a6) {
    // validFlagName has to run before find, whose std::string parameter cannot be built from a
    // null pointer.
    if (!validFlagName(shortName) || !validFlagName(longName) || find(shortName) != nullptr ||
        find(longName) != nullptr) {
        return MStatus(MStatus::kInvalidParameter, "invalid or repeated flag name");
    }
    Flag flag{shortName, longName, {}};
    // Once a kNoArg is seen, a real type may no longer follow: kLong, kNoArg, kDouble is refused
    // at the third.
    bool ended = false;
    for (MArgType type : {a1, a2, a3, a4, a5, a6}) {
        if (type == kNoArg) {
            ended = true;
        } else if (ended || type <= kNoArg || type >= kLastArgType) {
            // A gap in the argument list or a type that is not one.
            return MStatus(MStatus::kInvalidParameter, "invalid argument type");
        } else {
            flag.arguments.push_back(type);
        }
    }
    flags_.push_back(std::move(flag));
    return MStatus::kSuccess;
}

MStatus MSyntax::setObjectType(MObjectFormat objectFormat, unsigned int minimumObjects) {
    return setObjectType(objectFormat, minimumObjects, static_cast<unsigned int>(-1));
}

MStatus MSyntax::setObjectType(MObjectFormat objectFormat, unsigned int minimumObjects,
                               unsigned int maximumObjects) {
    if ((objectFormat != kNone && objectFormat != kStringObjects) ||
        minimumObjects > maximumObjects) {
        return MStatus::kInvalidParameter;
    }
    objectFormat_ = objectFormat;
    minimumObjects_ = minimumObjects;
    maximumObjects_ = maximumObjects;
    return MStatus::kSuccess;
}

// Compares the exact spelling, including the leading "-". The pointer leads into flags_ and can
// dangle after the next addFlag, which may move the elements.
const MSyntax::Flag* MSyntax::find(const std::string& name) const {
    for (const Flag& flag : flags_) {
        if (flag.shortName == name || flag.longName == name) {
            return &flag;
        }
    }
    return nullptr;
}

unsigned int MArgList::length(MStatus* status) const {
    report(status, MStatus::kSuccess);
    return static_cast<unsigned int>(words_.size());
}

// A bad index gives an empty string, and so does an empty word that is really there; only the
// status tells them apart.
MString MArgList::asString(unsigned int index, MStatus* status) const {
    const bool ok = index < words_.size();
    report(status, ok ? MStatus::kSuccess : MStatus::kInvalidParameter);
    return ok ? words_[index] : MString();
}

// A bad index and a word that is not an integer both give 0 with kInvalidParameter, so a caller
// needs the status to recognise a genuine "0".
int MArgList::asInt(unsigned int index, MStatus* status) const {
    const auto value = index < words_.size() ? parseLong(words_[index].str()) : std::nullopt;
    report(status, value ? MStatus::kSuccess : MStatus::kInvalidParameter);
    return value.value_or(0);
}

double MArgList::asDouble(unsigned int index, MStatus* status) const {
    const auto value = index < words_.size() ? parseDouble(words_[index].str()) : std::nullopt;
    report(status, value ? MStatus::kSuccess : MStatus::kInvalidParameter);
    return value.value_or(0.0);
}

// The two vectors must grow together, since position i in quoted_ describes the word at position i
// in words_.
void MArgList::addArg(const MString& word, bool quoted) {
    words_.push_back(word);
    quoted_.push_back(quoted);
}

bool MArgList::isQuoted(unsigned int index) const {
    return index < quoted_.size() && quoted_[index];
}

MArgDatabase::MArgDatabase(const MSyntax& syntax, const MArgList& args, MStatus* status)
    : syntax_(syntax) {
    Parsed parsed = parse(syntax_, args);
    for (auto& [index, values] : parsed.flags) {
        given_.push_back(Given{index, std::move(values)});
    }
    objects_ = std::move(parsed.objects);
    report(status, parsed.error ? MStatus(MStatus::kInvalidParameter, describe(*parsed.error))
                                : MStatus(MStatus::kSuccess));
}

MStatus MArgDatabase::check(const MSyntax& syntax, const MArgList& args) {
    const Parsed parsed = parse(syntax, args);
    return parsed.error ? MStatus(MStatus::kInvalidParameter, describe(*parsed.error))
                        : MStatus(MStatus::kSuccess);
}

// Returns null alike for a null name, an undeclared flag and a declared flag that was not given.
// Going through the syntax lets either name reach the same entry.
const MArgDatabase::Given* MArgDatabase::given(const char* flag) const {
    const MSyntax::Flag* declared = flag != nullptr ? syntax_.find(flag) : nullptr;
    if (declared == nullptr) {
        return nullptr;
    }
    const auto index = static_cast<std::size_t>(declared - syntax_.flags().data());
    for (const Given& g : given_) {
        if (g.flag == index) {
            return &g;
        }
    }
    return nullptr;
}

// The status separates what given merges: a declared flag that is absent gives false with
// kSuccess, an undeclared one false with kInvalidParameter.
bool MArgDatabase::isFlagSet(const char* flag, MStatus* status) const {
    const bool declared = flag != nullptr && syntax_.find(flag) != nullptr;
    report(status, declared ? MStatus::kSuccess : MStatus::kInvalidParameter);
    return given(flag) != nullptr;
}

namespace {

// Reads argument `index` of a given flag with `convert`; leaves `value` alone on failure.
template <typename T, typename Convert>
MStatus readArgument(const std::vector<MString>* values, unsigned int index, T& value,
                     Convert convert) {
    // A flag that takes no arguments has an empty list, so even index 0 fails for it.
    if (values == nullptr || index >= values->size()) {
        return MStatus::kInvalidParameter;
    }
    const auto converted = convert((*values)[index].str());
    if (!converted) {
        return MStatus::kInvalidParameter;
    }
    value = *converted;
    return MStatus::kSuccess;
}

}  // namespace

// The lambda cannot fail, so an argument of any declared type can be read as its original text.
MStatus MArgDatabase::getFlagArgument(const char* flag, unsigned int index, MString& value) const {
    const Given* g = given(flag);
    return readArgument(g != nullptr ? &g->values : nullptr, index, value,
                        [](const std::string& s) { return std::optional<MString>(s); });
}

// An argument declared kLong and written "-5" fails here, because parseUnsigned takes no sign.
MStatus MArgDatabase::getFlagArgument(const char* flag, unsigned int index,
                                      unsigned int& value) const {
    const Given* g = given(flag);
    return readArgument(g != nullptr ? &g->values : nullptr, index, value, parseUnsigned);
}

MStatus MArgDatabase::getFlagArgument(const char* flag, unsigned int index, int& value) const {
    const Given* g = given(flag);
    return readArgument(g != nullptr ? &g->values : nullptr, index, value, parseLong);
}

// Whole numbers are read too: an argument "7" declared kLong gives 7.0.
MStatus MArgDatabase::getFlagArgument(const char* flag, unsigned int index, double& value) const {
    const Given* g = given(flag);
    return readArgument(g != nullptr ? &g->values : nullptr, index, value, parseDouble);
}

MStatus MArgDatabase::getFlagArgument(const char* flag, unsigned int index, bool& value) const {
    const Given* g = given(flag);
    return readArgument(g != nullptr ? &g->values : nullptr, index, value, parseBoolean);
}

MStatus MArgDatabase::getObjects(MStringArray& result) const {
    result.clear();
    if (syntax_.objectFormat() != MSyntax::kStringObjects) {
        return MStatus::kFailure;
    }
    for (const MString& object : objects_) {
        result.append(object);
    }
    return MStatus::kSuccess;
}

MPxCommand::~MPxCommand() = default;

// The base offers nothing to do and no undo; a command overrides what it supports.
MStatus MPxCommand::doIt(const MArgList&) {
    return MStatus::kFailure;
}
MStatus MPxCommand::undoIt() {
    return MStatus::kFailure;
}
MStatus MPxCommand::redoIt() {
    return MStatus::kFailure;
}
// Does not depend on undoIt: a command that implements undo must override this as well to report
// itself undoable.
bool MPxCommand::isUndoable() const {
    return false;
}
bool MPxCommand::hasSyntax() const {
    return true;
}
// Returns a copy, so flags added to the result do not reach the command. It is empty until
// setSyntaxForHost is called.
MSyntax MPxCommand::syntax() const {
    return syntax_;
}
