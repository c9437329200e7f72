#pragma once
// The records the export tables are made of, shared by welding, the driver and the writers.
#include <cstdint>

#include "host/MGeometry.h"

// One polygon corner, or one welded vertex.
struct ExportVertex {
    MPoint point;         // world space, all four coordinates as the host gives them
    MFloatVector normal;  // world space
    float u;
    float v;
    bool isUnique;  // set while welding: true when the corner was appended as a new vertex
};

// One triangle: positions in the welded vertex table of the polygon's corners 0, 1 and 2.
struct ExportFace {
    std::uint32_t a;
    std::uint32_t b;
    std::uint32_t c;
};

// The value a face field holds for a corner that has no equal vertex.
constexpr std::uint32_t kNoVertex = 0xFFFFFFFFu;

// The kind of output file.
enum class MeshFileType : std::uint32_t { Xml = 0, Binary = 1 };
