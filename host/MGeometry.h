#pragma once
// Host value types for geometry and the arrays the host fills in bulk.
// All are plain values: copying copies the data, nothing is shared.
#include <cstddef>
#include <new>
#include <vector>

#include "host/HostExport.h"

// Coordinate spaces a mesh can be asked for.
class MSpace {
  public:
    enum Space {
        kInvalid = 0,
        kObject = 2,  // the shape's own coordinates, exactly as stored
        kWorld = 4,   // through the path's inclusive matrix
    };
};

// A position: four doubles. Default-built as (0, 0, 0, 1).
class MPoint {
  public:
    constexpr MPoint() = default;
    constexpr MPoint(double xx, double yy, double zz, double ww = 1.0)
        : x(xx), y(yy), z(zz), w(ww) {}
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double w = 1.0;
    static const MPoint origin;
};
inline const MPoint MPoint::origin{0.0, 0.0, 0.0, 1.0};

// A direction: three floats. Default-built as (0, 0, 0).
class MFloatVector {
  public:
    constexpr MFloatVector() = default;
    constexpr MFloatVector(float xx, float yy, float zz) : x(xx), y(yy), z(zz) {}
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    static const MFloatVector zero;
};
inline const MFloatVector MFloatVector::zero{0.0f, 0.0f, 0.0f};

// A 4x4 double matrix for row vectors: a point p maps to p * M, translation in row 3.
class HOST_API MMatrix {
  public:
    MMatrix() = default;  // identity
    explicit MMatrix(const double rows[4][4]);
    double operator()(unsigned int row, unsigned int col) const { return m[row][col]; }
    double& operator()(unsigned int row, unsigned int col) { return m[row][col]; }
    MMatrix operator*(const MMatrix& right) const;
    // Exact comparisons, entry by entry.
    bool operator==(const MMatrix& other) const;
    bool isIdentity() const;
    // Identity apart from row 3 (translation).
    bool isTranslationOnly() const;
    // A singular matrix has no inverse; the identity comes back instead.
    MMatrix inverse() const;
    MMatrix transpose() const;
    double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};

namespace host_detail {
// The host's memory for its arrays. An array of 2 MB or more is mapped on its own and sits on
// 2 MB pages where the system has them, so that filling it takes few page faults and reading it
// few address-translation misses.
// allocateArray throws std::bad_alloc when the memory cannot be had; freeArray takes the size
// allocateArray was given.
HOST_API void* allocateArray(std::size_t bytes);
HOST_API void freeArray(void* data, std::size_t bytes) noexcept;

template <typename T>
struct ArrayAllocator {
    using value_type = T;
    ArrayAllocator() = default;
    template <typename U>
    ArrayAllocator(const ArrayAllocator<U>&) noexcept {}  // NOLINT: rebinding keeps no state
    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        return static_cast<T*>(allocateArray(n * sizeof(T)));
    }
    void deallocate(T* data, std::size_t n) noexcept { freeArray(data, n * sizeof(T)); }
    friend bool operator==(const ArrayAllocator&, const ArrayAllocator&) { return true; }
    friend bool operator!=(const ArrayAllocator&, const ArrayAllocator&) { return false; }
};

// Shared body of the host's value arrays; each host array type is a thin class over it.
template <typename T>
class ValueArray {
  public:
    ValueArray() = default;
    ValueArray(unsigned int n, const T& initial) : items_(n, initial) {}
    unsigned int length() const { return static_cast<unsigned int>(items_.size()); }
    void setLength(unsigned int n) { items_.resize(n); }
    void clear() { items_.clear(); }
    void append(const T& value) { items_.push_back(value); }
    const T& operator[](unsigned int i) const { return items_[i]; }
    T& operator[](unsigned int i) { return items_[i]; }
    const T* data() const { return items_.data(); }

  private:
    std::vector<T, ArrayAllocator<T>> items_;
};
}  // namespace host_detail

class MPointArray : public host_detail::ValueArray<MPoint> {
  public:
    using ValueArray::ValueArray;
};
class MFloatArray : public host_detail::ValueArray<float> {
  public:
    using ValueArray::ValueArray;
};
class MFloatVectorArray : public host_detail::ValueArray<MFloatVector> {
  public:
    using ValueArray::ValueArray;
};
class MIntArray : public host_detail::ValueArray<int> {
  public:
    using ValueArray::ValueArray;
};
