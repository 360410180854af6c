// protoc-gen-korvo: the record generator. protoc runs it at build time on every schema file of
// package korvo.core.v2 at once; from each file and the options of korvo_options.proto it writes
//
//   korvo/api/core/v2/<file>.pb.h           the records: members, getters, face concepts,
//                                           New<X>FromFace, the file's decode errors and codec
//                                           helpers; a record with behaviour gets a body macro,
//                                           KORVO_RECORD_<X>, that its family header
//                                           (korvo/api/core/v2/<file>.h) puts inside the struct
//   korvo/api/core/v2/internal/<file>.pb.h  the engine's entry points of the file's records
//   korvo/api/core/v2/<file>.pb.cpp         the codec declarations that drive the engine, the
//                                           codec operations, the decode errors, TestProto and the
//                                           generated resource operations
//
// and, for all files together, korvo/api/core/v2/registry.pb.cpp (the registered message types,
// map-entry types and files, in registration order) and korvo/api/core/v2/internal/descriptors.pb.cpp
// (each file's gzip-compressed descriptor).
//
// It is a protoc plugin on libprotoc, as code generators of the protocol-buffers world are: protoc
// parses the schema files and hands the plugin their descriptors with the options already read.

#include <google/protobuf/compiler/code_generator.h>
#include <google/protobuf/compiler/plugin.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/io/zero_copy_stream.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "korvo_options.pb.h"

namespace {

namespace pb = google::protobuf;
using pb::Descriptor;
using pb::FieldDescriptor;
using pb::FileDescriptor;

constexpr char kPackage[] = "korvo.core.v2";
const std::string kNs = "::korvo::core::v2::";
// Where the generated files go, and how they and the headers beside them are included.
const std::string kDir = "korvo/api/core/v2/";

std::string Include(const std::string& path) { return "#include \"" + path + "\"\n"; }

struct Refused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// ---- naming ---------------------------------------------------------------

// "time_window.proto" -> "time_window"
std::string Stem(const FileDescriptor* file) {
  std::string name = file->name();
  return name.substr(0, name.rfind(".proto"));
}

// Each letter after an underscore, and the first, in upper case; the underscores dropped.
std::string CamelCase(const std::string& name) {
  std::string out;
  bool upper = true;
  for (char c : name) {
    if (c == '_') {
      upper = true;
      continue;
    }
    out += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return out;
}

// The codec suffix of a file: "time_window.proto" -> "TimeWindow".
std::string Suffix(const FileDescriptor* file) { return CamelCase(Stem(file)); }

std::string Quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// ---- what a field and a record are ------------------------------------------

struct Field {
  const FieldDescriptor* fd;
  std::string member;    // C++ member name
  std::string type;      // C++ member type
  std::string init;      // " = 0" for scalars
  std::string json_key;  // empty for kNever and kInline
  std::string rule;      // JsonRule enumerator
  bool embed = false;
  const Descriptor* value_message = nullptr;  // the message of a message field, or of a map value
  bool by_value = false;                      // a singular message held by value
};

struct Getter {
  std::string name;  // GetName
  std::string type;  // the member's type
  std::string expr;  // the member, as reached from the record (ObjectMeta.Name)
};

struct Record {
  const Descriptor* d;
  std::vector<Field> fields;
  bool json_only, face, plain_getters, behaviour, custom_writer, custom_reader, hooked_writer;
  const korvo::options::Resource* resource = nullptr;
};

std::string Scalar(const FieldDescriptor* f, std::string* init) {
  switch (f->type()) {
    case FieldDescriptor::TYPE_STRING: return "std::string";
    case FieldDescriptor::TYPE_BYTES: return "Bytes";
    case FieldDescriptor::TYPE_BOOL: *init = " = false"; return "bool";
    case FieldDescriptor::TYPE_INT32: *init = " = 0"; return "int32_t";
    case FieldDescriptor::TYPE_INT64: *init = " = 0"; return "int64_t";
    case FieldDescriptor::TYPE_UINT32: *init = " = 0"; return "uint32_t";
    case FieldDescriptor::TYPE_UINT64: *init = " = 0"; return "uint64_t";
    case FieldDescriptor::TYPE_DOUBLE: *init = " = 0"; return "double";
    case FieldDescriptor::TYPE_FLOAT: *init = " = 0"; return "float";
    default:
      throw Refused(f->full_name() + ": the record engine has no member kind for " + f->type_name());
  }
}

bool JsonOnly(const FileDescriptor* file) { return file->options().GetExtension(korvo::options::json_only); }

Field MakeField(const FieldDescriptor* fd) {
  const pb::FieldOptions& o = fd->options();
  Field f{fd};
  f.embed = o.GetExtension(korvo::options::embed);
  const bool nullable = o.GetExtension(korvo::options::nullable);
  std::string init;
  if (fd->is_map()) {
    const FieldDescriptor* key = fd->message_type()->map_key();
    const FieldDescriptor* value = fd->message_type()->map_value();
    if (key->type() != FieldDescriptor::TYPE_STRING) throw Refused(fd->full_name() + ": map keys must be strings");
    if (value->type() == FieldDescriptor::TYPE_MESSAGE) {
      f.value_message = value->message_type();
      f.type = "Map<Ref<" + kNs + f.value_message->name() + ">>";
    } else if (value->type() == FieldDescriptor::TYPE_STRING) {
      f.type = "Map<std::string>";
    } else {
      throw Refused(fd->full_name() + ": map values must be strings or messages");
    }
  } else if (fd->type() == FieldDescriptor::TYPE_MESSAGE) {
    f.value_message = fd->message_type();
    const std::string name = kNs + f.value_message->name();
    const std::string element = nullable ? "Ref<" + name + ">" : name;
    f.type = fd->is_repeated() ? "List<" + element + ">" : element;
    f.by_value = !fd->is_repeated() && !nullable;
  } else if (fd->is_repeated()) {
    if (fd->type() != FieldDescriptor::TYPE_STRING) throw Refused(fd->full_name() + ": only strings may repeat");
    f.type = "List<std::string>";
  } else {
    f.type = Scalar(fd, &init);
    f.init = init;
  }
  if (f.embed && !f.by_value) throw Refused(fd->full_name() + ": an embedded message must be held by value");

  f.member = o.HasExtension(korvo::options::member_name) ? o.GetExtension(korvo::options::member_name)
             : f.embed                                   ? f.value_message->name()
                                                         : CamelCase(fd->name());

  // The JSON key and rule.
  if (!o.HasExtension(korvo::options::json_tag)) {
    if (f.embed) {
      f.rule = "kInline";
    } else {
      f.json_key = fd->name();
      f.rule = "kOmitEmpty";
    }
  } else {
    const std::string tag = o.GetExtension(korvo::options::json_tag);
    if (tag == "-") {
      f.rule = "kNever";
    } else {
      const size_t comma = tag.find(',');
      f.json_key = tag.substr(0, comma);
      const std::string flags = comma == std::string::npos ? "" : tag.substr(comma);
      if (flags != "" && flags != ",omitempty") throw Refused(fd->full_name() + ": unknown JSON tag " + tag);
      // A message held by value is never empty to the writer: both forms always write it.
      f.rule = flags == ",omitempty" && !f.by_value ? "kOmitEmpty" : "kAlways";
    }
  }
  if (o.GetExtension(korvo::options::json_empty_array)) {
    if (!fd->is_repeated() || fd->is_map() || f.rule != "kAlways")
      throw Refused(fd->full_name() + ": json_empty_array needs a list that JSON always writes");
    f.rule = "kEmptyArray";
  }
  return f;
}

Record MakeRecord(const Descriptor* d) {
  const pb::MessageOptions& o = d->options();
  Record r{d};
  r.json_only = JsonOnly(d->file());
  r.face = o.GetExtension(korvo::options::face);
  r.plain_getters = o.GetExtension(korvo::options::plain_getters) && !r.json_only;
  if (r.json_only && (r.face || o.HasExtension(korvo::options::resource)))
    throw Refused(d->full_name() + ": a record with a JSON form only has no face and is no resource");
  r.behaviour = o.GetExtension(korvo::options::behaviour);
  r.custom_writer = o.GetExtension(korvo::options::custom_json_writer);
  r.custom_reader = o.GetExtension(korvo::options::custom_json_reader);
  r.hooked_writer = o.GetExtension(korvo::options::json_value_hook);
  if (o.HasExtension(korvo::options::resource)) r.resource = &o.GetExtension(korvo::options::resource);
  for (int i = 0; i < d->nested_type_count(); ++i) {
    if (!d->nested_type(i)->options().map_entry()) throw Refused(d->full_name() + ": nested messages are not records");
  }
  if (d->enum_type_count() > 0 || d->oneof_decl_count() > 0)
    throw Refused(d->full_name() + ": enumerations and one-of groups have no record form");
  for (int i = 0; i < d->field_count(); ++i) r.fields.push_back(MakeField(d->field(i)));
  std::sort(r.fields.begin(), r.fields.end(),
            [](const Field& a, const Field& b) { return a.fd->number() < b.fd->number(); });
  return r;
}

// Whether a field has a getter of its own: every field of a face record; of other records,
// every field but an embedded one, whose record's getters answer instead.
bool OwnGetter(const Record& r, const Field& f) { return !r.json_only && (r.face || !f.embed); }

// The getters a record answers: its own, in field order, then those of each embedded record
// (shallower ones first; a name already answered is not answered again).
std::vector<Getter> Getters(const Descriptor* d, const std::string& prefix = "") {
  std::vector<Getter> out;
  std::set<std::string> names;
  const Record r = MakeRecord(d);
  for (const Field& f : r.fields) {
    if (!OwnGetter(r, f)) continue;
    out.push_back({"Get" + f.member, f.type, prefix + f.member});
    names.insert(out.back().name);
  }
  for (const Field& f : r.fields) {
    if (!f.embed) continue;
    for (Getter& g : Getters(f.value_message, prefix + f.member + ".")) {
      if (names.insert(g.name).second) out.push_back(std::move(g));
    }
  }
  return out;
}

// Where the record keeps its metadata: the path to an embedded ObjectMeta ("ObjectMeta",
// "HookConfig.ObjectMeta"), or empty.
std::string MetadataPath(const Record& r) {
  for (const Field& f : r.fields) {
    if (!f.embed) continue;
    if (f.value_message->full_name() == std::string(kPackage) + ".ObjectMeta") return f.member;
    const std::string inner = MetadataPath(MakeRecord(f.value_message));
    if (!inner.empty()) return f.member + "." + inner;
  }
  return "";
}

// The embedded record whose face a record without a face of its own answers with (Go-style
// promotion of Proto and TestProto), or null.
const Field* EmbeddedFace(const Record& r) {
  if (r.face) return nullptr;
  for (const Field& f : r.fields) {
    if (f.embed && f.value_message->options().GetExtension(korvo::options::face)) return &f;
  }
  return nullptr;
}

// Whether a file's codec writes varints of its own: every kind but a boolean does.
bool NeedsVarints(const FileDescriptor* file) {
  for (int i = 0; i < file->message_type_count(); ++i) {
    const Descriptor* d = file->message_type(i);
    for (int j = 0; j < d->field_count(); ++j)
      if (d->field(j)->type() != FieldDescriptor::TYPE_BOOL) return true;
  }
  return false;
}

bool HasBehaviour(const FileDescriptor* file) {
  for (int i = 0; i < file->message_type_count(); ++i)
    if (file->message_type(i)->options().GetExtension(korvo::options::behaviour)) return true;
  return false;
}

// The header that completes a file's records: the family header when some record has behaviour.
std::string PublicHeader(const FileDescriptor* file) {
  return kDir + Stem(file) + (HasBehaviour(file) ? ".h" : ".pb.h");
}

std::string Comment(const Descriptor* d, const std::string& indent) {
  pb::SourceLocation where;
  if (!d->GetSourceLocation(&where)) return "";
  std::string out;
  std::istringstream lines(where.leading_comments);
  for (std::string line; std::getline(lines, line);) {
    out += indent + "//" + line + "\n";
  }
  return out;
}

// ---- writers ---------------------------------------------------------------

class Out {
 public:
  explicit Out(pb::compiler::GeneratorContext* context, const std::string& name)
      : stream_(context->Open(name)) {}
  ~Out() {
    const std::string& s = text_.str();
    size_t at = 0;
    while (at < s.size()) {
      void* data = nullptr;
      int size = 0;
      if (!stream_->Next(&data, &size)) return;
      const size_t n = std::min(s.size() - at, static_cast<size_t>(size));
      std::copy_n(s.data() + at, n, static_cast<char*>(data));
      at += n;
      if (n < static_cast<size_t>(size)) stream_->BackUp(size - static_cast<int>(n));
    }
  }
  template <class T>
  Out& operator<<(const T& v) {
    text_ << v;
    return *this;
  }

 private:
  std::unique_ptr<pb::io::ZeroCopyOutputStream> stream_;
  std::ostringstream text_;
};

// The members, codec operations and getters of a record, one declaration a line.
std::vector<std::string> Body(const Record& r) {
  std::vector<std::string> lines;
  const std::string name = r.d->name();
  for (const Field& f : r.fields) lines.push_back(f.type + " " + f.member + f.init + ";");
  if (!r.json_only) {
    lines.push_back("Bytes XXX_unrecognized;");
    lines.push_back("int32_t XXX_sizecache = 0;");
  }
  lines.push_back("");
  lines.push_back((r.json_only ? "KORVO_JSON_MESSAGE(" : "KORVO_MESSAGE(") + kNs + name + ");");
  if (!r.json_only) lines.push_back("");
  const std::vector<Getter> getters = Getters(r.d);
  for (const Getter& g : getters) {
    lines.push_back("const " + g.type + "& " + g.name + "() const { return " + g.expr + "; }");
  }
  if (r.plain_getters) {
    for (const Field& f : r.fields) {
      if (!OwnGetter(r, f)) continue;
      lines.push_back("static const " + f.type + "& Get" + f.member + "(const " + kNs + name + "* self) { return self ? self->" +
                      f.member + " : EmptyOf<" + f.type + ">(); }");
    }
  }
  if (r.face) {
    lines.push_back("const " + kNs + name + "& Proto() const { return *this; }");
    lines.push_back(kNs + name + "& Proto() { return *this; }");
    lines.push_back(kNs + name + " TestProto() const;");
  } else if (const Field* e = EmbeddedFace(r)) {
    const std::string type = kNs + e->value_message->name();
    lines.push_back("const " + type + "& Proto() const { return " + e->member + "; }");
    lines.push_back(type + "& Proto() { return " + e->member + "; }");
    lines.push_back(type + " TestProto() const { return " + e->member + ".TestProto(); }");
  }
  if (r.resource) {
    const korvo::options::Resource& res = *r.resource;
    const std::string meta = MetadataPath(r);
    const std::string rbac = res.has_rbac_name() ? res.rbac_name() : res.store_prefix();
    const bool namespaced = !meta.empty() && res.path() != korvo::options::Resource::CLUSTER &&
                            res.path() != korvo::options::Resource::FIXED;
    lines.push_back("");
    if (!res.name_member().empty()) {
      lines.push_back("::korvo::core::v2::ObjectMeta GetObjectMeta() const { ::korvo::core::v2::ObjectMeta m; m.Name = " +
                      res.name_member() + "; return m; }");
    } else if (meta.empty()) {
      lines.push_back("::korvo::core::v2::ObjectMeta GetObjectMeta() const { return {}; }");
    }
    lines.push_back("std::string RBACName() const { return " + Quoted(rbac) + "; }");
    if (namespaced) {
      lines.push_back("void SetNamespace(std::string ns) { " + meta + ".Namespace = std::move(ns); }");
    } else {
      lines.push_back("void SetNamespace(std::string) {}");
    }
    if (!meta.empty()) {
      lines.push_back("void SetObjectMeta(::korvo::core::v2::ObjectMeta meta) { " + meta + " = std::move(meta); }");
    } else if (!res.name_member().empty()) {
      lines.push_back("void SetObjectMeta(::korvo::core::v2::ObjectMeta meta) { " + res.name_member() +
                      " = std::move(meta.Name); }");
    } else {
      lines.push_back("void SetObjectMeta(::korvo::core::v2::ObjectMeta) {}");
    }
    lines.push_back("std::string StorePrefix() const { return " + Quoted(res.store_prefix()) + "; }");
    if (res.path() != korvo::options::Resource::CUSTOM) lines.push_back("std::string URIPath() const;");
  }
  return lines;
}

void WriteStruct(Out& out, const Record& r) {
  out << Comment(r.d, "") << "struct " << r.d->name() << " {\n";
  for (const std::string& line : Body(r)) out << (line.empty() ? "" : "  ") << line << "\n";
  out << "};\n\n";
}

void WriteBodyMacro(Out& out, const Record& r) {
  out << "// The generated part of " << r.d->name() << ", completed in " << PublicHeader(r.d->file()) << ".\n";
  out << "#define KORVO_RECORD_" << r.d->name() << " \\\n";
  for (const std::string& line : Body(r)) {
    if (!line.empty()) out << "  " << line << " \\\n";
  }
  out << "  static_assert(true)\n\n";
}

void WriteFace(Out& out, const Record& r) {
  const std::string name = r.d->name();
  std::vector<std::string> getters;
  for (const Field& f : r.fields) getters.push_back("Get" + f.member);
  std::sort(getters.begin(), getters.end());
  out << "// The getter set of " << name << ", with Proto(): any type offering these can build one.\n";
  out << "template <class F>\nconcept " << name << "Face = requires(const F& f) {\n";
  for (const std::string& g : getters) out << "  f." << g << "();\n";
  out << "  f.Proto();\n};\n\n";
  out << "// A new " << name << " filled from the getters in field order; references are shared, and\n"
      << "// unrecognised wire bytes are not carried over.\n";
  out << "template <" << name << "Face F, class R = " << name << ">\nR New" << name << "FromFace(const F& face) {\n";
  out << "  R x;\n";
  for (const Field& f : r.fields) out << "  x." << f.member << " = face.Get" << f.member << "();\n";
  out << "  return x;\n}\n\n";
}

// Plain records in an order in which every record held by value comes before its holder.
std::vector<const Record*> PlainOrder(const std::vector<Record>& records) {
  std::vector<const Record*> order;
  std::set<const Descriptor*> done;
  std::map<const Descriptor*, const Record*> by;
  for (const Record& r : records) by[r.d] = &r;
  std::function<void(const Record&)> visit = [&](const Record& r) {
    if (r.behaviour || !done.insert(r.d).second) return;
    for (const Field& f : r.fields) {
      if (!f.by_value || f.value_message->file() != r.d->file()) continue;
      const Record& dep = *by[f.value_message];
      if (dep.behaviour)
        throw Refused(r.d->full_name() + " holds " + dep.d->full_name() +
                      " by value, which has behaviour: give " + r.d->name() + " behaviour too");
      visit(dep);
    }
    order.push_back(&r);
  };
  for (const Record& r : records) visit(r);
  return order;
}

void WriteFileCodecDeclarations(Out& out, const FileDescriptor* file) {
  const std::string suffix = Suffix(file);
  out << "\n// The decode errors of " << file->name() << ", each the same value every time.\n";
  out << "const Error& ErrNegativeLength" << suffix << "();\n";
  out << "const Error& ErrIntegerOverflow" << suffix << "();\n";
  out << "const Error& ErrUnexpectedGroupEnd" << suffix << "();\n";
  out << "// The length of the one field at the start of data, a group with all it holds included. A\n"
      << "// fixed-size or length-delimited field cut short outside a group is not refused: its length\n"
      << "// then reaches past the end of data, for the caller to compare with the data's size.\n";
  out << "Result<size_t> skip" << suffix << "(std::string_view data);\n";
  if (NeedsVarints(file)) {
    out << "// Writes the varint of v so that it ends just before offset; returns where it begins.\n"
        << "// The varint must fit before offset: an offset past the buffer's end or below\n"
        << "// sov" << suffix << "(v) is the caller's error and stops the process with a message.\n";
    out << "size_t encodeVarint" << suffix << "(std::span<uint8_t> buffer, size_t offset, uint64_t v);\n";
    out << "// The length of the varint of v.\n";
    out << "size_t sov" << suffix << "(uint64_t v);\n";
  }
}

void WritePublicHeader(pb::compiler::GeneratorContext* context, const FileDescriptor* file,
                       const std::vector<Record>& records) {
  Out out(context, kDir + Stem(file) + ".pb.h");
  out << "// Generated by the record generator from " << file->name() << "; do not edit.\n";
  out << "#pragma once\n\n" << Include(kDir + "record.h");
  bool resources = false;
  for (const Record& r : records) resources |= r.resource != nullptr;
  // A resource answers with metadata even when its file does not import meta.proto.
  if (resources) out << Include(kDir + "meta.pb.h") << Include(kDir + "paths.h");
  for (int i = 0; i < file->dependency_count(); ++i) {
    const FileDescriptor* dep = file->dependency(i);
    if (dep->package() == kPackage) out << "#include \"" << PublicHeader(dep) << "\"\n";
  }
  out << "\nnamespace korvo::core::v2 {\n\n";
  for (const Record& r : records) out << "struct " << r.d->name() << ";\n";
  if (!JsonOnly(file)) WriteFileCodecDeclarations(out, file);
  out << "\n";
  for (const Record* r : PlainOrder(records)) WriteStruct(out, *r);
  for (const Record& r : records) {
    if (r.behaviour) WriteBodyMacro(out, r);
  }
  for (const Record& r : records) {
    if (r.face) WriteFace(out, r);
  }
  out << "}  // namespace korvo::core::v2\n";
}


void WriteInternalHeader(pb::compiler::GeneratorContext* context, const FileDescriptor* file,
                         const std::vector<Record>& records) {
  Out out(context, kDir + "internal/" + Stem(file) + ".pb.h");
  out << "// Generated by the record generator from " << file->name() << "; do not edit.\n";
  out << "// The engine's entry points of the records of " << file->name() << ".\n";
  out << "#pragma once\n\n#include \"" << PublicHeader(file) << "\"\n";
  out << Include(kDir + "internal/hooks.h");
  for (int i = 0; i < file->dependency_count(); ++i) {
    const FileDescriptor* dep = file->dependency(i);
    if (dep->package() == kPackage) out << Include(kDir + "internal/" + Stem(dep) + ".pb.h");
  }
  out << "\nnamespace korvo::core::v2::internal {\n";
  for (const Record& r : records) {
    const std::string n = r.d->name();
    out << "\n";
    if (!r.json_only) {
      out << "void WriteBack(Engine, const " << n << "& r, BackWriter& w);\n";
      out << "void AppendText(Engine, std::string& out, const " << n << "& r);\n";
    }
    out << "std::span<const FieldInfo> Fields(Engine, const " << n << "*);\n";
    out << "Error AppendJson(Engine, std::string& out, const " << n << "& r);\n";
    out << "Error ReadJson(Engine, " << n << "& r, JsonReader& in, JsonContext& ctx);\n";
    out << "constexpr std::string_view RecordName(Engine, const " << n << "*) { return " << Quoted(n) << "; }\n";
    if (r.custom_writer || r.hooked_writer) {
      out << "// The generic JSON writer; the hook may write members' values.\n";
      out << "Error AppendDefaultJson(std::string& out, const " << n << "& r, JsonValueHook* hook = nullptr);\n";
    }
    if (r.custom_reader) {
      out << "// The generic JSON reader, for the record's own; the hook sees each key first.\n";
      out << "Error ReadDefaultJson(" << n
          << "& r, JsonReader& in, JsonContext& ctx, JsonKeyHook* hook = nullptr);\n";
    }
  }
  out << "\n}  // namespace korvo::core::v2::internal\n";
}

std::string PathExpression(const Record& r) {
  const korvo::options::Resource& res = *r.resource;
  const std::string word = Quoted(res.has_path_word() ? res.path_word() : res.store_prefix());
  const std::string meta = MetadataPath(r);
  const std::string name = !res.name_member().empty() ? res.name_member() : meta.empty() ? "\"\"" : meta + ".Name";
  switch (res.path()) {
    case korvo::options::Resource::NAMESPACED:
    case korvo::options::Resource::ALWAYS_NAMESPACED: {
      if (meta.empty()) throw Refused(r.d->full_name() + ": a namespaced resource needs embedded metadata");
      const char* fn = res.path() == korvo::options::Resource::NAMESPACED ? "NamespacedURIPath"
                                                                           : "AlwaysNamespacedURIPath";
      return std::string(fn) + "(" + word + ", " + meta + ".Namespace, " + name + ")";
    }
    case korvo::options::Resource::CLUSTER:
      return "ClusterURIPath(" + word + ", " + name + ")";
    case korvo::options::Resource::FIXED:
      return "FixedURIPath(" + word + ")";
    default:
      return "";
  }
}

// The decode errors, skipper and varint helpers of a file with a wire form.
void WriteFileCodec(Out& out, const FileDescriptor* file) {
  const std::string suffix = Suffix(file);
  const std::string file_info = "k" + suffix + "File";
  const std::pair<const char*, const char*> errors[] = {
      {"ErrNegativeLength", "proto: negative length found during unmarshaling"},
      {"ErrIntegerOverflow", "proto: integer overflow"},
      {"ErrUnexpectedGroupEnd", "proto: unexpected end of group"},
  };
  for (const auto& [name, text] : errors) {
    out << "const Error& " << name << suffix << "() {\n"
        << "  static const Error value = Error::New(" << Quoted(text) << ");\n  return value;\n}\n\n";
  }
  out << "namespace internal {\ninline constexpr FileInfo " << file_info << "{" << Quoted(file->name())
      << ", &ErrNegativeLength" << suffix << ", &ErrIntegerOverflow" << suffix << ", &ErrUnexpectedGroupEnd"
      << suffix << "};\n}  // namespace internal\n\n";
  out << "Result<size_t> skip" << suffix << "(std::string_view data) { return internal::SkipField(data, internal::"
      << file_info << "); }\n";
  if (NeedsVarints(file)) {
    out << "size_t encodeVarint" << suffix
        << "(std::span<uint8_t> buffer, size_t offset, uint64_t v) {\n"
        << "  return internal::EncodeVarintAt(buffer, offset, v, \"encodeVarint" << suffix << "\");\n}\n";
    out << "size_t sov" << suffix << "(uint64_t v) { return internal::Sov(v); }\n";
  }
}

void WriteSource(pb::compiler::GeneratorContext* context, const FileDescriptor* file,
                 const std::vector<Record>& records) {
  const bool json_only = JsonOnly(file);
  Out out(context, kDir + Stem(file) + ".pb.cpp");
  out << "// Generated by the record generator from " << file->name() << "; do not edit.\n";
  out << Include(kDir + "internal/" + Stem(file) + ".pb.h");
  out << Include(kDir + "internal/codec.h") << "\n";
  out << "namespace korvo::core::v2 {\n\n";
  if (!json_only) WriteFileCodec(out, file);
  for (const Record& r : records) {
    const std::string n = r.d->name();
    out << "\ntemplate <>\nstruct internal::Schema<" << n << "> {\n  using Self = " << n << ";\n"
        << "  static constexpr std::string_view name = " << Quoted(n) << ";\n"
        << "  static constexpr const FileInfo* file = " << (json_only ? "nullptr" : "&k" + Suffix(file) + "File")
        << ";\n"
        << "  static constexpr int index = " << r.d->index() << ";\n"
        << "  static constexpr auto fields = std::make_tuple(";
    for (size_t i = 0; i < r.fields.size(); ++i) {
      const Field& f = r.fields[i];
      out << (i ? "," : "") << "\n      Field<&Self::" << f.member << ">{" << f.fd->number() << ", "
          << Quoted(f.fd->name()) << ", " << Quoted(f.member) << ", " << Quoted(f.json_key) << ", JsonRule::" << f.rule
          << "}";
    }
    out << ");\n};\n";
    // Qualified: inside a record's member functions its name may be a member's (Secret::Secret).
    const std::string q = kNs + n;
    out << (json_only ? "KORVO_DEFINE_JSON_RECORD(" : "KORVO_DEFINE_RECORD(") << q << ");\n";
    if (!r.custom_writer) out << "KORVO_DEFINE_JSON_WRITER(" << q << ");\n";
    if (r.custom_writer || r.hooked_writer) out << "KORVO_DEFINE_DEFAULT_JSON_WRITER(" << q << ");\n";
    out << (r.custom_reader ? "KORVO_DEFINE_DEFAULT_JSON_READER(" : "KORVO_DEFINE_JSON_READER(") << q << ");\n";
    if (r.face) out << "auto " << q << "::TestProto() const -> " << q << " { return New" << n << "FromFace(*this); }\n";
    if (r.resource && r.resource->path() != korvo::options::Resource::CUSTOM)
      out << "auto " << q << "::URIPath() const -> std::string { return " << PathExpression(r) << "; }\n";
  }
  out << "\n}  // namespace korvo::core::v2\n";
}

// The map-entry types of a record, by entry name: (full name, value type).
std::vector<std::pair<std::string, std::string>> MapEntries(const Descriptor* d) {
  std::vector<std::pair<std::string, std::string>> out;
  for (int i = 0; i < d->nested_type_count(); ++i) {
    const Descriptor* entry = d->nested_type(i);
    if (!entry->options().map_entry()) continue;
    const FieldDescriptor* value = entry->map_value();
    out.emplace_back(entry->full_name(), value->message_type() ? value->message_type()->full_name() : "string");
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The snake-case name of a type name: words in lower case joined by "_", a word beginning at a
// capital that follows a small letter or a digit, or that ends a run of capitals before a small
// letter ("APIKey" -> "api_key", "TLSOptions" -> "tls_options").
std::string SnakeCase(const std::string& name) {
  std::string out;
  const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  const auto lower_or_digit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (upper(c) && i > 0 &&
        (lower_or_digit(name[i - 1]) || (upper(name[i - 1]) && i + 1 < name.size() && lower_or_digit(name[i + 1]))))
      out += '_';
    out += upper(c) ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

// The type registry: every record of every file but the platform's, under its type name and its
// snake-case name, sorted by name for the lookup.
void WriteTypeNames(Out& out, const std::vector<const FileDescriptor*>& files) {
  std::map<std::string, std::pair<std::string, bool>> names;  // name -> (record, wire form)
  for (const FileDescriptor* file : files) {
    for (int i = 0; i < file->message_type_count(); ++i) {
      const Descriptor* d = file->message_type(i);
      if (d->options().GetExtension(korvo::options::platform)) continue;
      for (const std::string& name : {d->name(), SnakeCase(d->name())}) {
        if (!names.emplace(name, std::make_pair(d->name(), !JsonOnly(file))).second)
          throw Refused("the type name " + name + " is taken twice");
      }
    }
  }
  out << "\n// The library's types by name: each under its type name and its snake-case name, in name order.\n"
      << "constexpr TypeName kTypeNames[] = {\n";
  for (const auto& [name, record] : names) {
    out << "    {" << Quoted(name) << ", " << Quoted(record.first) << ", " << (record.second ? "&k" + record.first : "nullptr")
        << "},\n";
  }
  out << "};\n";
}

void WriteRegistry(pb::compiler::GeneratorContext* context, const std::vector<const FileDescriptor*>& files,
                   const std::vector<const FileDescriptor*>& all) {
  Out out(context, kDir + "registry.pb.cpp");
  out << "// Generated by the record generator from the schema files; do not edit.\n";
  out << "// Every message type, map-entry type and schema file of the library, in the order of\n"
         "// registration: schema files by name; in each, its messages in declaration order, each\n"
         "// followed by its map-entry types in name order; then the file itself.\n";
  out << Include(kDir + "internal/types.h");
  for (const FileDescriptor* file : files) out << Include(kDir + "internal/" + Stem(file) + ".pb.h");
  out << "\nnamespace korvo::core::v2 {\nnamespace {\n\nusing internal::TypeOf;\n\n";
  std::vector<std::string> types;
  for (const FileDescriptor* file : files) {
    for (int i = 0; i < file->message_type_count(); ++i) {
      const Descriptor* d = file->message_type(i);
      const bool resource = d->options().HasExtension(korvo::options::resource);
      out << "constexpr MessageType k" << d->name() << " = TypeOf<" << d->name() << (resource ? ", true" : "")
          << ">(" << Quoted(d->full_name()) << ", " << Quoted(file->name()) << ", " << i << ");\n";
      types.push_back("k" + d->name());
    }
  }
  out << "\nconstexpr Registration kRegistrations[] = {\n";
  for (const FileDescriptor* file : files) {
    for (int i = 0; i < file->message_type_count(); ++i) {
      const Descriptor* d = file->message_type(i);
      out << "    {RegistrationKind::kMessage, " << Quoted(d->full_name()) << ", &k" << d->name() << ", {}},\n";
      for (const auto& [entry, value] : MapEntries(d))
        out << "    {RegistrationKind::kMapEntry, " << Quoted(entry) << ", nullptr, " << Quoted(value) << "},\n";
    }
    out << "    {RegistrationKind::kFile, " << Quoted(file->name()) << ", nullptr, {}},\n";
  }
  out << "};\n\nconstexpr const MessageType* kMessageTypes[] = {\n";
  for (const std::string& t : types) out << "    &" << t << ",\n";
  out << "};\n";
  WriteTypeNames(out, all);
  out << "\n}  // namespace\n\n"
      << "std::span<const Registration> Registrations() { return kRegistrations; }\n\n"
      << "std::span<const MessageType* const> MessageTypes() { return kMessageTypes; }\n\n"
      << "std::span<const TypeName> TypeNames() { return kTypeNames; }\n\n"
      << "}  // namespace korvo::core::v2\n";
}

// gzip with fixed header fields (no name, no timestamp, unknown OS), so equal input gives equal
// output on every machine.
std::string Gzip(const std::string& data) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw Refused("zlib: deflateInit2 failed");
  gz_header header{};
  header.os = 255;
  std::string out(deflateBound(&zs, static_cast<uLong>(data.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int set = deflateSetHeader(&zs, &header);
  const int result = set == Z_OK ? deflate(&zs, Z_FINISH) : set;
  const size_t written = zs.total_out;
  deflateEnd(&zs);
  if (result != Z_STREAM_END) throw Refused("zlib: deflate failed");
  out.resize(written);
  return out;
}

// The embedded descriptors of every schema file and of the options schema they import.
void WriteDescriptors(pb::compiler::GeneratorContext* context, std::vector<const FileDescriptor*> files) {
  std::sort(files.begin(), files.end(),
            [](const FileDescriptor* a, const FileDescriptor* b) { return a->name() < b->name(); });
  Out out(context, kDir + "internal/descriptors.pb.cpp");
  out << "// Generated by the record generator from the schema files; do not edit.\n"
      << Include(kDir + "internal/descriptors.h") << "\n"
      << "#include <algorithm>\n#include <cstddef>\n#include <iterator>\n\n"
         "namespace korvo::core::v2::internal {\nnamespace {\n\n";
  for (size_t i = 0; i < files.size(); ++i) {
    pb::FileDescriptorProto proto;
    files[i]->CopyTo(&proto);
    files[i]->CopyJsonNameTo(&proto);
    std::string serialised;
    if (!proto.SerializeToString(&serialised)) throw Refused(files[i]->name() + ": cannot serialise its descriptor");
    const std::string data = Gzip(serialised);
    out << "// " << files[i]->name() << ": gzip of its FileDescriptorProto\n"
        << "constexpr unsigned char kData" << i << "[] = {";
    for (size_t j = 0; j < data.size(); ++j) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "0x%02x,", static_cast<unsigned char>(data[j]));
      out << (j % 16 == 0 ? "\n    " : " ") << buf;
    }
    out << "\n};\n\n";
  }
  out << "struct EmbeddedFile {\n  std::string_view name;\n  const unsigned char* data;\n"
         "  std::size_t size;\n};\n\n"
         "// In file-name order.\nconstexpr EmbeddedFile kFiles[] = {\n";
  for (size_t i = 0; i < files.size(); ++i)
    out << "    {" << Quoted(files[i]->name()) << ", kData" << i << ", sizeof kData" << i << "},\n";
  out << "};\n\nconstexpr std::string_view kSchemaFiles[] = {\n";
  for (const FileDescriptor* file : files) {
    if (file->package() == kPackage) out << "    " << Quoted(file->name()) << ",\n";
  }
  out << "};\n\n}  // namespace\n\n"
         "std::string_view CompressedDescriptor(std::string_view file_name) {\n"
         "  const EmbeddedFile* it = std::lower_bound(\n"
         "      std::begin(kFiles), std::end(kFiles), file_name,\n"
         "      [](const EmbeddedFile& file, std::string_view name) { return file.name < name; });\n"
         "  if (it == std::end(kFiles) || it->name != file_name) return {};\n"
         "  return {reinterpret_cast<const char*>(it->data), it->size};\n}\n\n"
         "std::span<const std::string_view> SchemaFileNames() { return kSchemaFiles; }\n\n"
         "}  // namespace korvo::core::v2::internal\n";
}

class Generator : public pb::compiler::CodeGenerator {
 public:
  bool Generate(const FileDescriptor*, const std::string&, pb::compiler::GeneratorContext*,
                std::string* error) const override {
    *error = "the record generator works on all schema files at once";
    return false;
  }

  bool GenerateAll(const std::vector<const FileDescriptor*>& all, const std::string&,
                   pb::compiler::GeneratorContext* context, std::string* error) const override {
    try {
      std::vector<const FileDescriptor*> schema;
      for (const FileDescriptor* file : all) {
        if (file->package() == kPackage) schema.push_back(file);
      }
      std::sort(schema.begin(), schema.end(),
                [](const FileDescriptor* a, const FileDescriptor* b) { return a->name() < b->name(); });
      for (const FileDescriptor* file : schema) {
        if (file->syntax() != FileDescriptor::SYNTAX_PROTO3) throw Refused(file->name() + ": not proto3");
        std::vector<Record> records;
        for (int i = 0; i < file->message_type_count(); ++i) records.push_back(MakeRecord(file->message_type(i)));
        WritePublicHeader(context, file, records);
        WriteInternalHeader(context, file, records);
        WriteSource(context, file, records);
      }
      std::vector<const FileDescriptor*> wire;
      std::copy_if(schema.begin(), schema.end(), std::back_inserter(wire),
                   [](const FileDescriptor* file) { return !JsonOnly(file); });
      std::vector<const FileDescriptor*> embedded;
      std::copy_if(all.begin(), all.end(), std::back_inserter(embedded),
                   [](const FileDescriptor* file) { return !JsonOnly(file); });
      WriteRegistry(context, wire, schema);
      WriteDescriptors(context, embedded);
      return true;
    } catch (const Refused& e) {
      *error = e.what();
      return false;
    }
  }
};

}  // namespace

int main(int argc, char* argv[]) {
  Generator generator;
  return pb::compiler::PluginMain(argc, argv, &generator);
}
