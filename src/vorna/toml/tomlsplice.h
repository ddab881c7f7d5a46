// Rewriting a parsed document's text so that it holds an edited tree.
#pragma once

#include "tomlsource.h"
#include "tomlvalue.h"

#include <string>

namespace vorna::toml::detail {

// The text of `source` edited to hold `current`: only what changed since the
// text was parsed is rewritten, or, when that cannot be done, the whole
// document is written anew.
std::string edited_text(const SourceData& source, const TomlTable& current);

}  // namespace vorna::toml::detail
