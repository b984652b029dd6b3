#include "ZentoQuarnDesktop/CaughtItemsModel.hpp"

#include "Platform/Text.hpp"
#include "ZentoKit/Localization/ZentoText.hpp"
#include "ZentoQuarnCore/Engine/QuarnMailDecoding.hpp"
#include "ZentoQuarnDesktop/MailHTMLText.hpp"
#include "ZentoQuarnRuntime/MailAttachment.hpp"

#include <QDateTime>

#include <utility>

namespace zentoquarn {

namespace {

using zentokit::ZentoLanguage;
using zentokit::zentoText;

// A body past this is cut in the view (with a note): a 60 MB mail stays
// readable and the panel responsive. Copying takes what is shown.
constexpr std::size_t kShownBodyBytes = 1024 * 1024;

std::string shownBody(const std::string& body, ZentoLanguage language) {
    if (body.size() <= kShownBodyBytes) return body;
    // Cut on a character's first byte, not inside one.
    std::size_t cut = kShownBodyBytes;
    while (cut > 0 && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80) --cut;
    const std::string more = std::to_string(body.size() - cut);
    return body.substr(0, cut) + "\n… " + zentoText(more + " more bytes not shown", more + " bayt daha gösterilmiyor", language);
}

// The local time of day, as the panel's clock shows it.
std::string timeOfDay(std::chrono::system_clock::time_point time) {
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(milliseconds).toString(QStringLiteral("HH:mm:ss")).toStdString();
}

void addSection(std::string& text, const std::string& heading, const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    text += "\n" + heading + ":\n";
    for (const std::string& line : lines) text += "  " + line + "\n";
}

} // namespace

CaughtItem CaughtItem::of(const CaughtDevEmail& email) {
    CaughtItem item;
    item.kind = Kind::mail;
    item.receivedAt = email.receivedAt;
    item.sender = email.from;
    item.title = email.subject;
    item.recipients = email.to;
    item.codes = email.detectedOTPs;
    item.links = email.detectedLinks;
    for (const MailAttachment& attachment : MailAttachment::list(email.rawSource)) {
        item.attachments.push_back(attachment.label());
    }
    item.body = email.textBody;
    if (email.htmlBody) {
        std::string readable = mailHTMLText(*email.htmlBody);
        if (platform::trimmed(email.textBody) == platform::trimmed(QuarnMailDecoding::stripHTMLTags(*email.htmlBody))) {
            // A mail without a text part has its text made from the HTML by
            // the catcher, every tag a space: shown once, read as a browser
            // lays it out.
            item.body = std::move(readable);
        } else if (readable != platform::trimmed(email.textBody)) {
            item.htmlText = std::move(readable);
        }
    }
    return item;
}

CaughtItem CaughtItem::of(const DumpEntry& dump) {
    CaughtItem item;
    item.kind = Kind::dump;
    item.receivedAt = dump.receivedAt;
    item.sender = dump.origin;
    item.title = dump.label;
    item.body = dump.payloadJSON;
    return item;
}

std::string CaughtItem::headline(ZentoLanguage language) const {
    if (!title.empty()) return title;
    return kind == Kind::mail ? zentoText("(no subject)", "(konu yok)", language)
                              : zentoText("Dump (no label)", "Döküm (etiketsiz)", language);
}

std::string CaughtItem::byline() const {
    const std::string time = timeOfDay(receivedAt);
    return sender.empty() ? time : sender + " · " + time;
}

std::string CaughtItem::detailText(ZentoLanguage language) const {
    std::string text;
    if (kind == Kind::mail) {
        text += zentoText("From", "Gönderen", language) + ": " + sender + "\n";
        text += zentoText("To", "Alıcı", language) + ": " + platform::joined(recipients, ", ") + "\n";
        text += zentoText("Subject", "Konu", language) + ": " + title + "\n";
    } else {
        text += zentoText("Label", "Etiket", language) + ": " + headline(language) + "\n";
        text += zentoText("Origin", "Kaynak", language) + ": " + sender + "\n";
    }
    text += zentoText("Received", "Alındı", language) + ": " + timeOfDay(receivedAt) + "\n";
    addSection(text, zentoText("Codes", "Kodlar", language), codes);
    addSection(text, zentoText("Links", "Bağlantılar", language), links);
    addSection(text, zentoText("Attachments", "Ekler", language), attachments);
    // Appended, not "\n" + a temporary: GCC 12 warns falsely of an overlapping copy there.
    if (!body.empty()) text.append("\n").append(shownBody(body, language)).append("\n");
    if (!htmlText.empty()) {
        text.append("\n")
            .append(zentoText("HTML body (tags removed)", "HTML gövdesi (etiketler kaldırıldı)", language))
            .append(":\n")
            .append(shownBody(htmlText, language))
            .append("\n");
    }
    return text;
}

void CaughtItemsModel::add(CaughtItem item) {
    items_.push_front(std::move(item));
    if (items_.size() > capacity) items_.pop_back();
    emit changed();
}

} // namespace zentoquarn
