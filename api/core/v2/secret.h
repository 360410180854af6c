// A named reference to a secret, carried by checks, handlers and mutators.
#pragma once

#include "api/core/v2/meta.h"

namespace korvo::core::v2 {

struct Secret {
  std::string Name;
  std::string Secret;
  Bytes XXX_unrecognized;
  int32_t XXX_sizecache = 0;

  KORVO_MESSAGE(::korvo::core::v2::Secret)

  const std::string& GetName() const { return Name; }
  const std::string& GetSecret() const { return Secret; }
  const ::korvo::core::v2::Secret& Proto() const { return *this; }
  ::korvo::core::v2::Secret TestProto() const;
};

// The getter set of Secret: any type offering these getters can build one.
template <class F>
concept SecretFace = requires(const F& f) {
  f.GetName();
  f.GetSecret();
  f.Proto();
};

// A new Secret filled from the getters in field order; references are shared, and
// unrecognised wire bytes are not carried over.
template <SecretFace F>
Secret NewSecretFromFace(const F& face) {
  Secret x;
  x.Name = face.GetName();
  x.Secret = face.GetSecret();
  return x;
}

}  // namespace korvo::core::v2
