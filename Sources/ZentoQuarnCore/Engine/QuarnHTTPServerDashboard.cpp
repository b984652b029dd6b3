// QuarnHTTPServer: the status dashboard, also the page of unknown hosts.
#include "ZentoQuarnCore/Engine/QuarnHTTPServer.hpp"
#include "ZentoQuarnCore/Models/ZentoQuarnSettings.hpp"

namespace zentoquarn {

namespace {

constexpr std::string_view kStyleSheet =
    "body { margin:0; min-height:100vh; font-family:-apple-system,BlinkMacSystemFont,\"SF Pro Display\",sans-serif; "
    "color:#eefcf8; background:linear-gradient(135deg,#156256 0%,#103f3d 48%,#0b2124 100%); display:flex; "
    "align-items:center; justify-content:center; padding:32px; box-sizing:border-box; }\n"
    ".shell { width:100%; max-width:760px; background:rgba(255,255,255,0.07); border:1px solid "
    "rgba(255,255,255,0.16); border-radius:20px; padding:28px; backdrop-filter:blur(22px); box-shadow:0 24px 60px "
    "rgba(0,0,0,0.38); }\n"
    "h1 { margin:0 0 6px; font-size:24px; letter-spacing:-0.02em; }\n"
    ".sub { color:rgba(238,252,248,0.72); font-size:14px; margin-bottom:20px; }\n"
    ".stats { display:flex; flex-wrap:wrap; gap:10px; margin-bottom:20px; }\n"
    ".chip { background:rgba(71,230,193,0.14); border:1px solid rgba(71,230,193,0.34); color:#47e6c1; "
    "border-radius:999px; padding:5px 12px; font-size:12px; font-weight:600; }\n"
    ".list { display:grid; gap:10px; }\n"
    ".site-card { display:flex; justify-content:space-between; align-items:center; gap:12px; text-decoration:none; "
    "color:inherit; background:rgba(255,255,255,0.06); border:1px solid rgba(255,255,255,0.13); border-radius:12px; "
    "padding:13px 16px; transition:background .15s, border-color .15s; }\n"
    ".site-card:hover { background:rgba(71,230,193,0.12); border-color:rgba(71,230,193,0.45); }\n"
    ".domain { font-weight:650; font-size:15px; }\n"
    ".meta { font-size:12px; color:rgba(238,252,248,0.62); margin-top:3px; word-break:break-all; }\n"
    ".pill { font-size:11px; font-weight:700; padding:3px 9px; border-radius:999px; background:rgba(255,255,255,0.12); "
    "color:#dffaf3; }\n"
    ".pill.tls { background:rgba(62,230,168,0.22); color:#3ee6a8; }\n"
    ".empty { padding:20px; text-align:center; color:rgba(238,252,248,0.68); background:rgba(0,0,0,0.18); "
    "border-radius:12px; }\n"
    ".foot { margin-top:18px; display:flex; justify-content:space-between; align-items:center; font-size:12px; "
    "color:rgba(238,252,248,0.55); }\n"
    ".foot a { color:#47e6c1; text-decoration:none; font-weight:600; }\n";

constexpr std::string_view kLoopbackSubtitle = "Local Development Server \u00B7 Deep Emerald Runtime";

void appendSiteCard(std::string& html, const LocalSite& site, std::uint16_t httpPort, std::uint16_t httpsPort,
                    bool portBridgeActive) {
    using zentoquarn::QuarnHTTPServer;
    html += "<a class=\"site-card\" href=\"";
    html += QuarnHTTPServer::escapeHTML(site.urlString(httpPort, httpsPort, portBridgeActive));
    html += "\"><div><div class=\"domain\">";
    html += QuarnHTTPServer::escapeHTML(site.domain);
    html += "</div><div class=\"meta\">";
    html += QuarnHTTPServer::escapeHTML(displayName(site.framework));
    html += " \u00B7 ";
    html += QuarnHTTPServer::escapeHTML(displayName(site.kind));
    html += " \u00B7 ";
    html += QuarnHTTPServer::escapeHTML(site.rootPath);
    html += "</div></div><div class=\"badges\">";
    html += site.httpsEnabled ? "<span class=\"pill tls\">HTTPS</span>" : "<span class=\"pill\">HTTP</span>";
    html += "</div></a>";
}

} // namespace

std::string QuarnHTTPServer::escapeHTML(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

std::string QuarnHTTPServer::buildStatusDashboardHTML(std::string_view requestedHost, bool isHTTPS) const {
    std::uint16_t httpPort = 0;
    std::uint16_t httpsPort = 0;
    {
        std::lock_guard lock(stateLock_);
        httpPort = state_.status.httpPort;
        httpsPort = state_.status.httpsPort;
    }
    const std::shared_ptr<const QuarnRouteTable> table = routes();
    const bool portBridgeActive = table->portBridgeActive();
    const std::vector<LocalSite>* sites = &table->sites();
    const std::vector<std::string>& tlds = table->configuredTLDs();
    const std::string fallbackTLD = tlds.empty() ? std::string(ZentoQuarnSettings::defaultTLD) : tlds.front();
    const std::string shownHost = requestedHost.empty() ? "zentoquarn." + fallbackTLD : std::string(requestedHost);

    std::string tldList;
    for (const std::string& tld : tlds) {
        if (!tldList.empty()) tldList += ", ";
        tldList += "*." + escapeHTML(tld);
    }
    const bool ownHost = requestedHost.empty() || requestedHost == "localhost" || requestedHost == "127.0.0.1" ||
                         requestedHost.starts_with("zentoquarn.");
    const std::string subtitle = ownHost ? std::string(kLoopbackSubtitle)
                                         : "Site '" + escapeHTML(shownHost) + "' is not registered in ZentoQuarn yet.";

    std::string html;
    html.reserve(8192 + sites->size() * 512);
    html += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            "<title>ZentoQuarn \u2014 Local Dev Studio</title>\n<style>\n";
    html += kStyleSheet;
    html += "</style>\n</head>\n<body>\n<main class=\"shell\">\n<h1>ZentoQuarn</h1>\n<div class=\"sub\">";
    html += subtitle;
    html += "</div>\n<div class=\"stats\"><span class=\"chip\">Wildcard: ";
    html += tldList;
    html += "</span><span class=\"chip\">HTTP :" + std::to_string(httpPort) + "</span><span class=\"chip\">HTTPS :" +
            std::to_string(httpsPort) + (isHTTPS ? " (TLS Active)" : "") + "</span><span class=\"chip\">" +
            std::to_string(sites->size()) + " Local Sites</span></div>\n<section class=\"list\">\n";
    if (sites->empty()) {
        html += "<div class=\"empty\">No local sites linked yet. Open <strong>ZentoQuarn</strong> to park a folder or "
                "add a site.</div>";
    } else {
        bool first = true;
        for (const LocalSite& site : *sites) {
            if (!first) html += '\n';
            first = false;
            appendSiteCard(html, site, httpPort, httpsPort, portBridgeActive);
        }
    }
    html += "\n</section>\n<div class=\"foot\"><span>Kelvane Local Dev Studio \u00B7 Requested: <code>";
    html += escapeHTML(shownHost);
    html += "</code></span><a href=\"/zentoquarn-ca.cer\">Download Root CA (.cer)</a></div>\n</main>\n</body>\n</html>\n";
    return html;
}

} // namespace zentoquarn
