// The engine's entry points of a record: written for each record by the generated internal
// header of its schema file (korvo/api/core/v2/internal/<file>.pb.h) and defined in its generated
// source, or by hand where the record has a JSON form of its own:
//
//   void WriteBack(Engine, const R& r, BackWriter& w);         the wire writer, backwards
//   void AppendText(Engine, std::string& out, const R& r);     the one-line text form
//   Error AppendJson(Engine, std::string& out, const R& r);    the JSON writer
//   Error ReadJson(Engine, R& r, JsonReader& in, JsonContext&);    the JSON reader, at the value
//   std::span<const FieldInfo> Fields(Engine, const R*);      the field descriptions
//   constexpr std::string_view RecordName(Engine, const R*);  the record's schema name
//
// The engine's templates reach a nested record through these functions. Their first argument,
// Engine, brings namespace internal into argument-dependent lookup, so a call from a template
// finds the functions of every record declared by the time the template is instantiated.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "korvo/api/core/v2/record.h"

namespace korvo::core::v2::internal {

struct Engine {};

class BackWriter;
class JsonReader;
struct JsonContext;
class JsonKeyHook;
class JsonValueHook;

}  // namespace korvo::core::v2::internal
