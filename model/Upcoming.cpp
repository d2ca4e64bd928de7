#include "Upcoming.h"

#include <algorithm>

namespace bosstimer {

const std::vector<std::int32_t>& TUpcomingOrder::Update(const TBossRespArray& items) {
    const auto count = static_cast<std::int32_t>(items.size());
    FSeen.assign(items.size(), false);
    // The previous order, less what stopped or is no longer there.
    std::size_t kept = 0;
    for (const std::int32_t i : FOrder) {
        if (i < 0 || i >= count || items[i].FirstTime == 0 || FSeen[i]) continue;
        FSeen[i] = true;
        FOrder[kept++] = i;
    }
    FOrder.resize(kept);
    for (std::int32_t i = 0; i < count; ++i)
        if (items[i].FirstTime != 0 && !FSeen[i]) FOrder.push_back(i);

    // Time, then board order: a total order, so where the list started does not matter.
    const auto before = [&items](std::int32_t a, std::int32_t b) {
        const TDateTime ta = items[a].FirstTime;
        const TDateTime tb = items[b].FirstTime;
        return ta < tb || (!(tb < ta) && a < b);
    };
    if (FOrder.size() - kept > 16) {
        // Many newcomers (the first call, a rebuilt board): sorted at once.
        std::sort(FOrder.begin(), FOrder.end(), before);
        return FOrder;
    }
    // Insertion from the previous order: one pass when nothing moved, and a timer restarted
    // or rolled forward travels to its new place alone.
    for (std::size_t j = 1; j < FOrder.size(); ++j) {
        const std::int32_t v = FOrder[j];
        std::size_t k = j;
        while (k > 0 && before(v, FOrder[k - 1])) {
            FOrder[k] = FOrder[k - 1];
            --k;
        }
        FOrder[k] = v;
    }
    return FOrder;
}

std::vector<std::int32_t> UpcomingOrder(const TBossRespArray& items) {
    TUpcomingOrder order;
    return order.Update(items);
}

}  // namespace bosstimer
