/*
 * Builds the text of a depfile and writes it. During a run, Dependencies gathers the files read
 * and written, with exportedFile working out from an export command's words which file it wrote.
 * At the end depfileText turns both lists into rules, escaping each name, and writeDepfile stores
 * the result.
 */
#include "batch/Depfile.h"

#include <algorithm>

#include "platform/MessageText.h"
#include "writers/OutputFile.h"

namespace batch {
namespace {

// Names are compared as plain text, so "a.obj" and "./a.obj" are kept as two entries.
void addOnce(std::vector<std::string>& files, const std::string& file) {
    if (std::find(files.begin(), files.end(), file) == files.end()) {
        files.push_back(file);
    }
}

// One name as make reads it: a blank or '#' behind a backslash, with the backslashes before it
// doubled so that they stay backslashes, and '$' doubled.
std::string escaped(const std::string& name) {
    std::string out;
    std::size_t backslashes = 0;
    for (const char c : name) {
        if (c == ' ' || c == '\t' || c == '#') {
            out.append(backslashes, '\\');
            out += '\\';
        } else if (c == '$') {
            out += '$';
        }
        backslashes = c == '\\' ? backslashes + 1 : 0;
        out += c;
    }
    return out;
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) {
        out += (out.empty() ? "" : " ") + escaped(name);
    }
    return out;
}

}  // namespace

void Dependencies::addRead(const std::string& file) {
    addOnce(read, file);
}

void Dependencies::addWritten(const std::string& file) {
    addOnce(written, file);
}

std::optional<std::string> exportedFile(const std::string& command,
                                        const std::vector<std::string>& arguments) {
    if (command != "Tessary") {
        return std::nullopt;
    }
    // The command takes the first use of a flag, and its own default without one; with its help
    // flag it only shows the help.
    std::optional<std::string> file;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        if (word == "-h" || word == "-help") {
            return std::nullopt;
        }
        // -t is listed although its value is not used, so that the value is stepped over and not
        // read as a flag. Likewise "-f -h" names a file called "-h" and does not ask for help, and
        // a flag at the very end without a value is ignored.
        const bool takesValue =
            word == "-f" || word == "-filename" || word == "-t" || word == "-filetype";
        if (takesValue && i + 1 < arguments.size()) {
            if (!file && (word == "-f" || word == "-filename")) {
                file = arguments[i + 1];
            }
            ++i;
        }
    }
    // An empty name is the command's default too.
    return file && !file->empty() ? file : std::string("C:\\Output.mrf");
}

std::optional<std::string> depfileText(const Dependencies& files, std::string& problem) {
    for (const auto* list : {&files.written, &files.read}) {
        for (const std::string& name : *list) {
            if (name.find_first_of("\r\n") != std::string::npos) {
                problem = "the file name " + messagetext::quoted(name) + " holds a line break";
                return std::nullopt;
            }
        }
    }
    // A run that wrote nothing gives an empty text, which counts as success; only a line break in
    // a name returns nullopt.
    if (files.written.empty()) {
        return std::string();
    }
    // With out.mrf written and a.json and b.bin read, the first line is "out.mrf: a.json b.bin",
    // followed by the empty rules "a.json:" and "b.bin:".
    std::string text = joined(files.written) + ":";
    for (const std::string& name : files.read) {
        text += " " + escaped(name);
    }
    text += "\n";
    for (const std::string& name : files.read) {
        text += "\n" + escaped(name) + ":\n";
    }
    return text;
}

std::optional<std::string> writeDepfile(const std::string& path, const std::string& text) {
    OutputFile file(path);
    WriteOutcome outcome = file.open();
    if (outcome.ok()) {
        file.write(text.data(), text.size());
        outcome = file.commit();
    }
    if (outcome.ok()) {
        return std::nullopt;
    }
    if (outcome.kind == WriteOutcome::Kind::FolderNotWritable) {
        return "the folder " + messagetext::quoted(outcome.path) + " cannot be written (" +
               outcome.reason + ")";
    }
    // The text returned must not be empty, since the caller takes an empty problem to mean that
    // the depfile was written.
    return outcome.reason.empty() ? std::string("it cannot be written") : outcome.reason;
}

}  // namespace batch
