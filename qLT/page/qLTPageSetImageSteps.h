// qLTPageSetImageSteps.h: the single steps of the first two phases of setImage,
// for the phase functions and their tests.
//
//   Text band, pitch, line positions (qLTPageSetImage.cpp)
//     qLT::limitTextBand        band rows from the given or found rows, limited
//     qLT::textBlocks           inked column ranges between the column cuts
//     qLT::cellGaps             distances between blank rows of the wider blocks
//     qLT::pitchFromCellGaps    upper median and the mean of the gaps near it
//     qLT::findLinePositions    densest pitch-wide windows, block by block
//     qLT::completeLinePositions  line pitch, added positions, evened runs
//     qLT::linePitch            typical step between neighbouring positions
//     qLT::addLinePositions     positions added at the ends and in wide steps
//     qLT::evenLinePositions    uneven runs of two or three steps evened out
//   Line tiles and picture regions (qLTPageSetImageLines.cpp)
//     qLT::makeLineTile         the tile of one line position
//     qLT::addPictureGroups     wide lines with the ink beside them
//     qLT::addGapPictures       pairs with ink between them, pairs that almost touch
//     qLT::dropLinesOnPictures  second pass: lines that meet a picture region
//     qLT::cropIsolatedLines    lines far from every other line
#pragma once

#include <vector>

#include "kit/qLTImage.h"
#include "page/qLTPage.h"

namespace qLT {

// The text band's limits: textTop = top (or found when negative) at most H-1
// and at least 7H/8; textBottom = bottom (or found, 0 when negative) at most H/8.
void limitTextBand(const std::vector<double>& rowProfile, int H, int top, int bottom, int& textTop,
                   int& textBottom);

// The text blocks between neighbouring cuts, each cropped to its ink at
// kBlockInk (0.75) and kept when wider and taller than 3; their rectangles
// (half a pixel outside the tile) are appended to rects. Returns the sum of the
// block widths.
int textBlocks(const qLTImage& image, const std::vector<int>& cuts, int bottom, int top,
               std::vector<qLTTile>& blocks, std::vector<qLTRect>& rects);

// The cell gaps (> 2 rows) of the blocks wider than 3/4 of the mean width.
void cellGaps(const std::vector<qLTTile>& blocks, int widthSum, std::vector<int>& gaps);

// The pitch: sorts gaps, sets median to the upper median and returns the
// rounded mean of the gaps whose ratio to it lies strictly inside 0.75 .. 1.8.
//  1. Without gaps returns 0.0 and leaves median unchanged.
double pitchFromCellGaps(std::vector<int>& gaps, double& median);

// The line positions of the blocks (rects) wider than a quarter pitch, sorted
// ascending. W bounds the ranges; p > 0.
void findLinePositions(const std::vector<double>& columnProfile, const std::vector<qLTRect>& rects,
                       double p, int W, std::vector<int>& positions);

// The line pitch P from the steps shorter than two pitches.
//  1. Returns false (positions to be left as they are) when there is none.
bool linePitch(const std::vector<int>& positions, double p, float& P);

// The added positions: below the first, above the last (below W) and inside
// steps of about 2 to 6 line pitches.
void addLinePositions(std::vector<int>& positions, float P, int W);

// The evened runs: sorts, evens runs of three or two uneven steps, sorts again.
void evenLinePositions(std::vector<int>& positions, float P);

// The line pitch, the added positions and the evened runs, on the positions as
// findLinePositions sorted them.
void completeLinePositions(std::vector<int>& positions, double p, int W);

// The line tile of one position: false when the position gets no tile. shift
// is false only for the first position of the list.
bool makeLineTile(const qLTPage& page, int pos, bool shift, qLTTile& tile);

// The picture groups: appends to pictureTiles the picture group of every wide
// line that keeps a quarter pitch from its neighbours.
void addPictureGroups(qLTPage& page, const std::vector<qLTTile>& lines);

// The gap pictures: appends the grown copies of neighbouring pairs with inked
// gaps, then of pairs with narrow gaps (a pair may be appended by both).
void addGapPictures(qLTPage& page, const std::vector<qLTTile>& lines);

// The lines on pictures (second pass only): keeps the lines that meet no
// picture tile (closed intervals).
void dropLinesOnPictures(const qLTPage& page, std::vector<qLTTile>& lines);

// The isolated lines: crops the lines lying more than two pitches from their
// neighbours and drops those that become specks.
void cropIsolatedLines(std::vector<qLTTile>& lines, double p);

} // namespace qLT
