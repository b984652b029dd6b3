#pragma once

#include "ZentoKit/Localization/ZentoLanguage.hpp"
#include "ZentoQuarnCore/Models/CaughtDevEmail.hpp"
#include "ZentoQuarnCore/Models/DumpEntry.hpp"

#include <QObject>

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <vector>

namespace zentoquarn {

// One caught mail or received dump as the desktop shows it. It is the user's
// own data: kept whole (links and codes unmasked) and never logged.
struct CaughtItem {
    enum class Kind { mail, dump };

    Kind kind = Kind::mail;
    std::chrono::system_clock::time_point receivedAt;
    // The mail's sender, the dump's origin.
    std::string sender;
    // The mail's subject, the dump's label (empty: none).
    std::string title;
    std::vector<std::string> recipients;
    std::vector<std::string> codes;
    std::vector<std::string> links;
    // Each attachment's name and size.
    std::vector<std::string> attachments;
    // The mail's text body, the dump's payload.
    std::string body;
    // The mail's HTML body with its tags removed; empty without one.
    std::string htmlText;

    static CaughtItem of(const CaughtDevEmail& email);
    static CaughtItem of(const DumpEntry& dump);

    // The list's first line: the subject or the dump's label.
    std::string headline(zentokit::ZentoLanguage language) const;
    // The list's second line: the sender and the local time of day.
    std::string byline() const;
    // Everything there is to read, as plain text to show and to copy.
    std::string detailText(zentokit::ZentoLanguage language) const;
};

// The most recent caught mails and dumps, newest first. GUI thread only; the
// runtime reaches it through queued calls.
class CaughtItemsModel : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t capacity = 20;

    explicit CaughtItemsModel(QObject* parent = nullptr) : QObject(parent) {}

    const std::deque<CaughtItem>& items() const { return items_; }
    // Puts `item` first and drops the oldest one past the capacity.
    void add(CaughtItem item);

signals:
    void changed();

private:
    std::deque<CaughtItem> items_;
};

} // namespace zentoquarn
