// Standard error caught for the length of one call, through a pipe.
#include "system/standard_error_capture.h"

#include <fcntl.h>
#include <unistd.h>

std::string standard_error_during(const std::function<void()>& call)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        call();
        return "";
    }
    int kept = fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (kept < 0 || dup2(ends[1], 2) < 0) {
        if (kept >= 0)
            close(kept);
        close(ends[0]);
        close(ends[1]);
        call();
        return "";
    }
    close(ends[1]);
    call();
    dup2(kept, 2);  // the pipe's last writer closed with it: the reads below end
    close(kept);
    std::string said;
    char piece[4096];
    for (ssize_t got; (got = read(ends[0], piece, sizeof piece)) > 0;)
        said.append(piece, static_cast<std::size_t>(got));
    close(ends[0]);
    return said;
}
