// The host's 4x4 matrix for row vectors.
#include "host/MGeometry.h"

#include <cmath>
#include <new>
#include <utility>

#include "platform/PageMemory.h"

MMatrix::MMatrix(const double rows[4][4]) {
    for (unsigned int r = 0; r < 4; ++r) {
        for (unsigned int c = 0; c < 4; ++c) {
            m[r][c] = rows[r][c];
        }
    }
}

// Entry (r, c) is row r of this matrix times column c of right. For row vectors p * (A * B)
// applies A first, then B. The sums go into a separate matrix, so right may be this same object.
MMatrix MMatrix::operator*(const MMatrix& right) const {
    MMatrix product;
    for (unsigned int r = 0; r < 4; ++r) {
        for (unsigned int c = 0; c < 4; ++c) {
            double sum = 0.0;
            for (unsigned int k = 0; k < 4; ++k) {
                sum += m[r][k] * right.m[k][c];
            }
            product.m[r][c] = sum;
        }
    }
    return product;
}

// Uses plain floating-point comparison: 0.0 equals -0.0, and a matrix holding a NaN is unequal
// even to itself.
bool MMatrix::operator==(const MMatrix& other) const {
    for (unsigned int r = 0; r < 4; ++r) {
        for (unsigned int c = 0; c < 4; ++c) {
            if (m[r][c] != other.m[r][c]) {
                return false;
            }
        }
    }
    return true;
}

bool MMatrix::isIdentity() const {
    return *this == MMatrix();
}

// Reads rows 0 to 2 only, their last column included; no entry of row 3 affects the answer.
bool MMatrix::isTranslationOnly() const {
    for (unsigned int r = 0; r < 3; ++r) {
        for (unsigned int c = 0; c < 4; ++c) {
            if (m[r][c] != (r == c ? 1.0 : 0.0)) {
                return false;
            }
        }
    }
    return true;
}

MMatrix MMatrix::inverse() const {
    // Gauss-Jordan with partial pivoting; a singular matrix has no inverse and gives the identity.
    double a[4][8];
    // The left half starts as this matrix and the right half as the identity. Row steps that turn
    // the left half into the identity turn the right half into the inverse.
    for (unsigned int r = 0; r < 4; ++r) {
        for (unsigned int c = 0; c < 4; ++c) {
            a[r][c] = m[r][c];
            a[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    }
    for (unsigned int col = 0; col < 4; ++col) {
        unsigned int pivot = col;
        // Takes the largest entry at or below the diagonal, which limits rounding error and gets
        // past a zero on the diagonal: with 0 in row 0 and 3 in row 1, row 1 is swapped up.
        for (unsigned int r = col + 1; r < 4; ++r) {
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) {
                pivot = r;
            }
        }
        // The negated test also catches NaN, for which every ordered comparison is false. Only an
        // exact zero counts as singular, so a nearly singular matrix is still inverted.
        if (!(std::fabs(a[pivot][col]) > 0.0) || !std::isfinite(a[pivot][col])) {
            return MMatrix();
        }
        if (pivot != col) {
            for (unsigned int c = 0; c < 8; ++c) {
                std::swap(a[pivot][c], a[col][c]);
            }
        }
        // Copied first because the loop overwrites a[col][col]: with a pivot of 2 it becomes 1,
        // and later entries would be divided by 1.
        const double scale = a[col][col];
        for (unsigned int c = 0; c < 8; ++c) {
            a[col][c] /= scale;
        }
        for (unsigned int r = 0; r < 4; ++r) {
            if (r == col || a[r][col] == 0.0) {
                continue;
            }
            // Also copied, as the loop turns a[r][col] into zero. Rows above and below the pivot
            // are both cleared, so no back-substitution follows.
            const double factor = a[r][col];
            for (unsigned int c = 0; c < 8; ++c) {
                a[r][c] -= factor * a[col][c];
            }
        }
    }
    MMatrix result;
    for (unsigned int r = 0; r < 4; ++r) {
        for (unsigned int c = 0; c < 4; ++c) {
            result.m[r][c] = a[r][c + 4];
        }
    }
    return result;
}

MMatrix MMatrix::transpose() const {
    MMatrix result;
    for (unsigned int r = 0; r < 4; ++r) {
        for (unsigned int c = 0; c < 4; ++c) {
            result.m[r][c] = m[c][r];
        }
    }
    return result;
}

namespace host_detail {

void* allocateArray(std::size_t bytes) {
    // The array's own constructors give every element its value.
    void* data = pagememory::allocate(bytes, false);
    // std::vector expects its allocator to throw on failure, not to return null.
    if (data == nullptr) {
        throw std::bad_alloc();
    }
    return data;
}

void freeArray(void* data, std::size_t bytes) noexcept {
    pagememory::release(data, bytes);
}

}  // namespace host_detail
