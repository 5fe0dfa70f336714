// compareVersions: the order of two dotted version texts.
#pragma once

#include <string>

// -1, 0 or 1: the dot-separated parts compared as decimal numbers, first part first; with all
// common parts equal the text with more parts is the greater, and anything after a number other
// than "." ends the comparison as equal.
int compareVersions(const std::wstring& a, const std::wstring& b);
