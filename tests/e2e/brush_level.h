#pragma once
// A brush map written by a test, compiled into a session's base as the
// level editor's levels are, with plain pictures for its textures.
#include "tools/levelgen/pictures.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

// A 16 x 16 picture of one colour.
levelgen::Picture plain_picture(const char* name, uint8_t r, uint8_t g, uint8_t b);

// The map text compiled into `folder`/kavrin/maps/`name`, its textures from
// `pictures`; the compiler's notes that hold "warning" are kept in
// `warnings`. False with `error` when it fails.
bool compile_brush_level(const std::filesystem::path& folder, const std::string& name, const std::string& text,
                         const std::vector<levelgen::Picture>& pictures, std::vector<std::string>& warnings,
                         std::string& error);

} // namespace e2e
