// Local matrix of a transform: scale, rotate X, Y, Z (degrees), translate, for row vectors.
#include <cmath>

#include "host/scene/Scene.h"

namespace host {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Sine and cosine of an angle in degrees, exact at whole quarter turns so that axis-aligned
// placements give exact matrices on every platform's maths library.
void sinCos(double degrees, double& s, double& c) {
    const double turns = std::fmod(degrees, 360.0);
    if (std::isfinite(turns) && std::fmod(turns, 90.0) == 0.0) {
        static const double sines[4] = {0.0, 1.0, 0.0, -1.0};
        const int quarter = (static_cast<int>(turns / 90.0) % 4 + 4) % 4;
        s = sines[quarter];
        c = sines[(quarter + 1) % 4];
        return;
    }
    const double radians = degrees * kPi / 180.0;
    s = std::sin(radians);
    c = std::cos(radians);
}

}  // namespace

MMatrix localMatrix(const Transform& transform) {
    MMatrix result;
    if (transform.matrix) {
        for (unsigned int i = 0; i < 16; ++i) {
            result.m[i / 4][i % 4] = (*transform.matrix)[i];
        }
        return result;
    }
    MMatrix scale;
    for (unsigned int i = 0; i < 3; ++i) {
        scale.m[i][i] = transform.scale[i];
    }
    double s = 0.0;
    double c = 1.0;
    MMatrix rx;
    sinCos(transform.rotate[0], s, c);
    rx.m[1][1] = c;
    rx.m[1][2] = s;
    rx.m[2][1] = -s;
    rx.m[2][2] = c;
    MMatrix ry;
    sinCos(transform.rotate[1], s, c);
    ry.m[0][0] = c;
    ry.m[0][2] = -s;
    ry.m[2][0] = s;
    ry.m[2][2] = c;
    MMatrix rz;
    sinCos(transform.rotate[2], s, c);
    rz.m[0][0] = c;
    rz.m[0][1] = s;
    rz.m[1][0] = -s;
    rz.m[1][1] = c;
    MMatrix translate;
    for (unsigned int i = 0; i < 3; ++i) {
        translate.m[3][i] = transform.translate[i];
    }
    return scale * rx * ry * rz * translate;
}

}  // namespace host
