#pragma once
#include <sys/stat.h>

// Gives the new file `to` all that the regular file `from` (described by old)
// has beyond its bytes: owner and group, exactly its extended attributes (ACLs
// among them), file flags, extended flags and project id, then its mode. False
// where any of it cannot be carried, or the file system hides whether the old
// file has it: such a file is not to be replaced by a copy.
bool carryAttributes(int from, const struct stat& old, int to);
