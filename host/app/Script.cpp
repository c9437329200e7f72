// The host's script interpreter: splitting a line, sourcing script files, running commands.
//
// Host behaviour decided here:
// - A line is split into statements and words before any of it runs, so a syntax error anywhere
//   (an unterminated string) runs nothing.
// - Inside double quotes \" \\ \n \t are escapes; any other backslash is kept as written, so a
//   quoted Windows path survives unless it holds one of those pairs.
// - A lone word (`Name`, `Name()` or `Name ()`) calls the procedure of that name when a sourced
//   script defined one, else runs the registered command of that name without arguments.
//   A word followed by arguments always names a command.
// - Sourcing reads and checks the whole file first; a file with an error defines nothing.
//   String literals end at the end of their line. Local procedures (`proc` without `global`)
//   are not callable from a script line and are not recorded.
// - A command whose doIt fails has its failure shown only when it showed no error of its own,
//   so a failing line leaves one message, not two.
#include "host/app/ScriptInternal.h"

#include <cctype>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "host/MPxCommand.h"
#include "host/app/CommandTableInternal.h"
#include "host/app/HostApp.h"
#include "host/app/MessagesInternal.h"
#include "platform/MessageText.h"
#include "platform/Utf8Path.h"

namespace host {
namespace {

struct State {
    std::vector<std::string> scriptPath;
    std::set<std::string> procedures;
    CommandWatcher watcher;
};

// Never destroyed, like the command table, so that late callers still find it.
State& state() {
    static State* s = new State;
    return *s;
}

// Why a statement failed; made into text by describe() alone.
struct ScriptError {
    enum class Kind {
        Syntax,             // detail says what
        FileNotFound,       // subject: the name as given
        FileUnreadable,     // subject: the file
        FileSyntax,         // subject: the file, line and detail
        ProcedureNotFound,  // subject: the name
        Arguments,          // subject: the command, detail: the check's reason
        CommandFailed,      // subject: the command, detail: doIt's reason
        CommandThrew,       // subject: the command, detail: the exception's text
    };
    Kind kind = Kind::Syntax;
    std::string subject{};
    int line = 0;
    std::string detail{};
    MStatus::MStatusCode code = MStatus::kFailure;
    bool alreadyShown = false;  // the command showed an error of its own
};

std::string quote(const std::string& text) {
    return messagetext::quoted(text);
}

std::string describe(const ScriptError& e) {
    switch (e.kind) {
        case ScriptError::Kind::Syntax:
            return "Syntax error: " + e.detail;
        case ScriptError::Kind::FileNotFound:
            return "Cannot find file " + quote(e.subject) + " for source statement.";
        case ScriptError::Kind::FileUnreadable:
            return "Cannot read file " + quote(e.subject) + " for source statement.";
        case ScriptError::Kind::FileSyntax:
            return "Syntax error in " + quote(e.subject) + " line " + std::to_string(e.line) +
                   ": " + e.detail;
        case ScriptError::Kind::ProcedureNotFound:
            return "Cannot find procedure " + quote(e.subject) + ".";
        case ScriptError::Kind::Arguments:
        case ScriptError::Kind::CommandFailed:
            return e.subject + ": " + e.detail;
        case ScriptError::Kind::CommandThrew:
            return e.subject + ": the command threw an exception: " + e.detail;
    }
    return "Script error.";
}

ScriptError syntaxError(std::string detail) {
    return {ScriptError::Kind::Syntax, "", 0, std::move(detail), MStatus::kInvalidParameter};
}

// --- Splitting a line -------------------------------------------------------------------------

struct Word {
    std::string text;
    bool quoted = false;
};
using Statement = std::vector<Word>;

std::variant<std::vector<Statement>, ScriptError> splitLine(const std::string& line) {
    std::vector<Statement> statements;
    Statement current;
    std::string word;
    bool inWord = false;
    auto endWord = [&] {
        if (inWord) {
            current.push_back({word, false});
            word.clear();
            inWord = false;
        }
    };
    auto endStatement = [&] {
        endWord();
        if (!current.empty()) {
            statements.push_back(std::move(current));
            current.clear();
        }
    };
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ';') {
            endStatement();
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            endWord();
        } else if (c == '"') {
            endWord();
            std::string text;
            bool closed = false;
            for (++i; i < line.size(); ++i) {
                const char q = line[i];
                if (q == '"') {
                    closed = true;
                    break;
                }
                if (q == '\\' && i + 1 < line.size()) {
                    const char e = line[i + 1];
                    if (e == '"' || e == '\\' || e == 'n' || e == 't') {
                        text += e == 'n' ? '\n' : e == 't' ? '\t' : e;
                        ++i;
                        continue;
                    }
                }
                text += q;
            }
            if (!closed) {
                return syntaxError("unterminated string.");
            }
            current.push_back({text, true});
        } else {
            word += c;
            inWord = true;
        }
    }
    endStatement();
    return statements;
}

// --- Sourcing a script file ---------------------------------------------------------------------

struct ScanError {
    int line = 0;
    std::string what;
};

struct Token {
    enum class Kind { Word, Punct, String };
    Kind kind;
    std::string text;
    int line;
};

bool isWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

std::variant<std::vector<Token>, ScanError> tokenize(const std::string& text) {
    std::vector<Token> tokens;
    int line = 1;
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
            ++i;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '/' && i + 1 < n && text[i + 1] == '/') {
            while (i < n && text[i] != '\n') {
                ++i;
            }
        } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            const int start = line;
            const std::size_t end = text.find("*/", i + 2);
            if (end == std::string::npos) {
                return ScanError{start, "unterminated comment."};
            }
            for (; i < end + 2; ++i) {
                line += text[i] == '\n' ? 1 : 0;
            }
        } else if (c == '"') {
            const int start = line;
            for (++i; i < n && text[i] != '"'; ++i) {
                if (text[i] == '\n') {
                    return ScanError{start, "unterminated string."};
                }
                if (text[i] == '\\' && i + 1 < n && text[i + 1] != '\n') {
                    ++i;
                }
            }
            if (i >= n) {
                return ScanError{start, "unterminated string."};
            }
            ++i;
            tokens.push_back({Token::Kind::String, "", start});
        } else if (isWordChar(c)) {
            const std::size_t start = i;
            while (i < n && isWordChar(text[i])) {
                ++i;
            }
            tokens.push_back({Token::Kind::Word, text.substr(start, i - start), line});
        } else {
            tokens.push_back({Token::Kind::Punct, std::string(1, c), line});
            ++i;
        }
    }
    return tokens;
}

// The global procedures a script defines, after checking that its brackets balance.
std::variant<std::vector<std::string>, ScanError> scanScript(const std::string& text) {
    auto tokenized = tokenize(text);
    if (auto* error = std::get_if<ScanError>(&tokenized)) {
        return *error;
    }
    const auto& t = std::get<std::vector<Token>>(tokenized);
    auto is = [&t](std::size_t k, Token::Kind kind, const char* text = nullptr) {
        return k < t.size() && t[k].kind == kind && (text == nullptr || t[k].text == text);
    };
    std::vector<std::string> procedures;
    std::vector<const Token*> open;
    for (std::size_t k = 0; k < t.size(); ++k) {
        const Token& tok = t[k];
        if (is(k, Token::Kind::Punct, "(") || is(k, Token::Kind::Punct, "{")) {
            open.push_back(&tok);
        } else if (is(k, Token::Kind::Punct, ")") || is(k, Token::Kind::Punct, "}")) {
            const char opener = tok.text == ")" ? '(' : '{';
            if (open.empty() || open.back()->text[0] != opener) {
                return ScanError{tok.line, "unmatched " + quote(tok.text) + "."};
            }
            open.pop_back();
        } else if (is(k, Token::Kind::Word, "global") && is(k + 1, Token::Kind::Word, "proc")) {
            // global proc [type[]] Name(
            std::size_t name = k + 2;
            if (is(name + 1, Token::Kind::Word)) {
                name += 1;
            } else if (is(name + 1, Token::Kind::Punct, "[") &&
                       is(name + 2, Token::Kind::Punct, "]")) {
                name += 3;
            }
            if (!is(name, Token::Kind::Word) || !is(name + 1, Token::Kind::Punct, "(") ||
                !commands::isIdentifier(t[name].text)) {
                return ScanError{tok.line, "malformed procedure declaration."};
            }
            procedures.push_back(t[name].text);
            k = name;  // the "(" is counted on the next round
        }
    }
    if (!open.empty()) {
        return ScanError{open.back()->line, quote(open.back()->text) + " is never closed."};
    }
    return procedures;
}

std::optional<std::filesystem::path> findScript(const std::string& name) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path given = utf8path::fromUtf8(name);
    if (given.is_absolute()) {
        return fs::is_regular_file(given, ec) ? std::optional<fs::path>(given) : std::nullopt;
    }
    for (const std::string& folder : state().scriptPath) {
        const fs::path candidate = utf8path::fromUtf8(folder) / given;
        if (fs::is_regular_file(candidate, ec)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::optional<ScriptError> sourceFile(const std::string& name) {
    const auto path = findScript(name);
    if (!path) {
        return ScriptError{ScriptError::Kind::FileNotFound, name, 0, "", MStatus::kNotFound};
    }
    const std::string shown = utf8path::toUtf8(*path);
    std::ifstream in(*path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) {
        return ScriptError{ScriptError::Kind::FileUnreadable, shown};
    }
    auto scanned = scanScript(text);
    if (auto* error = std::get_if<ScanError>(&scanned)) {
        return ScriptError{ScriptError::Kind::FileSyntax, shown, error->line, error->what,
                           MStatus::kInvalidParameter};
    }
    for (std::string& procedure : std::get<std::vector<std::string>>(scanned)) {
        state().procedures.insert(std::move(procedure));
    }
    return std::nullopt;
}

// --- Running a command --------------------------------------------------------------------------

std::optional<ScriptError> invoke(const commands::Entry& command, const std::vector<Word>& words) {
    const std::string& name = command.name;
    try {
        const MSyntax syntax = command.syntax != nullptr ? command.syntax() : MSyntax();
        MArgList args;
        for (const Word& word : words) {
            args.addArg(word.text, word.quoted);
        }
        const MStatus checked = MArgDatabase::check(syntax, args);
        if (!checked) {
            return ScriptError{ScriptError::Kind::Arguments, name, 0, checked.errorString().str(),
                               checked.statusCode()};
        }
        std::unique_ptr<MPxCommand> object(static_cast<MPxCommand*>(command.creator()));
        if (!object) {
            return ScriptError{ScriptError::Kind::CommandFailed, name, 0,
                               "the command could not be created."};
        }
        object->setSyntaxForHost(syntax);
        const unsigned long long errorsBefore = messages::errorsShown();
        const MStatus result = object->doIt(args);
        object.reset();
        if (!result) {
            return ScriptError{ScriptError::Kind::CommandFailed,
                               name,
                               0,
                               result.errorString().str(),
                               result.statusCode(),
                               messages::errorsShown() != errorsBefore};
        }
        if (state().watcher) {
            std::vector<std::string> texts;
            for (const Word& word : words) {
                texts.push_back(word.text);
            }
            state().watcher(name, texts);
        }
        return std::nullopt;
    } catch (const std::exception& e) {
        return ScriptError{ScriptError::Kind::CommandThrew, name, 0, e.what()};
    } catch (...) {
        return ScriptError{ScriptError::Kind::CommandThrew, name, 0, "unknown exception"};
    }
}

// A lone word: a procedure when one is defined, else a command without arguments.
std::optional<ScriptError> call(const std::string& name) {
    if (!commands::isIdentifier(name)) {
        return syntaxError("invalid procedure name " + quote(name) + ".");
    }
    if (state().procedures.count(name) != 0) {
        return std::nullopt;
    }
    if (auto command = commands::find(name)) {
        return invoke(*command, {});
    }
    return ScriptError{ScriptError::Kind::ProcedureNotFound, name, 0, "", MStatus::kNotFound};
}

std::optional<ScriptError> run(const Statement& statement) {
    const Word& head = statement.front();
    if (head.quoted) {
        return syntaxError("a statement cannot start with the string " + quote(head.text) + ".");
    }
    if (head.text == "source") {
        if (statement.size() != 2) {
            return syntaxError("source takes one file name.");
        }
        return sourceFile(statement[1].text);
    }
    const std::string& name = head.text;
    const std::string suffix = "()";
    if (statement.size() == 1 && name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return call(name.substr(0, name.size() - suffix.size()));
    }
    if (statement.size() == 2 && !statement[1].quoted && statement[1].text == suffix) {
        return call(name);
    }
    if (statement.size() == 1) {
        return call(name);
    }
    if (!commands::isIdentifier(name)) {
        return syntaxError("invalid command name " + quote(name) + ".");
    }
    const auto command = commands::find(name);
    if (!command) {
        return ScriptError{ScriptError::Kind::ProcedureNotFound, name, 0, "", MStatus::kNotFound};
    }
    return invoke(*command, std::vector<Word>(statement.begin() + 1, statement.end()));
}

}  // namespace

namespace script {

MStatus execute(const std::string& line) {
    messages::record(line);
    auto split = splitLine(line);
    std::optional<ScriptError> error;
    if (auto* syntax = std::get_if<ScriptError>(&split)) {
        error = *syntax;
    } else {
        for (const Statement& statement : std::get<std::vector<Statement>>(split)) {
            error = run(statement);
            if (error) {
                break;
            }
        }
    }
    if (!error) {
        return MStatus::kSuccess;
    }
    const std::string text = describe(*error);
    if (!error->alreadyShown) {
        messages::show(MessageKind::Error, text);
    }
    return MStatus(error->code, text);
}

}  // namespace script

void setScriptPath(std::vector<std::string> folders) {
    state().scriptPath = std::move(folders);
}

CommandWatcher setCommandWatcher(CommandWatcher watcher) {
    return std::exchange(state().watcher, std::move(watcher));
}

const std::vector<std::string>& scriptPath() {
    return state().scriptPath;
}

bool isProcedureDefined(const std::string& name) {
    return state().procedures.count(name) != 0;
}

}  // namespace host
