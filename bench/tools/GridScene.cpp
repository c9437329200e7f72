// Writes a JSON scene to standard output, for timing the batch program on large scenes:
//   tessary-grid-scene SIDE            one grid mesh (see GridMesh.h) of SIDE x SIDE polygons
//   tessary-grid-scene --transforms N  N transforms under the world, what the scene model
//                                      spends a node is the peak memory over the file's size
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "GridSceneText.h"

namespace {

std::string transformsText(unsigned long count) {
    std::string out = "{ \"nodes\": [\n";
    char line[64];
    for (unsigned long i = 0; i < count; ++i) {
        const int n =
            std::snprintf(line, sizeof line, "{ \"type\": \"transform\", \"name\": \"t%lu\" }%s\n",
                          i, i + 1 < count ? "," : "");
        out.append(line, static_cast<std::size_t>(n));
    }
    return out + "] }\n";
}

}  // namespace

int main(int argc, char** argv) {
    const bool transforms = argc == 3 && std::strcmp(argv[1], "--transforms") == 0;
    char* end = nullptr;
    const char* number = argc == 2 ? argv[1] : transforms ? argv[2] : "";
    const unsigned long n = std::strtoul(number, &end, 10);
    const unsigned long most = transforms ? 100000000UL : 20000UL;
    if ((argc != 2 && !transforms) || *number == '\0' || *end != '\0' || n == 0 || n > most) {
        std::fprintf(stderr,
                     "usage: tessary-grid-scene SIDE   (1 to 20000)\n"
                     "       tessary-grid-scene --transforms N   (1 to 100000000)\n");
        return 2;
    }
    const std::string out =
        transforms ? transformsText(n) : gridmesh::gridSceneText(static_cast<unsigned>(n));
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
        std::perror("tessary-grid-scene");
        return 1;
    }
    return 0;
}
