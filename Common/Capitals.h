#pragma once
// The capital cities of 197 countries, by country in English alphabetical order (UTF-8).

#include <array>
#include <string_view>

extern const std::array<std::string_view, 197> capitals;
