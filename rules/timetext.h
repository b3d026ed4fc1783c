#pragma once
#include <QByteArray>
#include <cstdint>

// Milliseconds as "hh:mm:ss": hours counted modulo 24, negative values as 0.
QByteArray TimeText(int64_t ms);
