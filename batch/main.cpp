// tessary-batch: runs the Tessary export from the command line (see Batch.h).
#include <iostream>
#include <string>
#include <vector>

#include "batch/Batch.h"
#include "platform/Utf8Path.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <shellapi.h>  // after windows.h, which it needs
#endif

namespace {

#if defined(_WIN32)
// The arguments as the system holds them, in UTF-16, handed on in UTF-8 (the host's strings):
// the ANSI arguments would lose every character outside the code page.
std::vector<std::string> commandLineArguments() {
    std::vector<std::string> args;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        return args;
    }
    for (int i = 1; i < count; ++i) {
        args.push_back(utf8path::narrow(wide[i], wcslen(wide[i])));
    }
    LocalFree(wide);
    return args;
}

// Messages are UTF-8; the console shows them as such while the program runs.
class Utf8Console {
  public:
    Utf8Console() : previous_(GetConsoleOutputCP()) {
        if (previous_ != 0) {
            SetConsoleOutputCP(CP_UTF8);
        }
    }
    ~Utf8Console() {
        if (previous_ != 0) {
            SetConsoleOutputCP(previous_);
        }
    }
    Utf8Console(const Utf8Console&) = delete;
    Utf8Console& operator=(const Utf8Console&) = delete;

  private:
    UINT previous_;
};
#endif

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
    static_cast<void>(argc);
    static_cast<void>(argv);
    const Utf8Console console;
    const batch::Arguments args = batch::parseArguments(commandLineArguments());
#else
    const batch::Arguments args =
        batch::parseArguments(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
#endif
    switch (args.action) {
        case batch::Arguments::Action::Help:
            std::cout << batch::usageText();
            return batch::kSucceeded;
        case batch::Arguments::Action::Version:
            std::cout << "tessary-batch " TESSARY_VERSION "\n";
            return batch::kSucceeded;
        case batch::Arguments::Action::UsageError:
            std::cerr << "tessary-batch: " << args.error << " (see tessary-batch --help)\n";
            return batch::kCannotStart;
        case batch::Arguments::Action::Run:
            break;
    }
    return batch::run(args.options);
}
