// A shared library of the consumer's own, with korvo::core linked into it.
#pragma once

#include <string>

// The path a handler given as JSON is stored under, or the reason it is refused.
std::string HandlerPath(const std::string& json);
