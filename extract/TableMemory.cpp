/*
 * Owns one block from pagememory per object, with moves handing the block over so that it is
 * released once.
 */
#include <utility>

#include "extract/ExportTables.h"
#include "platform/PageMemory.h"

TableMemory::TableMemory(std::size_t count, std::size_t size, bool zeroed) {
    // Dividing avoids computing a product that could wrap to a small size and look like success.
    if (size != 0 && count > static_cast<std::size_t>(-1) / size) {
        return;
    }
    // An empty table still requests one byte, leaving null to mean failure.
    const std::size_t bytes = count * size > 0 ? count * size : 1;
    data_ = pagememory::allocate(bytes, zeroed);
    bytes_ = data_ != nullptr ? bytes : 0;
}

TableMemory::~TableMemory() {
    pagememory::release(data_, bytes_);
}

TableMemory::TableMemory(TableMemory&& other) noexcept : data_(other.data_), bytes_(other.bytes_) {
    other.data_ = nullptr;
    other.bytes_ = 0;
}

TableMemory& TableMemory::operator=(TableMemory&& other) noexcept {
    if (this != &other) {
        // Takes the old block and releases it when this scope ends.
        TableMemory gone(std::move(*this));
        data_ = other.data_;
        bytes_ = other.bytes_;
        other.data_ = nullptr;
        other.bytes_ = 0;
    }
    return *this;
}
