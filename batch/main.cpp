// tessary-batch: runs the Tessary export from the command line (see Batch.h).
#include <iostream>
#include <string>
#include <vector>

#include "batch/Batch.h"

int main(int argc, char** argv) {
    const batch::Arguments args =
        batch::parseArguments(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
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
