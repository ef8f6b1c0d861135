#pragma once
// The atlas committed beside the plug-in's sources, read once per test program.

#include <gtest/gtest.h>

#include <string>

#include "png_file.h"

namespace formats {

inline const RgbaImage& committedAtlas() {
    static const RgbaImage atlas = [] {
        RgbaImage image;
        std::string error;
        EXPECT_TRUE(readPng(SPEEDOMETER_ATLAS_PNG, image, error)) << error;
        return image;
    }();
    return atlas;
}

}  // namespace formats
