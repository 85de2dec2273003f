#pragma once

#include <algorithm>
#include <limits>
#include <span>
#include <type_traits>
#include <vector>

#include "core/Maybe.h"
#include "core/WorkerPool.h"

namespace Tarn::Publish {

// Runs a function that returns a Maybe on every item, on all cores. Gives the values in the order of the items, or the
// failure of the first item that has one.
template <class Item, class Function, class Value = typename std::invoke_result_t<Function, const Item&>::ValueType>
Maybe<std::vector<Value>> MapInParallel(std::span<const Item> items, Function function) {
    std::vector<Maybe<Value>> results(items.size());
    const auto maxThreads = static_cast<uint8_t>(std::min<size_t>(items.size(), std::numeric_limits<uint8_t>::max()));
    WorkerPool<size_t> pool({.threadName = "Publisher",
                             .threads = ThreadCount{.maximum = maxThreads}.Resolve(),
                             .run = [&](size_t i, uint32_t) { results[i] = function(items[i]); }});
    for (size_t i = 0; i < items.size(); ++i) pool.Submit(i);
    pool.WaitUntilIdle();

    std::vector<Value> values(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        TARN_ASSIGN(values[i], std::move(results[i]));
    }
    return values;
}

}  // namespace Tarn::Publish
