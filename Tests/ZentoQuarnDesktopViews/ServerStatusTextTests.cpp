// The panel's server rows in the interface language.
#include "ZentoQuarnDesktop/ServerStatusText.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zentoquarn {
namespace {

using zentokit::ZentoLanguage;

TEST(ServerStatusTextTests, TheHostsStatusesReadInTheInterfaceLanguage) {
    struct Case {
        std::string reported;
        std::string english;
        std::string turkish;
    };
    const Case cases[] = {
        {"running on port 8080", "running on port 8080", "8080 numaralı bağlantı noktasında çalışıyor"},
        {"running on port 53535 (UDP and TCP)", "running on port 53535 (UDP and TCP)",
         "53535 numaralı bağlantı noktasında çalışıyor (UDP ve TCP)"},
        {"running on port 53 (UDP)", "running on port 53 (UDP)",
         "53 numaralı bağlantı noktasında çalışıyor (UDP)"},
        {"stopped", "stopped", "durduruldu"},
        {"not running (Address already in use)", "not running (Address already in use)",
         "çalışmıyor (Address already in use)"},
        // Forms the panel does not know are shown as they came.
        {"running on port eighty", "running on port eighty", "running on port eighty"},
        {"starting", "starting", "starting"},
        {"", "", ""},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(ServerStatusText::status(each.reported, ZentoLanguage::en), each.english);
        EXPECT_EQ(ServerStatusText::status(each.reported, ZentoLanguage::tr), each.turkish);
    }
}

TEST(ServerStatusTextTests, ServerNamesAndTheSiteCountAreTranslated) {
    EXPECT_EQ(ServerStatusText::serverName("HTTP server", ZentoLanguage::en), "HTTP server");
    EXPECT_EQ(ServerStatusText::serverName("HTTPS server", ZentoLanguage::tr), "HTTPS sunucusu");
    EXPECT_EQ(ServerStatusText::serverName("DNS responder", ZentoLanguage::tr), "DNS yanıtlayıcı");
    EXPECT_EQ(ServerStatusText::serverName("SMTP mail catcher", ZentoLanguage::tr), "SMTP posta yakalayıcı");
    EXPECT_EQ(ServerStatusText::serverName("Dump server", ZentoLanguage::tr), "Döküm sunucusu");
    EXPECT_EQ(ServerStatusText::serverName("Some new server", ZentoLanguage::tr), "Some new server");
    EXPECT_EQ(ServerStatusText::siteCount(1, ZentoLanguage::en), "1 site");
    EXPECT_EQ(ServerStatusText::siteCount(3, ZentoLanguage::en), "3 sites");
    EXPECT_EQ(ServerStatusText::siteCount(3, ZentoLanguage::tr), "3 site");
}

} // namespace
} // namespace zentoquarn
