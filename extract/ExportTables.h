#pragma once
// The records the export tables are made of, shared by welding, the driver and the writers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <type_traits>

#include "host/MGeometry.h"

// One polygon corner, or one welded vertex.
struct ExportVertex {
    MPoint point;         // world space, all four coordinates as the host gives them
    MFloatVector normal;  // world space
    float u;
    float v;
    bool isUnique;  // set while welding: true when the corner was appended as a new vertex
};

// Records are copied into place and dropped without running any code.
static_assert(std::is_trivially_copyable_v<ExportVertex> &&
                  std::is_trivially_destructible_v<ExportVertex>,
              "ExportVertex must stay a plain record");

// Room for count vertex records that are built only when written. The vertex table has room for
// three vertices per polygon but real meshes fill a fraction of it; memory never written is
// never paged in.
class VertexRoom {
  public:
    // No room (data() is null) when the memory cannot be had.
    explicit VertexRoom(std::size_t count)
        : memory_(count <= static_cast<std::size_t>(-1) / sizeof(ExportVertex)
                      ? std::malloc(count > 0 ? count * sizeof(ExportVertex) : 1)
                      : nullptr) {}
    ExportVertex* data() const { return static_cast<ExportVertex*>(memory_.get()); }

  private:
    struct Free {
        void operator()(void* p) const { std::free(p); }
    };
    std::unique_ptr<void, Free> memory_;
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
