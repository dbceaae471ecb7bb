// Fixed settings of the viewer; the command line is its only configuration.
#pragma once

#include <array>

namespace viewer {

inline constexpr char defaultImageName[] = "Earth_10.bmp";
inline constexpr char npotExtensionName[] = "GL_ARB_texture_non_power_of_two";

inline constexpr int initialWindowX = 100;
inline constexpr int initialWindowY = 100;

inline constexpr std::array<float, 4> overlayTextColour = {1.0F, 1.0F, 1.0F, 1.0F};
inline constexpr int overlayLineHeight = 13;
inline constexpr int overlayLeftMargin = 1;

inline constexpr float imageHalfHeight = 5.0F;
inline constexpr double fieldOfViewDegrees = 60.0;
inline constexpr double nearPlane = 1.0;
inline constexpr double farPlane = 1000.0;

// Scene units per pixel of pointer movement.
inline constexpr float panSpeed = 0.02F;
inline constexpr float zoomSpeed = 0.1F;

} // namespace viewer
