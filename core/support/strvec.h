// String vectors: argument vectors, environments and sorted name lists.
#pragma once

#include <string>
#include <vector>

using strvec = std::vector<std::string>;
