// tessary-info FILE...: see Info.h.
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "Info.h"
#include "platform/MessageText.h"

// Handles the files one after another, each read, printed and, with --to, converted before the
// next. Results go to standard output; conversion notes and failures go to standard error.
int main(int argc, char** argv) {
    // Skips the program name; with argc 0 the range is empty and parsing reports that no file was
    // given.
    const info::Arguments args =
        info::parseArguments(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    switch (args.action) {
        case info::Arguments::Action::Help:
            std::cout << info::usageText();
            return info::kAllValid;
        case info::Arguments::Action::Version:
            std::cout << "tessary-info " TESSARY_VERSION "\n";
            return info::kAllValid;
        case info::Arguments::Action::UsageError:
            std::cerr << "tessary-info: " << args.error << " (see tessary-info --help)\n";
            return info::kUsageError;
        case info::Arguments::Action::Run:
            break;
    }
    // Only ever raised to kInvalid, so a valid file after a bad one does not reset it.
    int status = info::kAllValid;
    for (const std::string& file : args.files) {
        const tessary::ReadResult result = tessary::readMeshFile(file);
        std::error_code unknown;
        // The error_code form does not throw for a missing file; the size is then passed on as
        // unknown.
        const std::uintmax_t size = std::filesystem::file_size(file, unknown);
        const std::optional<std::uint64_t> bytes =
            unknown ? std::nullopt : std::optional<std::uint64_t>(size);
        if (args.json) {
            info::printJson(std::cout, file, bytes, result);
        } else {
            info::printText(std::cout, file, bytes, result);
        }
        if (!result.report.valid()) {
            status = info::kInvalid;
        }
        if (args.gltfOut.empty()) {
            continue;
        }
        // Guards the dereference of result.mesh below.
        if (!result.report.valid() || !result.mesh) {
            std::cerr << "tessary-info: " << messagetext::escaped(file)
                      << " is not converted: it does not validate\n";
            continue;
        }
        std::vector<std::string> notes;
        const std::optional<std::string> failure =
            info::writeGltf(*result.mesh, file, args.gltfOut, notes);
        // Notes come before the failure test, so those gathered before a failed write are shown
        // too.
        for (const std::string& note : notes) {
            std::cerr << "tessary-info: " << messagetext::escaped(file) << ": " << note << "\n";
        }
        if (failure) {
            std::cerr << "tessary-info: " << messagetext::escaped(file)
                      << " is not converted: " << *failure << "\n";
            status = info::kInvalid;
        } else if (!args.json) {
            // Left out with --json, where standard output carries only the JSON objects.
            std::cout << "wrote " << messagetext::escaped(args.gltfOut) << "\n";
        }
    }
    return status;
}
