#pragma once

#include "Support/TestSupport.hpp"
#include "ZentoQuarnCore/Models/LocalSite.hpp"

#include <filesystem>
#include <string>

namespace zentotest {

// A small PHP project: a front controller that reports what the router set,
// a static asset, a file with "+" in its name, a folder index, and a hidden
// ".env" in the document root.
inline zentoquarn::LocalSite makePHPProject(const std::filesystem::path& root,
                                            const std::string& domain = "shop.test") {
    const auto publicFolder = root / "public";
    writeFile(publicFolder / "index.php",
              "<?php\n"
              "header('Content-Type: text/plain');\n"
              "$https = $_SERVER['HTTPS'] ?? 'off';\n"
              "echo 'front|', $_SERVER['SCRIPT_NAME'], '|', $_SERVER['PHP_SELF'] ?? '', '|',"
              " $https, '|', $https === 'on' ? $_SERVER['SERVER_PORT'] : '', '|', $_SERVER['HTTP_HOST'] ?? '',"
              " '|', getenv('ZENTOQUARN_SITE_DOMAIN'), '|', file_get_contents('php://input');\n");
    writeFile(publicFolder / "docs" / "index.php", "<?php echo 'docs|', $_SERVER['SCRIPT_NAME'];\n");
    writeFile(publicFolder / "css" / "app.css", "body{}");
    writeFile(publicFolder / "a+b.css", "plus");
    writeFile(publicFolder / "hello.php", "<?php echo 'hello from php';\n");
    writeFile(publicFolder / ".env", "SECRET=1\n");
    writeFile(root / ".env", "APP_KEY=secret\n");
    zentoquarn::LocalSite site;
    site.name = domain.substr(0, domain.find('.'));
    site.domain = domain;
    site.rootPath = root.string();
    site.documentRoot = publicFolder.string();
    site.kind = zentoquarn::SiteServingKind::php;
    return zentoquarn::LocalSite::make(site);
}

} // namespace zentotest
