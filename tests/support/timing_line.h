// SPDX-License-Identifier: MIT
// Tells whether text is exactly one timing line as the viewer prints it.
#pragma once

#include <cctype>
#include <string>

// "Time for last frame  = " then digits, a point, six digits, " seconds",
// and the newline when with_newline is set.
inline bool is_timing_line(const std::string &text, bool with_newline = true) {
  const std::string head = "Time for last frame  = ";
  const std::string tail = with_newline ? " seconds\n" : " seconds";
  if (text.compare(0, head.size(), head) != 0)
    return false;
  size_t i = head.size();
  const size_t whole = i;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
    ++i;
  if (i == whole || i >= text.size() || text[i] != '.')
    return false;
  const size_t fraction = ++i;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
    ++i;
  return i - fraction == 6 && text.compare(i, std::string::npos, tail) == 0;
}
