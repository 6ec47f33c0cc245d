/*
 * Builds a query result that carries its own content: the path joins the answer prefix and the id,
 * the answer record takes over the moved texts, and score, snippet and highlight stay absent.
 */
#include "plugin-kit/protocol/QueryMessages.hpp"

#include "plugin-kit/protocol/ItemAddress.hpp"

namespace sorvenix::kit {

ResultItem ResultItem::answerResult(const std::string& answerId, std::string kind, std::string title,
                                    std::optional<std::string> subtitle, std::optional<std::string> symbol,
                                    std::optional<std::string> url) {
  ResultItem result;
  result.path = std::string(ItemAddress::answerPrefix) + answerId;
  result.answer = Answer{std::move(kind), std::move(title), std::move(subtitle), std::move(symbol), std::move(url)};
  return result;
}

}  // namespace sorvenix::kit
