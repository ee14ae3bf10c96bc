// The two columns of the help window: key names and their descriptions,
// lines separated by "\n", line n of one column beside line n of the other.
#pragma once

#include <string>

const std::string& HelpKeyText();
const std::string& HelpDescriptionText();
