#include "Platform/SocketErrors.hpp"

#include <asio/error.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <ios>
#include <string>
#include <system_error>

namespace {

// The same system number reaches the servers in the system's category (from
// a call of our own), in asio's (from asio's operations) or in the generic
// one; each must be told apart by its number alone.
TEST(SocketErrors, AShortageIsToldByItsNumberInEveryCategory) {
    struct Case {
        std::error_code error;
        bool shortage;
    };
    const auto& asioCategory = asio::error::get_system_category();
    for (const Case& c : {Case{{EMFILE, std::system_category()}, true},
                          Case{{ENFILE, std::system_category()}, true},
                          Case{{ENOBUFS, std::system_category()}, true},
                          Case{{ENOMEM, std::system_category()}, true},
                          Case{asio::error::no_descriptors, true},
                          Case{{ENFILE, asioCategory}, true},
                          Case{std::make_error_code(std::errc::not_enough_memory), true},
                          Case{{ECONNRESET, std::system_category()}, false},
                          Case{{EBADF, asioCategory}, false},
                          Case{asio::error::would_block, false},
                          Case{{EMFILE, std::iostream_category()}, false},
                          Case{{}, false}}) {
        EXPECT_EQ(platform::isResourceShortage(c.error), c.shortage)
            << c.error.category().name() << " " << c.error.value();
    }
}

// Only the listener's own errors end an accept loop, whichever category
// carries them; those of one connection and shortages do not.
TEST(SocketErrors, OnlyTheListenersOwnErrorsBreakIt) {
    const auto& asioCategory = asio::error::get_system_category();
    for (const int number : {EBADF, EINVAL, ENOTSOCK, EOPNOTSUPP}) {
        EXPECT_TRUE(platform::isBrokenListener({number, std::system_category()})) << number;
        EXPECT_TRUE(platform::isBrokenListener({number, asioCategory})) << number;
    }
    EXPECT_TRUE(platform::isBrokenListener(asio::error::bad_descriptor));
    for (const int number : {ECONNABORTED, EPROTO, ETIMEDOUT, ENOSR, EPROTONOSUPPORT, ESOCKTNOSUPPORT, EPERM, EMFILE,
                             ENFILE, ENOBUFS, ENOMEM, EAGAIN, EINTR}) {
        EXPECT_FALSE(platform::isBrokenListener({number, std::system_category()})) << number;
    }
    EXPECT_FALSE(platform::isBrokenListener({EBADF, std::iostream_category()}));
    EXPECT_FALSE(platform::isBrokenListener({}));
}

// Only a system without IPv6 excuses a listener on ::1; a port another
// program holds there does not.
TEST(SocketErrors, OnlyAMissingIPv6IsUnavailable) {
    EXPECT_TRUE(platform::isIPv6Unavailable({EAFNOSUPPORT, std::system_category()}));
    EXPECT_TRUE(platform::isIPv6Unavailable(asio::error::address_family_not_supported));
    EXPECT_TRUE(platform::isIPv6Unavailable({EADDRNOTAVAIL, std::system_category()}));
    EXPECT_FALSE(platform::isIPv6Unavailable(asio::error::address_in_use));
    EXPECT_FALSE(platform::isIPv6Unavailable({EACCES, std::system_category()}));
}

} // namespace
