#pragma once
// Compares a text with a golden file checked in beside the tests, and writes the file instead when
// the environment variable YOX_UPDATE_GOLDEN is set to 1 (how a golden file is made or updated:
// run the suite once with it set, then read the diff before committing).
//
// Any thread; one caller per file at a time.

#include <filesystem>
#include <string>

namespace yoxtest
{

// Empty when the file holds exactly `actual` (or was just written); otherwise a description of the
// first difference: its line number and the two lines, or that the file is missing.
std::string goldenFileDifference(const std::string& actual, const std::filesystem::path& file);

// The text with every printed pointer ("0x" and at least six hex digits, which differ from run to
// run) replaced by "0x<address>".
std::string withoutAddresses(const std::string& text);

} // namespace yoxtest
