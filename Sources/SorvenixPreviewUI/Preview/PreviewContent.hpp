// The structured content of a preview page, as the cards read it: the plug-in
// kit's record, which also carries it inside the page.
#pragma once

#include "plugin-kit/preview/PreviewContent.hpp"
#include "plugin-kit/preview/PreviewLook.hpp"

namespace sorvenix::preview {

using PreviewContent = kit::PreviewContent;
using PreviewLook = kit::PreviewLook;

}  // namespace sorvenix::preview
