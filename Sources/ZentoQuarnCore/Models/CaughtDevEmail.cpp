/*
 * Converts a caught message to and from a JSON object. Identifier and timestamp go through the
 * shared record coding helpers, the other fields through the JSON library's own conversions. Key
 * names must stay the same in both directions, since reading looks each one up by the name used in
 * writing.
 */
#include "ZentoQuarnCore/Models/CaughtDevEmail.hpp"

#include <nlohmann/json.hpp>

#include "ZentoQuarnCore/Models/RecordCoding.hpp"

namespace zentoquarn {

using namespace recordcoding;

void to_json(nlohmann::json& json, const CaughtDevEmail& email) {
    json = nlohmann::json{
        {"id", encodeUUID(email.id)},
        {"receivedAt", encodeDate(email.receivedAt)},
        {"from", email.from},
        {"to", email.to},
        {"subject", email.subject},
        {"textBody", email.textBody},
        {"rawHeaders", email.rawHeaders},
        {"rawSource", email.rawSource},
        {"detectedOTPs", email.detectedOTPs},
        {"detectedLinks", email.detectedLinks},
        {"isRead", email.isRead},
    };
    // Left out rather than written as null, so an absent HTML part stays distinct from an empty
    // one, which is written as "".
    if (email.htmlBody) {
        json["htmlBody"] = *email.htmlBody;
    }
}

void from_json(const nlohmann::json& json, CaughtDevEmail& email) {
    // Filled apart from the target: `at` throws on a missing key and `get` on a wrong type, and
    // `email` then keeps its former value.
    CaughtDevEmail decoded;
    decoded.id = decodeUUID(json.at("id"));
    decoded.receivedAt = decodeDate(json.at("receivedAt"));
    decoded.from = json.at("from").get<std::string>();
    decoded.to = json.at("to").get<std::vector<std::string>>();
    decoded.subject = json.at("subject").get<std::string>();
    decoded.textBody = json.at("textBody").get<std::string>();
    if (auto html = json.find("htmlBody"); html != json.end() && !html->is_null()) {
        decoded.htmlBody = html->get<std::string>();
    }
    decoded.rawHeaders = json.at("rawHeaders").get<std::map<std::string, std::string>>();
    decoded.rawSource = json.at("rawSource").get<std::string>();
    decoded.detectedOTPs = json.at("detectedOTPs").get<std::vector<std::string>>();
    decoded.detectedLinks = json.at("detectedLinks").get<std::vector<std::string>>();
    decoded.isRead = json.at("isRead").get<bool>();
    email = std::move(decoded);
}

} // namespace zentoquarn
