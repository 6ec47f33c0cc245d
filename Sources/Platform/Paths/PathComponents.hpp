// Path names taken apart as text: lastPathComponent, declared and defined
// once in PathNames.hpp (a second definition broke every program linking
// both). Kept so that its includers need no change.
#pragma once

#include "Platform/Paths/PathNames.hpp"
