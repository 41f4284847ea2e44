// Running a piece of a test with a host name and an /etc/hosts of its own:
// the calling process (a death-test child) moves into new mount and UTS
// namespaces, binds a hosts file over /etc/hosts and sets the host name.
#ifndef TW_TESTS_NET_HOST_NAMES_H
#define TW_TESTS_NET_HOST_NAMES_H

#include <functional>

// Whether this machine lets a process make mount and UTS namespaces.
bool HostNamespacesAllowed();

// Answers body's count of failures, or 77 when the namespaces cannot be set up.
int RunWithHostNames(const char *hostName, const char *hosts, const std::function<int()> &body);

#endif
