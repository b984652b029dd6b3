#pragma once

#include <filesystem>
#include <string_view>

namespace zentoquarn {

// The names the product goes by on disk, on the bus and in its texts.
struct ProductIdentity {
    static constexpr std::string_view vendorName = "Kelvane";
    static constexpr std::string_view productName = "ZentoQuarn";
    // The lowercase name: the command's name, and the label of the self-test host.
    static constexpr std::string_view commandName = "zentoquarn";
    // Prefix of queue labels, notification names and defaults keys.
    static constexpr std::string_view reverseDNSPrefix = "com.kelvane.zentoquarn.";

    // "<application support>/Kelvane/ZentoQuarn": the folder of the settings,
    // the site registry and the certificate authority. Read from the
    // environment on every call.
    static std::filesystem::path productFolder();
};

} // namespace zentoquarn
