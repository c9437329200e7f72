#pragma once
// Host-internal: the API's optional status out-parameters. Not installed; plug-ins never include
// it.
#include "host/MStatus.h"

namespace host {

// Hands a status to a caller that asked for one.
inline void report(MStatus* status, const MStatus& value) {
    if (status != nullptr) {
        *status = value;
    }
}

}  // namespace host
