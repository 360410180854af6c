// The compact one-line text form of a record: `name:"a" labels:<key:"k" value:"v" > `.
// Fields in declaration order under their schema names; zero scalars, empty
// strings, absent references and empty lists are left out; records held by
// value are always shown; maps in key order; unrecognised bytes are not shown.
#pragma once

#include <charconv>
#include <cmath>

#include "korvo/api/core/v2/internal/schema.h"

namespace korvo::core::v2::internal {

void AppendTextString(std::string& out, std::string_view s);
void AppendTextDouble(std::string& out, double v, bool single);

template <class M>
void AppendTextValue(std::string& out, const M& v) {
  if constexpr (std::is_same_v<M, std::string>) {
    AppendTextString(out, v);
  } else if constexpr (std::is_same_v<M, Bytes>) {
    AppendTextString(out, v ? std::string_view(*v) : std::string_view());
  } else if constexpr (std::is_same_v<M, bool>) {
    out += v ? "true" : "false";
  } else if constexpr (std::is_floating_point_v<M>) {
    AppendTextDouble(out, v, sizeof(M) == 4);
  } else if constexpr (std::is_integral_v<M>) {
    out += std::to_string(v);
  } else if constexpr (kIsRef<M>) {
    out += '<';
    if (v) AppendText(Engine{}, out, *v);
    out += "> ";
  } else {
    out += '<';
    AppendText(Engine{}, out, v);
    out += "> ";
  }
}

template <class M>
constexpr bool kIsMessageValue = !std::is_same_v<M, std::string> && !std::is_same_v<M, Bytes> && !std::is_arithmetic_v<M>;

template <class F>
void AppendTextField(std::string& out, const F& f, const typename F::Record& r) {
  using M = typename F::Member;
  const M& v = F::get(r);
  auto one = [&](const auto& value) {
    using E = std::remove_cvref_t<decltype(value)>;
    out += f.schema;
    out += ':';
    AppendTextValue(out, value);
    if constexpr (!kIsMessageValue<E>) out += ' ';
  };
  if constexpr (kIsList<M>) {
    for (const auto& e : v) one(e);
  } else if constexpr (kIsMap<M>) {
    for (const auto& [key, value] : v) {
      out += f.schema;
      out += ":<key:";
      AppendTextString(out, key);
      out += " value:";
      AppendTextValue(out, value);
      if constexpr (!kIsMessageValue<typename MapTraits<M>::mapped>) out += ' ';
      out += "> ";
    }
  } else if (!IsUnset(v)) {
    one(v);
  }
}

template <Record R>
void AppendTextFields(std::string& out, const R& r) {
  std::apply([&](const auto&... f) { (AppendTextField(out, f, r), ...); }, Schema<R>::fields);
}

}  // namespace korvo::core::v2::internal
