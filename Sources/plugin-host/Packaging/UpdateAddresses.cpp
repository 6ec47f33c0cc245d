// The address checks of updates, apart from the transfers: a host that only
// checks addresses (sorvenixd) does not load libcurl.
#include "plugin-host/Packaging/PluginUpdateFetcher.hpp"

#include <boost/url/parse.hpp>

namespace sorvenix::host {

std::string hostOf(const std::string& url) {
  const auto parsed = boost::urls::parse_uri_reference(url);
  if (!parsed || !parsed->has_authority()) return {};
  return std::string(parsed->encoded_host());
}

bool isHTTPS(const std::string& url) {
  const auto parsed = boost::urls::parse_absolute_uri(url);
  return parsed && parsed->scheme() == "https";
}

}  // namespace sorvenix::host
