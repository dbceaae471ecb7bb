// The one record that the start-up and every window callback share.
#pragma once

#include "Picture.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace viewer {

// Bytes of `imagePath`, the terminating zero included.
inline constexpr std::size_t imagePathCapacity = 512;
using ImagePath = std::array<char, imagePathCapacity>;

// Default member values are the state the program starts with.
struct ViewerState {
    ImagePath imagePath{};         // zero-terminated path of the image to load
    std::int32_t windowWidth = 400;  // drawing area, pixels
    std::int32_t windowHeight = 300;
    bool leftButtonDown = false;
    bool rightButtonDown = false;
    float lastMouseX = 0.0F;       // pointer at the last button event or drag step,
    float lastMouseY = 0.0F;       // window pixels, y growing downward
    float panX = 0.0F;             // offset of the eye, scene units
    float panY = 0.0F;
    float viewDistance = 10.0F;    // eye to image plane, scene units
    std::int32_t polygonModeIndex = 0;  // 0 filled, 1 wire-frame, 2 points
    bool npotAdvertised = false;   // the driver names the non-power-of-two extension
    std::int32_t texWidth = 0;     // size of the loaded image, pixels
    std::int32_t texHeight = 0;
    Picture picture;               // what the rectangle shows; empty: nothing
    std::string failureLine;       // what went wrong, as printed on standard error; empty: nothing
};

// GLUT callbacks take no user data, so they reach the state through this.
extern ViewerState viewerState;

} // namespace viewer
