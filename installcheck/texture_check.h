#pragma once
// The speedometer's texture dictionary, as the plug-in draws it. Its pieces lie at fixed
// fractions of the texture's width and height, so any texture twice as wide as high with
// the shipped layout draws right; every piece is drawn as its whole cell, so the texture
// needs alpha, and at least one fully transparent texel (formats::hasFullyTransparentTexel,
// the reskin tool's own rule).

#include "report.h"

#include <cstdint>
#include <string>
#include <vector>

namespace installcheck {

// Judges the file's `bytes` (its whole content), shown as `shown`. `inEffect` is empty when
// speedometer.asi runs in the game as it is; otherwise it says when the texture will be
// used (", once speedometer.asi runs"), and the line for a good texture is a NOTE.
void checkDialTextureContent(const std::vector<std::uint8_t>& bytes, const std::wstring& shown,
                             const std::wstring& inEffect, Report& report);

}  // namespace installcheck
