#pragma once
// Outcome of a host call. Tests true on success.
#include <memory>
#include <ostream>

#include "host/HostExport.h"
#include "host/MString.h"

// Entirely inline, so every module has its own copy and nothing crosses the library boundary.
// A status is a code and, only when a failure was given a reason, that reason on the heap: made,
// copied and dropped on the success path it costs a few instructions and no allocation.
class MStatus {
  public:
    enum MStatusCode {
        kSuccess = 0,
        kFailure = 1,
        kInvalidParameter = 2,
        kNotFound = 3,
        kInsufficientMemory = 4,
    };

    MStatus() = default;
    MStatus(MStatusCode code) : code_(code) {}  // NOLINT: implicit, as hosts allow
    MStatus(MStatusCode code, const MString& message)
        : code_(code),
          message_(message.length() != 0 ? std::make_unique<const MString>(message) : nullptr) {}
    MStatus(const MStatus& other) : code_(other.code_), message_(copied(other.message_)) {}
    MStatus(MStatus&& other) noexcept = default;
    MStatus& operator=(const MStatus& other) {
        if (this != &other) {
            message_ = copied(other.message_);
            code_ = other.code_;
        }
        return *this;
    }
    MStatus& operator=(MStatus&& other) noexcept = default;
    ~MStatus() = default;

    explicit operator bool() const { return code_ == kSuccess; }
    bool operator==(MStatusCode code) const { return code_ == code; }
    bool operator!=(MStatusCode code) const { return code_ != code; }
    bool operator==(const MStatus& other) const { return code_ == other.code_; }
    bool operator!=(const MStatus& other) const { return code_ != other.code_; }
    MStatusCode statusCode() const { return code_; }
    // Human-readable reason; the host fills it on the failures it reports.
    MString errorString() const;

  private:
    static std::unique_ptr<const MString> copied(const std::unique_ptr<const MString>& message) {
        return message != nullptr ? std::make_unique<const MString>(*message) : nullptr;
    }

    MStatusCode code_ = kSuccess;
    std::unique_ptr<const MString> message_;  // null unless a reason was given
};

inline MString MStatus::errorString() const {
    if (message_ != nullptr) {
        return *message_;
    }
    switch (code_) {
        case kSuccess:
            return "Success";
        case kFailure:
            return "Failure";
        case kInvalidParameter:
            return "Invalid parameter";
        case kNotFound:
            return "Not found";
        case kInsufficientMemory:
            return "Insufficient memory";
    }
    return "Unknown status";
}
