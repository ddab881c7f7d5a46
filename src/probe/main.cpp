// vorna-probe: reads measurement files for the application in a process of
// its own, so that a file which crashes the HDF5 library ends this helper
// and not the application. Requests arrive on standard input, replies leave
// on standard output (see vorna/probe/probeprotocol.h).

#include <vorna/probe/probeserver.h>

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>

int main() {
    // Gone with the application, even when it is killed mid-request.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    return vorna::probe::serve_requests(STDIN_FILENO, STDOUT_FILENO);
}
