#pragma once

#include <QObject>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zentoquarn {

// The servers' latest statuses as the desktop's views show them: one row per
// server in the order the servers first reported, with the texts the headless
// host prints, and the number of sites of the running configuration.
// GUI thread only; the runtime reaches it through queued calls.
class ServerStatusModel : public QObject {
    Q_OBJECT
public:
    struct Row {
        std::string server;
        std::string status;
        bool operator==(const Row&) const = default;
    };

    explicit ServerStatusModel(QObject* parent = nullptr) : QObject(parent) {}

    const std::vector<Row>& rows() const { return rows_; }
    std::optional<std::string> status(const std::string& server) const;
    // Absent until the first configuration was loaded.
    std::optional<std::size_t> siteCount() const { return siteCount_; }

    void setStatus(const std::string& server, const std::string& status);
    void setSiteCount(std::size_t count);

signals:
    void changed();

private:
    std::vector<Row> rows_;
    std::optional<std::size_t> siteCount_;
};

} // namespace zentoquarn
