// The lobby's names for the framework's UTF-8 helpers (app/util/Utf8.h): the
// lobby's texts are bytes, and the lobby server closes the connection on a
// line that is not UTF-8.
#pragma once

#include "app/util/Utf8.h"

namespace springlobby {

using ::IsUtf8Character;
using ::Utf8CharacterCount;
using ::Utf8NextBoundary;
using ::Utf8PrefixWithin;
using ::Utf8PreviousBoundary;
using ::Utf8SequenceLength;

}  // namespace springlobby
