/*
 * Looks up the effective user's password entry with the reentrant getpwuid_r and returns its login
 * name.
 */
#include "platform/userinfo.h"

#include <pwd.h>
#include <unistd.h>
#include <vector>

std::optional<QByteArray> currentLoginName()
{
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 1024);
    passwd entry{};
    passwd* found = nullptr;
    int rc;
    // The buffer starts at the sysconf hint or 1024 bytes and doubles while it is too small: 1024,
    // 2048, 4096.
    while ((rc = getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE)
        buffer.resize(buffer.size() * 2);
    // A nonzero rc is an error; a null `found` means no entry.
    if (rc != 0 || !found || !found->pw_name)
        return std::nullopt;
    return QByteArray(found->pw_name);
}
