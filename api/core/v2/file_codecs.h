// Each schema file's varint writer, varint length and field skipper.
#pragma once

#include "api/core/v2/errors.h"
#include "api/core/v2/internal/wire.h"

namespace korvo::core::v2 {

// Pasting the suffix ties each skipper to its own entry in errors.h: skipCheck passes
// files::kCheck, which carries that file's errors. A suffix without such an entry does not
// compile.
#define KORVO_FILE_SKIPPER(S)                                                        \
  inline Result<size_t> skip##S(std::string_view data) {                             \
    return internal::SkipField(data, files::k##S);                                  \
  }
// The caller must leave at least sov(v) bytes before offset, at most 10 for a 64-bit value. For
// example, 300 needs two bytes, so with offset 10 it fills positions 8 and 9 and the function
// returns 8. Working backwards lets a length be written after the payload it describes, once its
// size is known.
#define KORVO_FILE_VARINTS(S)                                                        \
  /* Writes the varint of v to end just before offset; returns where it begins. */ \
  inline size_t encodeVarint##S(std::span<uint8_t> buffer, size_t offset, uint64_t v) { \
    return static_cast<size_t>(internal::PutVarintBack(buffer.data() + offset, v) - buffer.data()); \
  }                                                                                 \
  inline size_t sov##S(uint64_t v) { return internal::Sov(v); }

// Each suffix yields a skip function and, except for Pellam, the encodeVarint and sov pair. They
// are inline, so several translation units can include this header.
KORVO_FILE_SKIPPER(Adhoc)
KORVO_FILE_VARINTS(Adhoc)
KORVO_FILE_SKIPPER(Any)
KORVO_FILE_VARINTS(Any)
KORVO_FILE_SKIPPER(Apikey)
KORVO_FILE_VARINTS(Apikey)
KORVO_FILE_SKIPPER(Asset)
KORVO_FILE_VARINTS(Asset)
KORVO_FILE_SKIPPER(Authentication)
KORVO_FILE_VARINTS(Authentication)
KORVO_FILE_SKIPPER(Check)
KORVO_FILE_VARINTS(Check)
KORVO_FILE_SKIPPER(Entity)
KORVO_FILE_VARINTS(Entity)
KORVO_FILE_SKIPPER(Event)
KORVO_FILE_VARINTS(Event)
KORVO_FILE_SKIPPER(Extension)
KORVO_FILE_VARINTS(Extension)
KORVO_FILE_SKIPPER(Filter)
KORVO_FILE_VARINTS(Filter)
KORVO_FILE_SKIPPER(Handler)
KORVO_FILE_VARINTS(Handler)
KORVO_FILE_SKIPPER(Hook)
KORVO_FILE_VARINTS(Hook)
KORVO_FILE_SKIPPER(Keepalive)
KORVO_FILE_VARINTS(Keepalive)
KORVO_FILE_SKIPPER(Meta)
KORVO_FILE_VARINTS(Meta)
KORVO_FILE_SKIPPER(Metrics)
KORVO_FILE_VARINTS(Metrics)
KORVO_FILE_SKIPPER(Mutator)
KORVO_FILE_VARINTS(Mutator)
KORVO_FILE_SKIPPER(Namespace)
KORVO_FILE_VARINTS(Namespace)
KORVO_FILE_SKIPPER(Pellam)
KORVO_FILE_SKIPPER(Rbac)
KORVO_FILE_VARINTS(Rbac)
KORVO_FILE_SKIPPER(Secret)
KORVO_FILE_VARINTS(Secret)
KORVO_FILE_SKIPPER(Silenced)
KORVO_FILE_VARINTS(Silenced)
KORVO_FILE_SKIPPER(TimeWindow)
KORVO_FILE_VARINTS(TimeWindow)
KORVO_FILE_SKIPPER(Tls)
KORVO_FILE_VARINTS(Tls)
KORVO_FILE_SKIPPER(User)
KORVO_FILE_VARINTS(User)

#undef KORVO_FILE_SKIPPER
#undef KORVO_FILE_VARINTS

}  // namespace korvo::core::v2
