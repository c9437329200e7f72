// Writes a JSON scene holding one grid mesh (see GridMesh.h) to standard output, for timing
// the batch program on large meshes.
//   tessary-grid-scene SIDE     (SIDE x SIDE polygons)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "GridSceneText.h"

int main(int argc, char** argv) {
    char* end = nullptr;
    const unsigned long side = argc == 2 ? std::strtoul(argv[1], &end, 10) : 0;
    if (argc != 2 || *end != '\0' || side == 0 || side > 20000) {
        std::fprintf(stderr, "usage: tessary-grid-scene SIDE   (1 to 20000)\n");
        return 2;
    }
    const std::string out = gridmesh::gridSceneText(static_cast<unsigned>(side));
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
        std::perror("tessary-grid-scene");
        return 1;
    }
    return 0;
}
