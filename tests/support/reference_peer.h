#pragma once

#include <QNetworkAccessManager>
#include <QProcess>
#include <QString>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace wrenfal::testing {

// The reference conversation service (peer/), started on a free port of
// 127.0.0.1 without its companion voice, steered through /control/.
class ReferencePeer {
public:
    // False where scripts/deps.sh has not installed the service's npm packages: it cannot run here.
    static bool packagesInstalled();
    // Null, with the reason in `why`, when node or the peer cannot start.
    static std::unique_ptr<ReferencePeer> start(std::string& why);
    // The same on a test network's service host (tests/net/two-hosts.sh),
    // when this runs inside one; null with the reason otherwise. Its base
    // URL is over the network's wire; its controls go over the control link,
    // so they never queue with a call on a small wire.
    static std::unique_ptr<ReferencePeer> startOnServiceHost(std::string& why);
    ~ReferencePeer();

    QString baseURL() const { return baseURL_; }
    // POST /control/<route> with a JSON body; true on {"ok":true}.
    bool control(const std::string& route,
                 const nlohmann::ordered_json& body = nlohmann::ordered_json::object());
    // The same, giving the whole answer (null on failure) for controls that report what they did.
    nlohmann::ordered_json
    controlReply(const std::string& route,
                 const nlohmann::ordered_json& body = nlohmann::ordered_json::object());
    // GET /control/received; null on failure.
    nlohmann::ordered_json received();
    // The peer's own log so far, for failure messages.
    std::string log();

private:
    ReferencePeer() = default;
    static std::unique_ptr<ReferencePeer> launch(const QString& program, const QStringList& arguments,
                                                 std::string& why);
    nlohmann::ordered_json request(const QString& path, const std::string* body);

    QProcess process_;
    QNetworkAccessManager network_;
    QString baseURL_;
    QString controlURL_; // where control requests go: the base URL but on a test network
    std::string log_;
};

} // namespace wrenfal::testing
