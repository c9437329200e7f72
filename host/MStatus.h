#pragma once
// Outcome of a host call. Tests true on success.
#include <ostream>

#include "host/HostExport.h"
#include "host/MString.h"

// Entirely inline, so every module has its own copy and nothing crosses the library boundary.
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
    MStatus(MStatusCode code, const MString& message) : code_(code), message_(message) {}

    explicit operator bool() const { return code_ == kSuccess; }
    bool operator==(MStatusCode code) const { return code_ == code; }
    bool operator!=(MStatusCode code) const { return code_ != code; }
    bool operator==(const MStatus& other) const { return code_ == other.code_; }
    bool operator!=(const MStatus& other) const { return code_ != other.code_; }
    MStatusCode statusCode() const { return code_; }
    // Human-readable reason; the host fills it on the failures it reports.
    MString errorString() const;

  private:
    MStatusCode code_ = kSuccess;
    MString message_;
};

inline MString MStatus::errorString() const {
    if (message_.length() != 0) {
        return message_;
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
