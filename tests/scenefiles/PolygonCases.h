#pragma once
// Polygons for the triangulation tests, and the same mesh written as a JSON scene and as an OBJ
// file, so that both readers can be held to the same triangles.
#include <array>
#include <string>
#include <vector>

namespace polygoncases {

using Corner = std::array<double, 3>;

// A convex pentagon, a concave arrow (its fourth corner points in), the arrow turned into the
// plane x = 5 and wound the other way, a comb with two notches, and a triangle.
inline const std::vector<std::vector<Corner>>& polygons() {
    static const std::vector<std::vector<Corner>> all = {
        {{0, 0, 0}, {2, 0, 0}, {3, 2, 0}, {1, 3, 0}, {-1, 2, 0}},
        {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {2, 1, 0}, {0, 4, 0}},
        {{5, 0, 4}, {5, 2, 1}, {5, 4, 4}, {5, 4, 0}, {5, 0, 0}},
        {{0, 0, 1},
         {6, 0, 1},
         {6, 3, 1},
         {5, 3, 1},
         {4, 1, 1},
         {3, 3, 1},
         {2, 1, 1},
         {1, 3, 1},
         {0, 3, 1}},
        {{0, 0, 2}, {1, 0, 2}, {0, 1, 2}},
    };
    return all;
}

inline std::string number(double d) {
    std::string text = std::to_string(d);
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') {
        text.pop_back();
    }
    return text;
}

// One mesh "cutShape" under the transform "cut", every corner its own point, no normals. The
// first polygon is shaded by "aSG", the others by "bSG".
inline std::string jsonScene() {
    std::string points;
    std::string faces;
    int next = 0;
    for (const auto& polygon : polygons()) {
        std::string vertices;
        for (const Corner& c : polygon) {
            points += std::string(points.empty() ? "" : ", ") + "[" + number(c[0]) + ", " +
                      number(c[1]) + ", " + number(c[2]) + "]";
            vertices += std::string(vertices.empty() ? "" : ", ") + std::to_string(next++);
        }
        faces += std::string(faces.empty() ? "" : ", ") + "{ \"vertices\": [" + vertices + "] }";
    }
    std::string others;
    for (std::size_t i = 1; i < polygons().size(); ++i) {
        others += std::string(others.empty() ? "" : ", ") + std::to_string(i);
    }
    return R"({ "nodes": [ { "type": "transform", "name": "cut" },
        { "type": "mesh", "name": "cutShape", "parent": "cut", "points": [)" +
           points + R"(], "polygons": [)" + faces + R"(] },
        { "type": "lambert", "name": "a" }, { "type": "lambert", "name": "b" },
        { "type": "shadingEngine", "name": "aSG", "members": [ { "node": "cutShape", "faces": [0] } ] },
        { "type": "shadingEngine", "name": "bSG", "members": [ { "node": "cutShape", "faces": [)" +
           others + R"(] } ] } ],
      "connections": [ ["a.outColor", "aSG.surfaceShader"], ["b.outColor", "bSG.surfaceShader"] ] })";
}

// The same as an OBJ object "cut" with the materials a and b (in cut.mtl).
inline std::string objFile() {
    std::string text = "mtllib cut.mtl\no cut\n";
    for (const auto& polygon : polygons()) {
        for (const Corner& c : polygon) {
            text += "v " + number(c[0]) + " " + number(c[1]) + " " + number(c[2]) + "\n";
        }
    }
    int next = 1;
    for (std::size_t i = 0; i < polygons().size(); ++i) {
        text += i == 0 ? "usemtl a\n" : i == 1 ? "usemtl b\n" : "";
        text += "f";
        for (std::size_t k = 0; k < polygons()[i].size(); ++k) {
            text += " " + std::to_string(next++);
        }
        text += "\n";
    }
    return text;
}

inline const char* mtlFile() {
    return "newmtl a\nKd 1 1 1\n\nnewmtl b\nKd 1 1 1\n";
}

}  // namespace polygoncases
