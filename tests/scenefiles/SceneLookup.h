#pragma once
// Looking nodes of a read scene up by name in the reader tests.
#include <gtest/gtest.h>

#include <string>

#include "host/scene/Scene.h"

// The node of that name; a test failure (and an empty node) when there is none.
inline const host::Node& nodeNamed(const host::Scene& scene, const std::string& name) {
    const auto index = scene.find(name);
    if (!index) {
        ADD_FAILURE() << "no node " << name;
        static const host::Node none;
        return none;
    }
    return scene.nodes[*index];
}
