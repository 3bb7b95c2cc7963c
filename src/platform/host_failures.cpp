// The host's own account of the last file operation that failed. The program
// says only what its catalogue says ("file read or write error"); the tool,
// which runs the same operations, names the file and the host's reason.
#include <errno.h>

#include "platform/platform_internal.h"

namespace {

struct HostFailure {
    int error;                  // errno of the failed call; 0: none since the reset
    char host[HOST_PATH_SIZE];  // the file it was about
};

HostFailure last_failure;

}  // namespace

void note_host_failure(const char* host_path, int error) {
    if (error == 0) error = EIO;  // failed without saying why
    last_failure.error = error;
    text_copy(last_failure.host, sizeof last_failure.host, host_path);
}

void host_failures_reset(void) { last_failure.error = 0; }

int platform_last_failure(char* host_path, size_t size) {
    if (last_failure.error == 0) return 0;
    if (host_path != nullptr && size > 0) text_copy(host_path, size, last_failure.host);
    return last_failure.error;
}
