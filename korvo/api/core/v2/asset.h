// Assets: named downloads with a checksum, filter expressions and headers, and their builds.
#pragma once

#include <string>

#include "korvo/api/core/v2/asset.pb.h"

namespace korvo::core::v2 {

struct Asset {
  KORVO_RECORD(Asset);

  // The name and namespace rules, then every build in order when the asset lists any (its own
  // download is then not looked at), else the build rules on its own download. A null build is
  // judged as an empty one.
  korvo::Error Validate() const;

  // The last segment of the escaped path of URL ("my%20file.tgz"); empty when the URL does not
  // parse or its path is empty or ends with "/". Builds are not consulted.
  std::string Filename() const;
};

struct AssetBuild {
  KORVO_RECORD(AssetBuild);

  // The checksum (at least 128 characters), the URL (an http or https URL that parses) and the
  // syntax of the filter expressions, the first failure only.
  korvo::Error Validate() const;
};

}  // namespace korvo::core::v2
