// A type URL with an opaque encoded value.
#pragma once

#include "api/core/v2/internal/schema.h"

namespace korvo::core::v2 {

struct Any {
  std::string TypeUrl;
  Bytes Value;
  Bytes XXX_unrecognized;
  int32_t XXX_sizecache = 0;

  KORVO_MESSAGE(::korvo::core::v2::Any)

  const std::string& GetTypeUrl() const { return TypeUrl; }
  const Bytes& GetValue() const { return Value; }
};

}  // namespace korvo::core::v2
