#pragma once
// What comes next: every running timer over all pages in one order, soonest first.
//
// A timer is placed by its next appearance, a boss with a respawn window by the window's
// opening (so an open window, whose opening has come, stands before everything still to
// open); timers with the same time keep board order. The order is kept from one call to the
// next and brought up to date from where it was, so that a tick in which nothing moved costs
// one pass over the list.

#include <cstdint>
#include <vector>

#include "BossTimers.h"

namespace bosstimer {

class TUpcomingOrder {
public:
    // The indices of the running timers (FirstTime set) of items, soonest first. The list may
    // be another one than at the last call (a board rebuilt): the result is the same as from
    // a fresh order, only reached more slowly.
    const std::vector<std::int32_t>& Update(const TBossRespArray& items);
    const std::vector<std::int32_t>& Indices() const { return FOrder; }

private:
    std::vector<std::int32_t> FOrder;
    std::vector<bool> FSeen;
};

// The same order made from scratch.
std::vector<std::int32_t> UpcomingOrder(const TBossRespArray& items);

}  // namespace bosstimer
