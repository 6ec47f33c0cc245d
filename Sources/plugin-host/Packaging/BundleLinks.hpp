// The rule that keeps an unpacked or copied bundle from reaching the user's
// other files through symbolic links: every link inside the bundle must
// point inside it, both as its text reads (normalised without looking at the
// file system) and once the whole chain of links is resolved by the kernel,
// so that links which each look harmless cannot lead out together
// (a/y -> ../b, x -> a/y/../../out). A link that resolves to nothing (its
// target missing, or a loop) is refused too: it cannot be shown to stay
// inside. A link to the bundle folder itself counts as outside.
//
// Threads: stateless; reads the file system.
#pragma once

#include <string>

namespace sorvenix::host {

// Walks `bundle` (a canonical folder path, links in it not followed) and
// throws PluginError::invalid with "the archive has a link pointing outside
// the plugin: <link's file name> → <link's text>" at the first link that
// fails the rule. Entries whose status cannot be read are passed over; a
// folder that cannot be listed or a link whose text cannot be read throws
// std::filesystem::filesystem_error (a hidden link is never let through).
void checkBundleLinks(const std::string& bundle);

}  // namespace sorvenix::host
