// Prints "VERTICES FACES valid|invalid" for one mesh file.
#include <tessary/MeshReader.h>

#include <cstdio>

// Reads the named file through the tessary library. Counts that could not be read print as 0; the
// exit status is 0 for valid, 1 for invalid, 2 for wrong usage.
int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    const tessary::ReadResult result = tessary::readMeshFile(argv[1]);
    std::printf("%u %u %s\n", result.statedVertices.value_or(0), result.statedFaces.value_or(0),
                result.report.valid() ? "valid" : "invalid");
    return result.report.valid() ? 0 : 1;
}
