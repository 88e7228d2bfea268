#pragma once
// Unique names: a fresh process-unique identifier, optionally behind a prefix and "-".

#include <optional>
#include <string>
#include <string_view>

// Any thread. prefix + "-" + identifier, or the identifier alone without a prefix (an empty
// prefix still gives "-" + identifier). No two calls return the same text.
std::string uniqueName(std::optional<std::string_view> prefix);
