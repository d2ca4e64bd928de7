#pragma once
// A file-size limit for the whole process, as a stand-in for a full disk: tests run as root,
// so permissions cannot make a write fail, but a write past this limit fails with EFBIG.
#include <sys/resource.h>

#include <csignal>

// Sets a file-size limit for the process for as long as it lives, with the signal that the
// limit raises ignored, so a write past the limit fails with EFBIG instead of ending the test.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &FOld);
        FOldHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = FOld;
        limit.rlim_cur = bytes;
        FOk = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~TFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &FOld);
        signal(SIGXFSZ, FOldHandler);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;
    bool Ok() const { return FOk; }

private:
    rlimit FOld{};
    sighandler_t FOldHandler = SIG_DFL;
    bool FOk = false;
};
