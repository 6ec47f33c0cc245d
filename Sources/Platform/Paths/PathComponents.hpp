// Path names taken apart as text: lastPathComponent lives with the other
// path spellings (PathNames.hpp); this header stays for its includers.
#pragma once

#include "Platform/Paths/PathNames.hpp"
