// String building for messages and generated sources (the standard library in
// use predates std::format).
#pragma once

#include <sstream>
#include <string>

namespace splash::fontgen {

template <typename... Parts> std::string Cat(const Parts &...parts) {
  std::ostringstream out;
  (out << ... << parts);
  return out.str();
}

} // namespace splash::fontgen
