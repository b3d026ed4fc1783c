/*
 * Scales a length laid out at 120 PPI to another screen density.
 */
#include "search/designscale.h"

int ScaledFromDesign(int length, int dpi)
{
    return static_cast<int>((static_cast<long long>(length) * dpi + DesignTimePPI / 2) / DesignTimePPI);
}
