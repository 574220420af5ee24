#pragma once

#include <QString>

#ifdef Q_OS_UNIX
#include <sys/types.h>

// The names of the system's accounts as messages give them: a user's or a group's name, or
// its number when the account database does not know it.
QString userName(uid_t uid);
QString groupName(gid_t gid);
#endif
