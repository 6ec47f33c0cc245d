// Sessions: one per connection, authenticated by agent.auth, and the
// dispatch of the four other methods under the user's policy.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "Platform/Dispatch/GlobalQueue.hpp"
#include "agent/AgentService.hpp"

namespace sorvenix::agent {

namespace {

std::atomic<std::uint64_t> sessionsMade{0};

// Who asks: the session's client and the session's own name.
struct Asker {
  const std::optional<std::string>& client;
  const std::string& session;
};

struct Session {
  // Names the session in the text helper's turns.
  const std::string key = "session " + std::to_string(++sessionsMade);
  std::mutex mutex;
  // Guarded by mutex:
  bool authorized = false;
  std::optional<std::string> client;
  std::string token;  // the one it authenticated with, looked up again at every request
};

}  // namespace

void AgentService::serve(kit::RPCConnection& connection) {
  auto session = std::make_shared<Session>();
  const std::shared_ptr<AgentService> service = shared_from_this();

  // On the connection's queue, so it takes effect before the connection's
  // later requests are looked at.
  connection.onRequest(std::string(AgentProtocol::auth),
                       [service, session](auto, kit::Params params, kit::Reply reply) {
                         std::map<std::string, std::string> fields;
                         try {
                           fields = kit::decode<std::map<std::string, std::string>>(params);
                         } catch (const kit::RPCError&) {
                         }
                         const auto token = fields.find("token");
                         const auto client = service->clientOf(token == fields.end() ? std::string() : token->second);
                         {
                           std::lock_guard guard(session->mutex);
                           if (client) {
                             session->authorized = true;
                             session->client = *client;
                             session->token = token->second;
                           }
                         }
                         if (client) {
                           reply(kit::Outcome::success());
                         } else {
                           reply.failure(kit::RPCError::denied("unknown session token"));
                         }
                       });

  // The other four: off the connection's queue, so a slow document does not
  // hold up the session's other requests. Each body answers its reply.
  auto dispatch = [&connection, service, session]<class Params>(std::string_view method, auto body) {
    connection.onRequest(std::string(method), [service, session, body](auto, kit::Params params, kit::Reply reply) {
      platform::globalQueue(platform::QoS::userInitiated)
          .async([service, session, body, params = std::move(params), reply] {
            bool authorized;
            std::optional<std::string> client;
            std::string token;
            {
              std::lock_guard guard(session->mutex);
              authorized = session->authorized;
              client = session->client;
              token = session->token;
            }
            // A launch's token is revoked when the program it was given to
            // ends: whatever kept its connection open is no longer that
            // program's agent, not even where the policy lets anyone in,
            // since it would then lose its client's file switch.
            if (authorized && !service->clientOf(token)) {
              reply.failure(kit::RPCError::denied("the session's token was revoked"));
              return;
            }
            if (!service->policy_().enabled && !authorized) {
              reply.failure(AgentProtocol::accessOff());
              return;
            }
            try {
              body(*service, kit::decode<Params>(params), Asker{client, session->key}, reply);
            } catch (...) {
              reply.failure(kit::RPCError::fromCurrentException());
            }
          });
    });
  };
  dispatch.template operator()<AgentSearchParams>(
      AgentProtocol::search, [](AgentService& s, const AgentSearchParams& p, const Asker& c, const kit::Reply& r) {
        s.search(p, c.client, [r](AgentService::SearchOutcome outcome) {
          if (const auto* failure = std::get_if<kit::RPCError>(&outcome)) return r.failure(*failure);
          r.success(std::get<AgentSearchResult>(outcome));
        });
      });
  dispatch.template operator()<AgentRecentParams>(
      AgentProtocol::recent, [](AgentService& s, const AgentRecentParams& p, const Asker& c, const kit::Reply& r) {
        r.success(s.recent(p, c.client));
      });
  dispatch.template operator()<AgentTextParams>(
      AgentProtocol::text, [](AgentService& s, const AgentTextParams& p, const Asker& c, const kit::Reply& r) {
        r.success(s.text(p, c.client, c.session));
      });
  dispatch.template operator()<kit::NoParams>(
      AgentProtocol::status,
      [](AgentService& s, const kit::NoParams&, const Asker&, const kit::Reply& r) { r.success(s.status()); });
}

}  // namespace sorvenix::agent
