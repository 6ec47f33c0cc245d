// Opening a link of a card in the user's browser: `xdg-open URL`, started
// directly with the URL as its one argument (never through a shell), found
// on PATH. Only http and https links are opened.
//
// Any thread. The child is reaped by a detached thread.
#pragma once

#include <string>

namespace sorvenix::preview {

// Starts the opener for `url`. false with a message in `error` when the URL
// is not http(s) or the opener cannot be started; what the opener does with
// the URL is not waited for.
bool openLink(const std::string& url, std::string& error);

}  // namespace sorvenix::preview
