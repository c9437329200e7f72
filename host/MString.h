#pragma once
// Host text: a byte string holding UTF-8, empty when default-built.
#include <ostream>
#include <string>
#include <vector>

#include "host/HostExport.h"

// Entirely inline, like the other small value types.
class MString {
  public:
    MString() = default;
    MString(const char* text) : text_(text != nullptr ? text : "") {}  // NOLINT: implicit
    MString(const std::string& text) : text_(text) {}                  // NOLINT: implicit

    // Replaces the text; a null pointer gives the empty string.
    MString& set(const char* text) {
        text_ = text != nullptr ? text : "";
        return *this;
    }
    // The narrow characters, valid while the string lives and is not changed.
    const char* asChar() const { return text_.c_str(); }
    unsigned int length() const { return static_cast<unsigned int>(text_.size()); }
    unsigned int numChars() const { return length(); }

    MString& operator+=(const MString& other) {
        text_ += other.text_;
        return *this;
    }
    bool operator==(const MString& other) const { return text_ == other.text_; }
    bool operator!=(const MString& other) const { return text_ != other.text_; }
    bool operator==(const char* other) const { return text_ == (other != nullptr ? other : ""); }
    bool operator!=(const char* other) const { return !(*this == other); }

    // Convenience for the stand-in's own code; not part of what plug-ins rely on.
    const std::string& str() const { return text_; }

  private:
    std::string text_;
};

inline MString operator+(MString a, const MString& b) {
    a += b;
    return a;
}

// Writes the string's characters unchanged and returns the stream.
inline std::ostream& operator<<(std::ostream& out, const MString& s) {
    return out.write(s.asChar(), static_cast<std::streamsize>(s.length()));
}

class MStringArray {
  public:
    MStringArray() = default;
    unsigned int length() const { return static_cast<unsigned int>(items_.size()); }
    MStringArray& append(const MString& s) {
        items_.push_back(s);
        return *this;
    }
    MStringArray& clear() {
        items_.clear();
        return *this;
    }
    const MString& operator[](unsigned int i) const { return items_[i]; }
    MString& operator[](unsigned int i) { return items_[i]; }

  private:
    std::vector<MString> items_;
};
