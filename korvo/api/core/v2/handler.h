// Handlers: how an event is handed on (a command, a network destination, a gRPC handler or a set
// of handlers), and the socket of a network handler.
#pragma once

#include "korvo/api/core/v2/handler.pb.h"

namespace korvo::core::v2 {

struct Handler {
  KORVO_RECORD(Handler);

  // The name, the type's rules (validateType) and the namespace, the first failure only.
  korvo::Error Validate() const;

  // By exact type: "pipe" needs a command that is not only white space, "tcp" and "udp" a
  // valid socket, "grpc" and "set" nothing more; an empty or other type fails.
  korvo::Error validateType() const;
};

struct HandlerSocket {
  KORVO_RECORD(HandlerSocket);

  // The socket must be present, with a host and a port other than 0.
  static korvo::Error Validate(const HandlerSocket* socket);
  korvo::Error Validate() const { return Validate(this); }
};

}  // namespace korvo::core::v2
