#pragma once

// The search dialog is laid out at this density and scaled to the screen's.
inline constexpr int DesignTimePPI = 120;

// A design length at the given density, rounded to the nearest pixel (halves up).
int ScaledFromDesign(int length, int dpi);
