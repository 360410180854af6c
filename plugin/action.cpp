/*
 * Turns one JSON event into two lines of text, with HandleEvent stopping at the first step that
 * fails, so that nothing is written for a refused event.
 */
#include "plugin/action.h"

#include "plugin/command.h"

namespace korvo::plugin {

korvo::Error exampleAction(const core::v2::Event& event, std::ostream& out) {
  out << "hello world: " << foo << '\n';
  out << "Event Key: " << event.Entity->ObjectMeta.Name << '-' << event.Check->ObjectMeta.Name << '\n';
  return {};
}

korvo::Error HandleEvent(std::string_view input, std::ostream& out) {
  core::v2::Event event;
  if (Error e = event.UnmarshalJSON(input)) return Error::New("failed to unmarshal stdin data: " + e.message());
  if (Error e = event.Validate()) return Error::New("failed to validate event: " + e.message());
  // exampleAction dereferences event.Check, so an event without one must stop here.
  if (!event.HasCheck()) return Error::New("event does not contain check");
  return exampleAction(event, out);
}

}  // namespace korvo::plugin
