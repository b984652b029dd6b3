#pragma once

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

namespace platform {

// The completion token of every awaited operation that reports its error as
// a value: `auto [error, ...] = co_await op(..., platform::kAsTuple);`
// throws nothing, so a failure (a cancelled timer among them) is handled
// where the operation is.
inline constexpr auto kAsTuple = asio::experimental::as_tuple(asio::use_awaitable);

} // namespace platform
