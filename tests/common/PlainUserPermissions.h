#pragma once
// Holds the calling thread to file permissions as a plain user is held, even when the tests
// run as root: CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH leave its effective capabilities for as
// long as this lives (they stay permitted, and come back at the end). A folder without write
// permission then refuses new files, as it does for any user of a shared install.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

class PlainUserPermissions {
public:
    PlainUserPermissions() {
        if (::syscall(SYS_capget, &header_, old_) != 0) return;
        __user_cap_data_struct lowered[2] = {old_[0], old_[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        ok_ = ::syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~PlainUserPermissions() {
        if (ok_) ::syscall(SYS_capset, &header_, old_);
    }
    PlainUserPermissions(const PlainUserPermissions&) = delete;
    PlainUserPermissions& operator=(const PlainUserPermissions&) = delete;
    bool ok() const { return ok_; }

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct old_[2]{};
    bool ok_ = false;
};
