#!/bin/sh
# Runs a test inside a network namespace of its own (only a loopback interface), where a fixed
# port such as 995 is private to the test. Where namespaces cannot be made, the test runs
# outside with VANTREL_NO_NETNS=1 and skips what needs one.
if unshare -n true 2>/dev/null; then
    exec unshare -n sh -c 'ip link set lo up && exec "$@"' sh "$@"
fi
VANTREL_NO_NETNS=1 exec "$@"
