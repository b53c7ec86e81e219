// qLTPageFurigana.h: the steps of qLTPage::collectFurigana, one per function.
//
//   qLT::furiganaSeedColumn        first light column right of a cell; kNoSeedColumn
//   qLT::furiganaCandidate         seed tile, growth and widening for one cell
//   qLT::mergeFuriganaCandidates   one-pass merge in candidate order, groups grow
//                                  as they go
//   qLT::furiganaBox               width filter and refinement of one group
//
// qLTPage::collectFurigana chains them; they are declared here so that each
// step can be checked on its own.
#pragma once

#include <vector>

#include "page/qLTPage.h"

namespace qLT {

// furiganaSeedColumn's answer when the scan would read a column outside the raster.
constexpr int kNoSeedColumn = -1;

// The first column c = x + width, x + width + 1, ... below E = x + roundf(width
// + p/4) whose peak over rows y + 1 .. y + height - 3 is below 0.125, else E;
// kNoSeedColumn when the scan would read a column outside the raster. The cell
// must have y >= 1 and y + height <= H.
int furiganaSeedColumn(const qLTImage& img, const qLTChar& cell, double p);

// The candidate right of a probed cell (glyph or blank, x != 0, y > 0,
// y + height <= H), r45 the reach; false when the cell gives none.
bool furiganaCandidate(const qLTImage& img, const qLTChar& cell, double p, int r45, qLTRect& out);

// Groups of the candidates, in the order of their first candidates. A group is
// compared once with each later candidate not yet absorbed, growing as it
// takes one; rectangles that only touch meet.
std::vector<qLTRect> mergeFuriganaCandidates(const std::vector<qLTRect>& candidates);

// The stored box of a group (link kNoLink); false when the group is 2p/3 wide or
// more or its truncated tile is not strictly inside the raster.
bool furiganaBox(const qLTImage& img, const qLTRect& group, double p, qLTFurigana& out);

} // namespace qLT
