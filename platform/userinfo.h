#pragma once
#include <QByteArray>
#include <optional>

// The login name of the process's (effective) user, as its bytes; none when
// the user has no account entry.
std::optional<QByteArray> currentLoginName();
