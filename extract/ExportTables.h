#pragma once
// The records the export tables are made of, shared by welding, the driver and the writers.
#include <cstddef>
#include <cstdint>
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

// Memory for a table of plain records, taken from the system untouched: a page is paged in only
// when first written, and a large table sits on 2 MB pages where the system has them, so that
// filling it takes few faults and probing it few address-translation misses.
class TableMemory {
  public:
    TableMemory() = default;
    // No memory (data() is null) when count records of size bytes each cannot be had. Zero-filled
    // unless zeroed is false, for a table whose every byte is written before it is read.
    TableMemory(std::size_t count, std::size_t size, bool zeroed = true);
    ~TableMemory();
    TableMemory(TableMemory&& other) noexcept;
    TableMemory& operator=(TableMemory&& other) noexcept;
    void* data() const { return data_; }

  private:
    void* data_ = nullptr;
    std::size_t bytes_ = 0;
};

// Room for count vertex records that are built only when written. The vertex table has room for
// three vertices per polygon but real meshes fill a fraction of it.
class VertexRoom {
  public:
    // No room (data() is null) when the memory cannot be had.
    explicit VertexRoom(std::size_t count) : memory_(count, sizeof(ExportVertex)) {}
    ExportVertex* data() const { return static_cast<ExportVertex*>(memory_.data()); }

  private:
    TableMemory memory_;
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
