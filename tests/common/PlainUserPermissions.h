#pragma once
// Holds the calling thread to file permissions as a plain user is held, even when the tests
// run as root: CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH leave its effective capabilities for as
// long as this lives (they stay permitted, and come back at the end). A folder without write
// permission then refuses new files, as it does for any user of a shared install.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

class TPlainUserPermissions {
public:
    TPlainUserPermissions() {
        if (::syscall(SYS_capget, &FHeader, FOld) != 0) return;
        __user_cap_data_struct lowered[2] = {FOld[0], FOld[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        FOk = ::syscall(SYS_capset, &FHeader, lowered) == 0;
    }
    ~TPlainUserPermissions() {
        if (FOk) ::syscall(SYS_capset, &FHeader, FOld);
    }
    TPlainUserPermissions(const TPlainUserPermissions&) = delete;
    TPlainUserPermissions& operator=(const TPlainUserPermissions&) = delete;
    bool Ok() const { return FOk; }

private:
    __user_cap_header_struct FHeader{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct FOld[2]{};
    bool FOk = false;
};
